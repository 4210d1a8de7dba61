import { describe, expect, it } from 'vitest';
import { runWithLimit } from './runWithLimit';

const tick = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Actions that wait until released by hand, with a record of what started. */
function gatedActions() {
  const started: number[] = [];
  const gates = new Map<number, { release(): void; fail(error: Error): void }>();
  const action = (item: number) =>
    new Promise<void>((resolve, reject) => {
      started.push(item);
      gates.set(item, { release: resolve, fail: reject });
    });
  return { started, gates, action };
}

describe('runWithLimit', () => {
  it.each([0, 2.5, -1, Number.NaN, Number.POSITIVE_INFINITY])('refuses the limit %s at once', async (limit) => {
    let ran = false;
    await expect(runWithLimit([1], limit, async () => void (ran = true))).rejects.toThrow(
      `runWithLimit: limit must be a whole number from 1, got ${limit}`,
    );
    expect(ran).toBe(false);
  });

  it('finishes at once with no items', async () => {
    await expect(runWithLimit([], 4, () => Promise.reject(new Error('never')))).resolves.toBeUndefined();
  });

  it.each([
    [4, 2, [0, 1]],
    [2, 5, [0, 1]],
  ])('with limit %i and %i items starts %j first, then one per finished action, in order', async (limit, count, first) => {
    const { started, gates, action } = gatedActions();
    const run = runWithLimit(Array.from({ length: count }, (_, i) => i), limit, action);
    await tick();
    expect(started).toEqual(first);
    for (let i = 0; i < count; i++) {
      gates.get(i)!.release();
      await tick();
      expect(started).toEqual(Array.from({ length: Math.min(count, limit + i + 1) }, (_, k) => k));
    }
    await expect(run).resolves.toBeUndefined();
  });

  it('after a failure starts nothing new, lets running actions finish, and fails with the first error', async () => {
    const { started, gates, action } = gatedActions();
    let settled = false;
    const run = runWithLimit([0, 1, 2, 3, 4, 5], 3, action).finally(() => (settled = true));
    await tick();
    gates.get(1)!.fail(new Error('first'));
    await tick();
    gates.get(0)!.fail(new Error('second'));
    await tick();
    expect(started).toEqual([0, 1, 2]);
    expect(settled).toBe(false);
    gates.get(2)!.release();
    await expect(run).rejects.toThrow('first');
    expect(started).toEqual([0, 1, 2]);
  });
});
