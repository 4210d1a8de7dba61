import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPendingSaves, pendingSaveIds, registerPendingSave, waitForPendingSaves } from './pendingSaves';

const unregisters: (() => void)[] = [];

function register(entry: Parameters<typeof registerPendingSave>[0]) {
  const unregister = registerPendingSave(entry);
  unregisters.push(unregister);
  return unregister;
}

/** A flush that takes `ms` of (fake) time and records that it ran. */
function slowFlush(ms: number, log: string[], name: string) {
  return vi.fn(
    () =>
      new Promise<void>((resolve) =>
        setTimeout(() => {
          log.push(name);
          resolve();
        }, ms),
      ),
  );
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  for (const unregister of unregisters.splice(0)) unregister();
  vi.useRealTimers();
});

describe('flushPendingSaves', () => {
  function registerAll() {
    const note = vi.fn(async () => undefined);
    const other = vi.fn(async () => undefined);
    const store = vi.fn(async () => undefined);
    register({ fileId: 'note', flush: note });
    register({ fileId: 'other', flush: other });
    register({ flush: store, pendingIds: () => ['queued', 'note'] });
    return { note, other, store };
  }

  it.each([
    ['an editor id', ['other'], ['other']],
    ['an id only the store has queued', ['queued'], ['store']],
    ['an id held by an editor and the store', ['note'], ['note', 'store']],
    ['an id nobody holds', ['elsewhere'], []],
    ['no ids at all', [], []],
    ['every entry (ids undefined)', undefined, ['note', 'other', 'store']],
  ])('flushes %s', async (_, ids, expected) => {
    const flushes = registerAll();
    await flushPendingSaves(ids);
    const ran = Object.entries(flushes)
      .filter(([, flush]) => flush.mock.calls.length > 0)
      .map(([name]) => name);
    expect(ran).toEqual(expected);
    for (const name of expected) expect(flushes[name as keyof typeof flushes]).toHaveBeenCalledOnce();
  });

  it('settles only after every chosen flush has, and never rejects', async () => {
    const log: string[] = [];
    register({ fileId: 'a', flush: slowFlush(300, log, 'a') });
    register({
      fileId: 'b',
      flush: () => {
        throw new Error('editor gone');
      },
    });
    register({ fileId: 'c', flush: async () => Promise.reject(new Error('save failed')) });
    register({ fileId: 'd', flush: slowFlush(100, log, 'd') });

    let settled = false;
    const done = flushPendingSaves(['a', 'b', 'c', 'd']).then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(299);
    expect(log).toEqual(['d']);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(log).toEqual(['d', 'a']);
  });

  it('no longer reaches an entry after it is unregistered', async () => {
    const flush = vi.fn(async () => undefined);
    const unregister = register({ fileId: 'note', flush });
    expect(pendingSaveIds()).toEqual(['note']);

    unregister();
    unregister();
    await flushPendingSaves();
    expect(flush).not.toHaveBeenCalled();
    expect(pendingSaveIds()).toEqual([]);
  });

  it('keeps a second registration of the same entry when the first is removed', async () => {
    const entry = { fileId: 'note', flush: vi.fn(async () => undefined) };
    const first = register(entry);
    register(entry);
    first();
    await flushPendingSaves(['note']);
    expect(entry.flush).toHaveBeenCalledOnce();
  });
});

describe('pendingSaveIds', () => {
  it('lists each file once: editor ids and what the store reports as queued', () => {
    register({ fileId: 'a', flush: async () => undefined });
    register({ fileId: 'b', flush: async () => undefined });
    register({ fileId: 'a', flush: async () => undefined });
    let queued = ['b', 'c'];
    register({ flush: async () => undefined, pendingIds: () => queued });
    expect(pendingSaveIds().sort()).toEqual(['a', 'b', 'c']);

    queued = [];
    expect(pendingSaveIds().sort()).toEqual(['a', 'b']);
  });
});

describe('waitForPendingSaves', () => {
  it.each([
    ['finish in time', 9_999, true],
    ['are still running at the limit', 10_001, false],
  ])('reports whether saves that %s finished', async (_, flushMs, expected) => {
    const log: string[] = [];
    register({ fileId: 'note', flush: slowFlush(flushMs, log, 'note') });

    const result = waitForPendingSaves(['note'], 10_000);
    await vi.advanceTimersByTimeAsync(10_000);
    await expect(result).resolves.toBe(expected);
    expect(log).toEqual(expected ? ['note'] : []);
  });

  it('is true at once when nothing is pending and leaves no timer behind', async () => {
    await expect(waitForPendingSaves(undefined, 10_000)).resolves.toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('flushes only the given ids', async () => {
    const wanted = vi.fn(async () => undefined);
    const unrelated = vi.fn(() => new Promise<void>(() => undefined));
    register({ fileId: 'wanted', flush: wanted });
    register({ fileId: 'unrelated', flush: unrelated });

    await expect(waitForPendingSaves(['wanted'], 10_000)).resolves.toBe(true);
    expect(wanted).toHaveBeenCalledOnce();
    expect(unrelated).not.toHaveBeenCalled();
  });
});
