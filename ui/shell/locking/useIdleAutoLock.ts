// Locks every note again after the user's chosen idle time. The timer runs only while there
// is something to lock: an encrypted note is known, or an encrypted folder is unlocked.
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import { preferencesStore } from '../preferencesStore';
import { useIdleTimer } from './idleTimer';

const MINUTE_MS = 60_000;

function lockAll(): void {
  useFileSystemStore
    .getState()
    .lockAllFiles()
    .catch((error: unknown) => console.error('[autoLock] could not lock the files:', error));
}

export function useIdleAutoLock(): void {
  const minutes = preferencesStore((s) => s.autoLockTimeout);
  const somethingToLock = useFileSystemStore(
    (s) => s.encryptedFiles.size > 0 || Object.keys(s.folderSessionKeys).length > 0,
  );
  useIdleTimer(minutes * MINUTE_MS, lockAll, minutes > 0 && somethingToLock);
}
