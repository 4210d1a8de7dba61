// The application's write-queue runner: replays cloud writes staged while offline, says so
// once they are through, and keeps the count of writes still waiting for the status bar.
import { useEffect, useState } from 'react';
import { toast } from 'sonner';
import { editorStore } from '../editor/editorStore';
import { useFileSystemStore } from '../workspace/fileSystemStore';
import type { FlushCounts } from '../workspace/savePipeline';
import { listStagedWrites } from '../workspace/stagedWrites';
import { createWriteQueueRunner, getAppWriteQueueRunner, setAppWriteQueueRunner } from '../workspace/writeQueueRunner';
import { messages } from './messages';

/** Staged writes that will be replayed; conflicts wait for the user instead. */
export async function countQueuedWrites(): Promise<number> {
  return (await listStagedWrites()).filter((record) => !record.conflict).length;
}

export interface SyncingFlushDeps {
  countQueued(): Promise<number>;
  flushPendingWrites(): Promise<FlushCounts>;
  onCount(count: number): void;
  onSynced(): void;
}

/**
 * The runner's flush. "Synced" is said only for a clean flush that sent something, and
 * only once per stretch of queued writes, however many flushes it took.
 */
export function createSyncingFlush(deps: SyncingFlushDeps): () => Promise<FlushCounts> {
  let queuedSeen = false;
  return async () => {
    if ((await deps.countQueued()) > 0) queuedSeen = true;
    const counts = await deps.flushPendingWrites();
    deps.onCount(await deps.countQueued());
    if (counts.sent > 0 && counts.failed === 0 && counts.skipped === 0 && queuedSeen) {
      queuedSeen = false;
      deps.onSynced();
    }
    return counts;
  };
}

function queuedNoteCount(): number {
  return Object.values(editorStore.getState().fileStatus).filter((entry) => entry.saveStatus === 'queued').length;
}

/** Runs the write-queue runner while mounted; gives the number of writes waiting to sync. */
export function useWriteQueue(): number {
  const [queued, setQueued] = useState(0);

  useEffect(() => {
    let mounted = true;
    const setCount = (count: number) => {
      if (mounted) setQueued(count);
    };
    const refresh = () => {
      countQueuedWrites().then(setCount, (error: unknown) =>
        console.warn('[App] could not count the queued writes:', error),
      );
    };
    const runner = createWriteQueueRunner({
      flush: createSyncingFlush({
        countQueued: countQueuedWrites,
        flushPendingWrites: () => useFileSystemStore.getState().flushPendingWrites(),
        onCount: setCount,
        onSynced: () => toast.success(messages.STATUS_SYNCED_TOAST),
      }),
      onState: ({ status }) => {
        if (status === 'offline' || status === 'idle') refresh();
      },
    });
    setAppWriteQueueRunner(runner);
    runner.start();
    refresh();
    // While offline the runner stays "offline" as further saves are staged; a note turning
    // "queued" is when its write joined the queue.
    let queuedNotes = queuedNoteCount();
    const unsubscribe = editorStore.subscribe(() => {
      const now = queuedNoteCount();
      if (now !== queuedNotes) refresh();
      queuedNotes = now;
    });
    return () => {
      mounted = false;
      unsubscribe();
      runner.stop();
      if (getAppWriteQueueRunner() === runner) setAppWriteQueueRunner(null);
    };
  }, []);

  return queued;
}
