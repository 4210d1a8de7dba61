// The pending-save registry: how the store, the shell and lock-all reach saves that have
// not reached the file service yet. Editors register the flush of their debounced save
// under their file id; the workspace store registers one entry without a file id that
// waits for its save and edit queues and reports the files queued there.

export interface PendingSaveEntry {
  /** The file whose save `flush` writes; absent for the store-wide entry. */
  fileId?: string;
  /**
   * Writes the pending save now and settles when it has been written (or failed). The
   * store-wide entry is told which files the caller waits for, so it waits only for those.
   */
  flush: (ids?: readonly string[]) => Promise<unknown>;
  /** The files with a save pending right now; when absent, `fileId` stands for it. */
  pendingIds?: () => string[];
}

// Registrations, not entries: the same entry registered twice is two registrations,
// and each unregister function removes only its own.
const registrations = new Set<{ entry: PendingSaveEntry }>();

/** Adds `entry`; the returned function removes it again (calling it twice is harmless). */
export function registerPendingSave(entry: PendingSaveEntry): () => void {
  const registration = { entry };
  registrations.add(registration);
  return () => {
    registrations.delete(registration);
  };
}

function reportedIds(entry: PendingSaveEntry): string[] {
  if (entry.pendingIds) {
    try {
      return entry.pendingIds();
    } catch (error) {
      console.warn('[pendingSaves] could not list pending saves:', error);
      return [];
    }
  }
  return entry.fileId === undefined ? [] : [entry.fileId];
}

/** The distinct ids of files with a pending save. */
export function pendingSaveIds(): string[] {
  const ids = new Set<string>();
  for (const { entry } of registrations) for (const id of reportedIds(entry)) ids.add(id);
  return [...ids];
}

function concerns(entry: PendingSaveEntry, wanted: ReadonlySet<string>): boolean {
  if (entry.fileId !== undefined && wanted.has(entry.fileId)) return true;
  return entry.pendingIds !== undefined && reportedIds(entry).some((id) => wanted.has(id));
}

export interface FlushOptions {
  /** An entry not to wait for: the caller is part of its work, and would wait for itself. */
  except?: PendingSaveEntry;
}

/**
 * Flushes the pending saves of `ids` (all when undefined) and settles when every one of
 * them has. Never rejects: callers judge the outcome by each file's save status.
 */
export async function flushPendingSaves(ids?: readonly string[], options: FlushOptions = {}): Promise<void> {
  const wanted = ids === undefined ? undefined : new Set(ids);
  const chosen = [...registrations]
    .map(({ entry }) => entry)
    .filter((entry) => entry !== options.except && (wanted === undefined || concerns(entry, wanted)));
  // A flush that throws synchronously must not keep the others from running.
  await Promise.allSettled(chosen.map(async (entry) => entry.flush(ids)));
}

/**
 * Flushes as `flushPendingSaves` does but gives up after `timeoutMs`. True when every
 * flush settled in time.
 */
export function waitForPendingSaves(
  ids: readonly string[] | undefined,
  timeoutMs: number,
  options: FlushOptions = {},
): Promise<boolean> {
  return new Promise<boolean>((resolve) => {
    const timer = setTimeout(() => resolve(false), timeoutMs);
    void flushPendingSaves(ids, options).then(() => {
      clearTimeout(timer);
      resolve(true);
    });
  });
}
