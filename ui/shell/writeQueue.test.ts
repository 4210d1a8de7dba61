import { describe, expect, it, vi } from 'vitest';
import type { FlushCounts } from '../workspace/savePipeline';
import { createSyncingFlush } from './writeQueue';

const counts = (patch: Partial<FlushCounts> = {}): FlushCounts => ({ sent: 0, failed: 0, skipped: 0, conflicted: 0, ...patch });

/** A flush whose queue holds `queued[i]` writes before flush i and `queued[i + 1]` after it. */
function setup(queued: number[], results: FlushCounts[]) {
  const sizes = [...queued];
  let current = sizes.shift() ?? 0;
  const deps = {
    countQueued: vi.fn(async () => current),
    flushPendingWrites: vi.fn(async () => {
      current = sizes.shift() ?? 0;
      return results.shift() ?? counts();
    }),
    onCount: vi.fn(),
    onSynced: vi.fn(),
  };
  return { flush: createSyncingFlush(deps), deps };
}

describe('the flush of the write-queue runner', () => {
  it.each<[string, number[], FlushCounts, boolean]>([
    ['all queued writes sent', [2, 0], counts({ sent: 2 }), true],
    ['some sent, one failed', [2, 1], counts({ sent: 1, failed: 1 }), false],
    ['some sent, one skipped (signed out)', [2, 1], counts({ sent: 1, skipped: 1 }), false],
    ['nothing queued, nothing sent', [0, 0], counts(), false],
    ['only conflicts waiting', [0, 0], counts({ conflicted: 1 }), false],
  ])('%s → synced toast: %s', async (_case, queued, result, synced) => {
    const { flush, deps } = setup(queued, [result]);
    expect(await flush()).toEqual(result);
    expect(deps.onSynced).toHaveBeenCalledTimes(synced ? 1 : 0);
    expect(deps.onCount).toHaveBeenLastCalledWith(queued[1]);
  });

  it('says "synced" once for a stretch that took several flushes', async () => {
    const { flush, deps } = setup([3, 1, 0, 0], [counts({ sent: 2, failed: 1 }), counts({ sent: 1 }), counts()]);
    await flush();
    expect(deps.onSynced).not.toHaveBeenCalled();
    await flush();
    expect(deps.onSynced).toHaveBeenCalledTimes(1);
    await flush();
    expect(deps.onSynced).toHaveBeenCalledTimes(1);
  });

  it('does not say "synced" for a write that was never seen queued', async () => {
    // A save sent straight through (never counted as queued) is no reconnection.
    const { flush, deps } = setup([0, 0], [counts({ sent: 1 })]);
    await flush();
    expect(deps.onSynced).not.toHaveBeenCalled();
  });
});
