import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { messages } from '../shell/messages';
import { createSerialQueues, createTreeTurns, runInTurn, TreeTurnTimeoutError } from './serialQueue';

function deferred<T = void>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets every queued promise callback run. */
const drain = () => new Promise<void>((resolve) => setImmediate(resolve));

describe('createSerialQueues', () => {
  it('starts work under one key only after the earlier work has settled, in order', async () => {
    const queues = createSerialQueues();
    const log: string[] = [];
    const first = deferred();
    const second = deferred();

    const a = queues.run('note', async () => {
      log.push('a start');
      await first.promise;
      log.push('a end');
      return 'A';
    });
    const b = queues.run('note', async () => {
      log.push('b start');
      await second.promise;
      log.push('b end');
      return 'B';
    });
    const c = runInTurn(queues, 'note', async () => {
      log.push('c');
      return 'C';
    });

    await drain();
    expect(log).toEqual(['a start']);
    second.resolve();
    await drain();
    expect(log).toEqual(['a start']);
    first.resolve();
    await expect(Promise.all([a, b, c])).resolves.toEqual(['A', 'B', 'C']);
    expect(log).toEqual(['a start', 'a end', 'b start', 'b end', 'c']);
  });

  it('keeps keys independent of each other', async () => {
    const queues = createSerialQueues();
    const blocked = deferred();
    const slow = queues.run('one', () => blocked.promise);
    const other = vi.fn(async () => 'done');

    await expect(queues.run('two', other)).resolves.toBe('done');
    expect(queues.pending('one')).toBe(true);
    expect(queues.pending('two')).toBe(false);
    expect(queues.keys()).toEqual(['one']);

    blocked.resolve();
    await slow;
    expect(queues.pending('one')).toBe(false);
    expect(queues.keys()).toEqual([]);
  });

  it.each([
    ['rejects', () => Promise.reject(new Error('disk full'))],
    [
      'throws before returning a promise',
      () => {
        throw new Error('disk full');
      },
    ],
  ])('gives a failure (work that %s) to its caller only and runs the next work', async (_, failing) => {
    const queues = createSerialQueues();
    const failed = queues.run('note', failing as () => Promise<never>);
    const next = queues.run('note', async () => 'next ran');

    await expect(failed).rejects.toThrow('disk full');
    await expect(next).resolves.toBe('next ran');
    expect(queues.pending('note')).toBe(false);
  });

  it('idle waits for work added while it waits', async () => {
    const queues = createSerialQueues();
    const first = deferred();
    const second = deferred();
    const done: string[] = [];
    void queues.run('a', () => first.promise.then(() => void done.push('a')));

    let idle = false;
    void queues.idle().then(() => (idle = true));
    void queues.run('b', () => second.promise.then(() => void done.push('b')));

    first.resolve();
    await drain();
    expect(idle).toBe(false);
    second.resolve();
    await drain();
    expect(idle).toBe(true);
    expect(done).toEqual(['a', 'b']);
  });
});

