// The tree's side of locking notes and folders: where each row stands with encryption,
// the password prompts its menu opens and the progress of a folder-wide operation. The
// store's actions do the work and raise what goes wrong; a prompt shows that and stays
// open, and closes only once its action has succeeded.
import { useCallback, useState, useSyncExternalStore, type ReactNode } from 'react';
import { toast } from 'sonner';
import { useFileSystemStore, type FileSystemStore } from '../../workspace/fileSystemStore';
import type { CancelFlag, FolderProgress } from '../../workspace/folderLocking';
import { PasswordDialog, type PasswordDialogMode } from '../locking/PasswordDialog';
import { INITIAL_PROGRESS, ProgressDialog, type ProgressPhase, type ProgressReport } from '../locking/ProgressDialog';
import type { EntryLock } from './contextMenu';
import { openEntry } from './fileOperations';
import type { RowLock } from './FileTreeItem';
import type { VisibleRow } from './treeModel';

type LockingQueries = Pick<
  FileSystemStore,
  'isFileEncrypted' | 'isFileUnlocked' | 'isFolderEncrypted' | 'isFolderUnlocked' | 'getEncryptedFolderForFile'
>;

type Entry = Pick<VisibleRow, 'id' | 'type'>;

/** The lock a row shows: closed while locked, open while unlocked, none for a plain entry. */
export function rowLockOf(store: LockingQueries, { id, type }: Entry): RowLock {
  if (type === 'file') {
    if (!store.isFileEncrypted(id)) return null;
    return store.isFileUnlocked(id) ? 'unlocked' : 'locked';
  }
  if (!store.isFolderEncrypted(id)) return null;
  return store.isFolderUnlocked(id) ? 'unlocked' : 'locked';
}

export function entryLockOf(store: LockingQueries, entry: Entry): EntryLock {
  const lock = rowLockOf(store, entry);
  return {
    encrypted: lock !== null,
    unlocked: lock === 'unlocked',
    inEncryptedFolder: store.getEncryptedFolderForFile(entry.id) !== null,
  };
}

/**
 * Re-renders the caller when the lock one of `rows` shows changes. Keyed on what the rows
 * show, not on the records behind them: a folder being locked changes those at every note,
 * and the tree need not draw itself again for notes out of sight.
 */
export function useLockingState(rows: readonly Entry[]): void {
  useFileSystemStore((s) => rows.map((row) => rowLockOf(s, row) ?? '').join());
}

export type EntryLockingAction =
  | 'lock-file'
  | 'unlock-file'
  | 'decrypt-file'
  | 'change-password'
  | 'lock-folder'
  | 'unlock-folder'
  | 'decrypt-folder'
  | 'change-folder-password';

type PromptAction = Exclude<EntryLockingAction, 'decrypt-file' | 'decrypt-folder'>;

interface Prompt {
  action: PromptAction;
  row: VisibleRow;
  /** Each opening starts with empty fields. */
  serial: number;
}

/**
 * The reports of a running operation, held outside React state: a report re-renders the
 * progress dialog alone (never the tree that hosts it), and at most once a frame however
 * fast the notes go by.
 */
export interface ProgressFeed {
  report(next: ProgressReport): void;
  subscribe(listener: () => void): () => void;
  shown(): ProgressReport;
  stop(): void;
}

const nextFrame = (run: () => void): (() => void) => {
  if (typeof requestAnimationFrame === 'function') {
    const frame = requestAnimationFrame(run);
    return () => cancelAnimationFrame(frame);
  }
  const timer = setTimeout(run, 16);
  return () => clearTimeout(timer);
};

