// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RunnerState, WriteQueueRunner, WriteQueueRunnerOptions } from './writeQueueRunner';

// The one-flush-at-a-time flag is module state: every test gets a fresh module.
let mod: typeof import('./writeQueueRunner');
const runners: WriteQueueRunner[] = [];

beforeEach(async () => {
  vi.useFakeTimers();
  vi.resetModules();
  mod = await import('./writeQueueRunner');
});

afterEach(() => {
  for (const runner of runners.splice(0)) runner.stop();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((res) => {
    resolve = res;
  });
  return { promise, resolve };
}

type FlushResult = { failed: number };

/** A runner whose flush results are scripted; without a script a flush succeeds. */
function setup(options: Partial<WriteQueueRunnerOptions> & { results?: (() => Promise<FlushResult>)[] } = {}) {
  const states: RunnerState[] = [];
  const script = options.results ?? [];
  const flush = vi.fn((): Promise<FlushResult> => (script.shift() ?? (async () => ({ failed: 0 })))());
  const runner = mod.createWriteQueueRunner({
    flush,
    onState: (state) => states.push(state),
    ...options,
  });
  runners.push(runner);
  return { runner, flush, states };
}

const failing = (times: number) => Array.from({ length: times }, () => async () => ({ failed: 1 }));
const fireWindow = (type: 'online' | 'offline') => window.dispatchEvent(new Event(type));

describe('back-off', () => {
  it.each([
    ['report failed writes', async () => ({ failed: 2 })],
    ['reject', async (): Promise<FlushResult> => Promise.reject(new Error('network down'))],
  ])('retries flushes that %s after 1, 5, 15, 30, 60, 60 s', async (_, attempt) => {
    const { runner, flush } = setup({ results: Array.from({ length: 10 }, () => attempt) });
    runner.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(flush).toHaveBeenCalledTimes(1);

    let calls = 1;
    for (const delay of [1000, 5000, 15000, 30000, 60000, 60000]) {
      expect(runner.getState()).toEqual({ status: 'waiting', consecutiveFailures: calls });
      await vi.advanceTimersByTimeAsync(delay - 1);
      expect(flush).toHaveBeenCalledTimes(calls);
      await vi.advanceTimersByTimeAsync(1);
      calls += 1;
      expect(flush).toHaveBeenCalledTimes(calls);
    }
  });

  it('reports every state change with the failure count', async () => {
    const { runner, states } = setup({ results: failing(2) });
    runner.start();
    await vi.advanceTimersByTimeAsync(1000 + 5000);
    expect(states).toEqual([
      { status: 'flushing', consecutiveFailures: 0 },
      { status: 'waiting', consecutiveFailures: 1 },
      { status: 'flushing', consecutiveFailures: 1 },
      { status: 'waiting', consecutiveFailures: 2 },
      { status: 'flushing', consecutiveFailures: 2 },
      { status: 'idle', consecutiveFailures: 0 },
    ]);
  });

  it('starts over at 1 s after a successful flush', async () => {
    const { runner, flush } = setup({ results: [...failing(2), async () => ({ failed: 0 }), ...failing(1)] });
    runner.start();
    await vi.advanceTimersByTimeAsync(1000 + 5000);
    expect(flush).toHaveBeenCalledTimes(3);
    expect(runner.getState()).toEqual({ status: 'idle', consecutiveFailures: 0 });

    runner.requestFlush();
    await vi.advanceTimersByTimeAsync(0);
    expect(runner.getState()).toEqual({ status: 'waiting', consecutiveFailures: 1 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(flush).toHaveBeenCalledTimes(5);
  });

  it.each([
    ['an empty list', [], [1000, 5000, 15000]],
    ['a list of its own', [10, 20], [10, 20, 20]],
  ])('uses %s of delays', async (_, backoffMs, expected) => {
    const { runner, flush } = setup({ backoffMs, results: failing(5) });
    runner.start();
    await vi.advanceTimersByTimeAsync(0);
    let calls = 1;
    for (const delay of expected) {
      await vi.advanceTimersByTimeAsync(delay - 1);
      expect(flush).toHaveBeenCalledTimes(calls);
      await vi.advanceTimersByTimeAsync(1);
      expect(flush).toHaveBeenCalledTimes(++calls);
    }
  });
});

describe('requests', () => {
  it('ignores requestFlush while waiting: the back-off stays', async () => {
    const { runner, flush } = setup({ results: failing(1) });
    runner.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(runner.getState().status).toBe('waiting');

    runner.requestFlush();
    await vi.advanceTimersByTimeAsync(999);
    expect(flush).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(flush).toHaveBeenCalledTimes(2);
  });

  it('runs a flush requested during a flush right after it, without waiting out the back-off', async () => {
    const first = deferred<FlushResult>();
    const { runner, flush } = setup({ results: [() => first.promise] });
    runner.start();
    runner.requestFlush();
    runner.requestFlush();
    await vi.advanceTimersByTimeAsync(0);
    expect(flush).toHaveBeenCalledTimes(1);

    first.resolve({ failed: 1 });
    await vi.advanceTimersByTimeAsync(0);
    expect(flush).toHaveBeenCalledTimes(2);
    expect(runner.getState()).toEqual({ status: 'idle', consecutiveFailures: 0 });
  });

  it('starts only once', async () => {
    const { runner, flush } = setup();
    runner.start();
    runner.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(flush).toHaveBeenCalledTimes(1);
  });

  it('does nothing before it is started', async () => {
    const { runner, flush, states } = setup();
    runner.requestFlush();
    fireWindow('online');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(flush).not.toHaveBeenCalled();
    expect(states).toEqual([]);
  });
});

describe('online and offline', () => {
  it('waits offline without flushing and flushes with a fresh count when the browser is back', async () => {
    let online = false;
    const { runner, flush } = setup({ isOnline: () => online, results: failing(3) });
    runner.start();
    expect(runner.getState().status).toBe('offline');
    expect(flush).not.toHaveBeenCalled();

    online = true;
    fireWindow('online');
    await vi.advanceTimersByTimeAsync(0);
    expect(flush).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(runner.getState()).toEqual({ status: 'waiting', consecutiveFailures: 2 });

    // Going offline drops the back-off timer.
    online = false;
    fireWindow('offline');
    expect(runner.getState()).toEqual({ status: 'offline', consecutiveFailures: 2 });
    await vi.advanceTimersByTimeAsync(120_000);
    expect(flush).toHaveBeenCalledTimes(2);

    online = true;
    fireWindow('online');
    await vi.advanceTimersByTimeAsync(0);
    expect(flush).toHaveBeenCalledTimes(3);
    // The count started again from 0 before this failed flush.
    expect(runner.getState()).toEqual({ status: 'waiting', consecutiveFailures: 1 });
  });

  it('ignores the online event unless it is offline', async () => {
    const { runner, flush } = setup();
    runner.start();
    await vi.advanceTimersByTimeAsync(0);
    fireWindow('online');
    await vi.advanceTimersByTimeAsync(0);
    expect(flush).toHaveBeenCalledTimes(1);
  });

  it('goes offline instead of flushing when a request finds the browser offline', async () => {
    let online = true;
    const { runner, flush } = setup({ isOnline: () => online });
    runner.start();
    await vi.advanceTimersByTimeAsync(0);
    online = false;
    runner.requestFlush();
    expect(runner.getState().status).toBe('offline');
    expect(flush).toHaveBeenCalledTimes(1);
  });

  it('stays offline when the offline event came in during a flush', async () => {
    const pending = deferred<FlushResult>();
    let online = true;
    const { runner, flush } = setup({ isOnline: () => online, results: [() => pending.promise] });
    runner.start();
    online = false;
    fireWindow('offline');
    pending.resolve({ failed: 1 });
    await vi.advanceTimersByTimeAsync(0);
    expect(runner.getState()).toEqual({ status: 'offline', consecutiveFailures: 1 });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(flush).toHaveBeenCalledTimes(1);

    online = true;
    fireWindow('online');
    await vi.advanceTimersByTimeAsync(0);
    expect(flush).toHaveBeenCalledTimes(2);
  });

  it.each([
    [false, 'offline', 0],
    [true, 'idle', 1],
  ])('uses navigator.onLine (%s) when no online test is given', async (onLine, status, calls) => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(onLine);
    const { runner, flush } = setup();
    runner.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(runner.getState().status).toBe(status);
    expect(flush).toHaveBeenCalledTimes(calls);
  });
});

describe('one flush at a time', () => {
  it('never runs the flushes of two runners at once; the held-back one runs right after', async () => {
    let running = 0;
    let most = 0;
    const gates = [deferred<FlushResult>(), deferred<FlushResult>()];
    const tracked = (gate: { promise: Promise<FlushResult> }) => async () => {
      running += 1;
      most = Math.max(most, running);
      const result = await gate.promise;
      running -= 1;
      return result;
    };
    const a = setup({ results: [tracked(gates[0])] });
    const b = setup({ results: [tracked(gates[1])] });

    a.runner.start();
    b.runner.start();
    b.runner.requestFlush();
    await vi.advanceTimersByTimeAsync(0);
    expect(a.flush).toHaveBeenCalledTimes(1);
    expect(b.flush).not.toHaveBeenCalled();

    gates[0].resolve({ failed: 0 });
    await vi.advanceTimersByTimeAsync(0);
    expect(b.flush).toHaveBeenCalledTimes(1);
    expect(a.runner.getState().status).toBe('idle');

    // While b flushes, a's request is held back in turn.
    a.runner.requestFlush();
    await vi.advanceTimersByTimeAsync(0);
    expect(a.flush).toHaveBeenCalledTimes(1);
    gates[1].resolve({ failed: 0 });
    await vi.advanceTimersByTimeAsync(0);
    expect(a.flush).toHaveBeenCalledTimes(2);
    expect(b.flush).toHaveBeenCalledTimes(1);
    expect(most).toBe(1);
  });
});

describe('stop', () => {
  it('clears the timer, the listeners and the state', async () => {
    let online = true;
    const { runner, flush } = setup({ isOnline: () => online, results: failing(3) });
    runner.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(runner.getState()).toEqual({ status: 'waiting', consecutiveFailures: 1 });

    runner.stop();
    expect(runner.getState()).toEqual({ status: 'idle', consecutiveFailures: 0 });
    online = false;
    fireWindow('offline');
    online = true;
    fireWindow('online');
    runner.requestFlush();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(flush).toHaveBeenCalledTimes(1);
    expect(runner.getState()).toEqual({ status: 'idle', consecutiveFailures: 0 });
  });

  it('drops a flush requested during the flush it was stopped in, and frees the flush for others', async () => {
    const pending = deferred<FlushResult>();
    const first = setup({ results: [() => pending.promise] });
    const other = setup();
    first.runner.start();
    first.runner.requestFlush();
    first.runner.stop();
    other.runner.start();

    pending.resolve({ failed: 1 });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(first.flush).toHaveBeenCalledTimes(1);
    expect(first.runner.getState()).toEqual({ status: 'idle', consecutiveFailures: 0 });
    expect(other.flush).toHaveBeenCalledTimes(1);
  });

  it('can be started again after a stop', async () => {
    const { runner, flush } = setup();
    runner.start();
    runner.stop();
    runner.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(flush).toHaveBeenCalledTimes(2);
  });
});

describe('the application runner', () => {
  it('forwards requestWriteQueueFlush to the registered runner only', () => {
    const runner = { start: vi.fn(), stop: vi.fn(), requestFlush: vi.fn(), getState: vi.fn() };
    expect(() => mod.requestWriteQueueFlush()).not.toThrow();

    mod.setAppWriteQueueRunner(runner);
    mod.requestWriteQueueFlush();
    expect(runner.requestFlush).toHaveBeenCalledTimes(1);
    expect(mod.getAppWriteQueueRunner()).toBe(runner);

    mod.setAppWriteQueueRunner(null);
    mod.requestWriteQueueFlush();
    expect(runner.requestFlush).toHaveBeenCalledTimes(1);
  });
});