describe('createTreeTurns', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  /** Holds the turns of `roots` until `release` is called. */
  function hold(turns: ReturnType<typeof createTreeTurns>, roots: (string | null)[]) {
    const gate = deferred();
    let entered = false;
    const done = turns.inTreeTurn(roots, async () => {
      entered = true;
      await gate.promise;
    });
    return { done, release: () => gate.resolve(), entered: () => entered };
  }

  it('enters the roots in sorted order, so an action waiting for "a" does not hold "b" meanwhile', async () => {
    const turns = createTreeTurns();
    const holderOfA = hold(turns, ['a']);
    await vi.advanceTimersByTimeAsync(0);

    const waiting = hold(turns, ['b', 'a']);
    const onlyB = vi.fn(async () => 'b done');
    // Entering "b" first would hold "b" while "a" is busy and block this action.
    const bResult = turns.inTreeTurn(['b'], onlyB);
    await vi.advanceTimersByTimeAsync(0);
    expect(onlyB).toHaveBeenCalledOnce();
    await expect(bResult).resolves.toBe('b done');
    expect(waiting.entered()).toBe(false);

    holderOfA.release();
    await vi.advanceTimersByTimeAsync(0);
    expect(waiting.entered()).toBe(true);
    waiting.release();
    await expect(waiting.done).resolves.toBeUndefined();
  });

  it('never deadlocks when two actions take the same roots in opposite order at once', async () => {
    const turns = createTreeTurns();
    const log: string[] = [];
    const first = turns.inTreeTurn(['b', 'a'], async () => {
      log.push('first start');
      // Give the other action every chance to grab a root while this one works.
      await new Promise((resolve) => setTimeout(resolve, 1000));
      log.push('first end');
      return 1;
    });
    const second = turns.inTreeTurn(['a', 'b'], async () => {
      log.push('second');
      return 2;
    });

    await vi.advanceTimersByTimeAsync(2 * 60_000);
    await expect(Promise.all([first, second])).resolves.toEqual([1, 2]);
    expect(log).toEqual(['first start', 'first end', 'second']);
  });

  it.each([
    ['the unknown root', [null], [null, 'x']],
    ['a repeated root', ['x', 'x'], ['x']],
  ])('serialises %s like any other root', async (_, heldRoots, otherRoots) => {
    const turns = createTreeTurns();
    const held = hold(turns, heldRoots);
    const other = vi.fn(async () => 'ran');
    await vi.advanceTimersByTimeAsync(0);
    expect(held.entered()).toBe(true);

    const result = turns.inTreeTurn(otherRoots, other);
    await vi.advanceTimersByTimeAsync(0);
    expect(other).not.toHaveBeenCalled();
    held.release();
    await expect(result).resolves.toBe('ran');
  });

  it('keeps the unknown root apart from a root whose id is empty', async () => {
    const turns = createTreeTurns();
    const held = hold(turns, [null]);
    await vi.advanceTimersByTimeAsync(0);
    await expect(turns.inTreeTurn([''], async () => 'ran')).resolves.toBe('ran');
    held.release();
    await held.done;
  });

  it('fails a turn that has not started after 60 s and never runs its work', async () => {
    const turns = createTreeTurns();
    const held = hold(turns, ['root']);
    const late = vi.fn(async () => 'too late');
    const result = turns.inTreeTurn(['root'], late);
    const outcome = result.catch((error: unknown) => error);

    await vi.advanceTimersByTimeAsync(59_999);
    expect(await Promise.race([outcome, Promise.resolve('pending')])).toBe('pending');

    await vi.advanceTimersByTimeAsync(1);
    const error = await outcome;
    expect(error).toBeInstanceOf(TreeTurnTimeoutError);
    expect(error).toMatchObject({ name: 'TreeTurnTimeoutError', message: messages.TREE_TURN_TIMEOUT });

    held.release();
    await vi.advanceTimersByTimeAsync(0);
    expect(late).not.toHaveBeenCalled();
    // The dropped work does not jam the root either.
    await expect(turns.inTreeTurn(['root'], async () => 'next')).resolves.toBe('next');
    expect(late).not.toHaveBeenCalled();
  });

  it('releases the roots already entered when a later one times out', async () => {
    const turns = createTreeTurns({ timeoutMs: 500 });
    const heldB = hold(turns, ['b']);
    const work = vi.fn(async () => 'never');
    const outcome = turns.inTreeTurn(['a', 'b'], work).catch((error: unknown) => error);

    await vi.advanceTimersByTimeAsync(500);
    expect(await outcome).toBeInstanceOf(TreeTurnTimeoutError);
    // "a" was entered while waiting for "b"; it must be free again now.
    await expect(turns.inTreeTurn(['a'], async () => 'a free')).resolves.toBe('a free');

    heldB.release();
    await vi.advanceTimersByTimeAsync(0);
    expect(work).not.toHaveBeenCalled();
    expect(turns.pending('a')).toBe(false);
    expect(turns.pending('b')).toBe(false);
  });

  it('lets a turn that started in time run as long as it needs', async () => {
    const turns = createTreeTurns();
    const result = turns.inTreeTurn(['root'], async () => {
      await new Promise((resolve) => setTimeout(resolve, 5 * 60_000));
      return 'finished';
    });
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    await expect(result).resolves.toBe('finished');
  });

  it('passes the failure of the work to the caller and frees the roots', async () => {
    const turns = createTreeTurns();
    await expect(
      turns.inTreeTurn(['a', 'b'], async () => {
        throw new Error('rename failed');
      }),
    ).rejects.toThrow('rename failed');
    await expect(turns.inTreeTurn(['b', 'a'], async () => 'ok')).resolves.toBe('ok');
  });
});
