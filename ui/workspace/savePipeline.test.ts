import { beforeEach, describe, expect, it, vi } from 'vitest';

beforeEach(() => {
  vi.resetModules();
});

describe('save pipeline module', () => {
  it('loads on its own, before the store', async () => {
    const pipeline = await import('./savePipeline');
    const { useFileSystemStore } = await import('./fileSystemStore');
    expect(new pipeline.WriteQueuedError('n1').message).toBe('Write for n1 is queued until the connection returns');
    expect(typeof useFileSystemStore.getState().saveFile).toBe('function');
  });

  it('waits only for the queued saves of the files asked about', async () => {
    await import('./fileSystemStore'); // registers the store's own pending-save entry
    const { saveQueues } = await import('./savePipeline');
    const { pendingSaveIds, waitForPendingSaves } = await import('./pendingSaves');
    let finish!: () => void;
    void saveQueues.run('stuck', () => new Promise<void>((resolve) => (finish = resolve)));

    void saveQueues.run('quick', () => new Promise<void>((resolve) => setTimeout(resolve, 10)));

    expect(pendingSaveIds().sort()).toEqual(['quick', 'stuck']);
    expect(await waitForPendingSaves(['quick'], 200)).toBe(true);
    expect(await waitForPendingSaves(['stuck'], 50)).toBe(false);
    finish();
    expect(await waitForPendingSaves(['stuck'], 50)).toBe(true);
  });

  it.each([
    ['plan.md', new Date(2024, 2, 5, 9, 7), 'plan (conflicted copy 2024-03-05 0907).md'],
    ['.env', new Date(2023, 11, 31, 23, 59), '.env (conflicted copy 2023-12-31 2359)'],
    ['board.v2.canvas', new Date(2025, 0, 1, 0, 0), 'board.v2 (conflicted copy 2025-01-01 0000).canvas'],
  ])('names the conflicted copy of %s', async (name, date, expected) => {
    const { conflictedCopyName } = await import('./savePipeline');
    expect(conflictedCopyName(name, date)).toBe(expected);
  });
});
