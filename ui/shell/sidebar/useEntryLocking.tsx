// The tree's side of locking notes: where each row stands with encryption, and the password
// prompts its menu opens. The store's actions do the work and raise what goes wrong; a
// prompt shows that and stays open, and closes only once its action has succeeded.
import { useCallback, useState, type ReactNode } from 'react';
import { toast } from 'sonner';
import { useShallow } from 'zustand/react/shallow';
import { useFileSystemStore, type FileSystemStore } from '../../workspace/fileSystemStore';
import { PasswordDialog, type PasswordDialogMode } from '../locking/PasswordDialog';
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

/** Re-renders the caller whenever what the rows' locks depend on changes. */
export function useLockingState(): void {
  useFileSystemStore(
    useShallow((s) => [s.encryptedFiles, s.sessionKeys, s.encryptedFolders, s.folderSessionKeys, s.folderMarkers]),
  );
}

export type EntryLockingAction = 'lock-file' | 'unlock-file' | 'decrypt-file' | 'change-password';

interface Prompt {
  mode: PasswordDialogMode;
  row: VisibleRow;
  /** Each opening starts with empty fields. */
  serial: number;
}

const MODES: Record<Exclude<EntryLockingAction, 'decrypt-file'>, PasswordDialogMode> = {
  'lock-file': 'lock',
  'unlock-file': 'unlock',
  'change-password': 'change-password',
};

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function useEntryLocking(): { start(action: EntryLockingAction, row: VisibleRow): void; prompt: ReactNode } {
  const [prompt, setPrompt] = useState<Prompt | null>(null);

  const start = useCallback((action: EntryLockingAction, row: VisibleRow) => {
    if (action === 'decrypt-file') {
      // No password to ask: the note is unlocked, so the session holds it.
      useFileSystemStore
        .getState()
        .decryptFile(row.id)
        .catch((error: unknown) => toast.error(errorText(error)));
      return;
    }
    setPrompt((current) => ({ mode: MODES[action], row, serial: (current?.serial ?? 0) + 1 }));
  }, []);

  const close = useCallback((serial: number) => {
    setPrompt((current) => (current?.serial === serial ? null : current));
  }, []);

  let element: ReactNode = null;
  if (prompt) {
    const { mode, row, serial } = prompt;
    const submit = async (password: string) => {
      const store = useFileSystemStore.getState();
      if (mode === 'lock') {
        await store.lockFile(row.id, password);
      } else if (mode === 'change-password') {
        await store.changeFilePassword(row.id, password);
      } else {
        await store.unlockFile(row.id, password);
        close(serial);
        await openEntry(row.id, row.name);
        return;
      }
      close(serial);
    };
    element = <PasswordDialog key={serial} mode={mode} onSubmit={submit} onCancel={() => close(serial)} />;
  }
  return { start, prompt: element };
}