export function createProgressFeed(initial: ProgressReport): ProgressFeed {
  let latest = initial;
  let shown = initial;
  let cancelFrame: (() => void) | null = null;
  const listeners = new Set<() => void>();
  return {
    report(next) {
      latest = next;
      cancelFrame ??= nextFrame(() => {
        cancelFrame = null;
        shown = latest;
        for (const listener of listeners) listener();
      });
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    shown: () => shown,
    stop() {
      cancelFrame?.();
      cancelFrame = null;
    },
  };
}

function LiveProgressDialog({ feed, onCancel }: { feed: ProgressFeed; onCancel?(): void }) {
  const progress = useSyncExternalStore(feed.subscribe, feed.shown);
  return <ProgressDialog progress={progress} onCancel={onCancel} />;
}

interface Running {
  feed: ProgressFeed;
  /** Absent where stopping half way is not offered. */
  cancel?: CancelFlag;
}

const MODES: Record<PromptAction, PasswordDialogMode> = {
  'lock-file': 'lock',
  'unlock-file': 'unlock',
  'change-password': 'change-password',
  'lock-folder': 'lock',
  'unlock-folder': 'unlock',
  'change-folder-password': 'change-password',
};

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function useEntryLocking(): { start(action: EntryLockingAction, row: VisibleRow): void; prompt: ReactNode } {
  const [prompt, setPrompt] = useState<Prompt | null>(null);
  const [running, setRunning] = useState<Running | null>(null);

  /**
   * Runs a folder-wide operation with the progress dialog over it, from the first report
   * until it ends, whether it succeeded or not. A rolling back reported by the operation
   * switches the dialog to that phase.
   */
  const withProgress = useCallback(
    async <T,>(row: VisibleRow, phase: ProgressPhase, cancellable: boolean, work: (progress: FolderProgress, cancel: CancelFlag) => Promise<T>) => {
      const cancel: CancelFlag = { cancelled: false };
      const feed = createProgressFeed(INITIAL_PROGRESS(row.name, phase));
      setRunning({ feed, cancel: cancellable ? cancel : undefined });
      const progress: FolderProgress = (current, total, fileName, reported) =>
        feed.report({ folderName: row.name, current, total, currentFile: fileName, phase: reported ?? phase });
      try {
        return await work(progress, cancel);
      } finally {
        feed.stop();
        setRunning(null);
      }
    },
    [],
  );

  const start = useCallback(
    (action: EntryLockingAction, row: VisibleRow) => {
      if (action === 'decrypt-file') {
        // No password to ask: the note is unlocked, so the session holds it.
        useFileSystemStore
          .getState()
          .decryptFile(row.id)
          .catch((error: unknown) => toast.error(errorText(error)));
        return;
      }
      if (action === 'decrypt-folder') {
        withProgress(row, 'decrypting', true, (progress, cancel) =>
          useFileSystemStore.getState().decryptFolder(row.id, progress, cancel),
        ).catch((error: unknown) => toast.error(errorText(error)));
        return;
      }
      setPrompt((current) => ({ action, row, serial: (current?.serial ?? 0) + 1 }));
    },
    [withProgress],
  );

  const close = useCallback((serial: number) => {
    setPrompt((current) => (current?.serial === serial ? null : current));
  }, []);

  let dialog: ReactNode = null;
  if (prompt) {
    const { action, row, serial } = prompt;
    const submit = async (password: string) => {
      const store = useFileSystemStore.getState();
      switch (action) {
        case 'lock-file':
          await store.lockFile(row.id, password);
          break;
        case 'change-password':
          await store.changeFilePassword(row.id, password);
          break;
        case 'unlock-file':
          await store.unlockFile(row.id, password);
          close(serial);
          await openEntry(row.id, row.name);
          return;
        case 'lock-folder':
          await withProgress(row, 'encrypting', true, (progress, cancel) => store.lockFolder(row.id, password, progress, cancel));
          break;
        case 'unlock-folder':
          await store.unlockFolder(row.id, password);
          break;
        case 'change-folder-password':
          // Notes re-keyed so far and the others under the old password: no stopping half way.
          await withProgress(row, 'decrypting', false, (progress) => store.changeFolderPassword(row.id, password, progress));
          break;
      }
      close(serial);
    };
    // While a folder operation runs, the prompt under its progress stays.
    const cancel = () => {
      if (!running) close(serial);
    };
    dialog = <PasswordDialog key={serial} mode={MODES[action]} onSubmit={submit} onCancel={cancel} covered={running !== null} />;
  }
  const progressDialog = running && (
    <LiveProgressDialog
      feed={running.feed}
      onCancel={running.cancel && (() => running.cancel && (running.cancel.cancelled = true))}
    />
  );
  return {
    start,
    prompt: (
      <>
        {dialog}
        {progressDialog}
      </>
    ),
  };
}
