// What the to-do index needs to know about locking: which notes are encrypted, and whether
// a folder is an encrypted folder or lies inside one. The locking half of the workspace
// store brings `encryptedFiles`, `isFolderEncrypted` and `getEncryptedFolderForFile`; until
// it is part of the build nothing counts as encrypted here, and the scan recognises
// encrypted folders by their marker file alone.
import { useFileSystemStore } from '../workspace/fileSystemStore';

interface LockingQueries {
  encryptedFiles?: ReadonlySet<string>;
  isFolderEncrypted?(id: string): boolean;
  getEncryptedFolderForFile?(id: string): unknown;
}

const locking = () => useFileSystemStore.getState() as unknown as LockingQueries;

export function isInEncryptedFolder(folderId: string): boolean {
  const state = locking();
  return state.isFolderEncrypted?.(folderId) === true || (state.getEncryptedFolderForFile?.(folderId) ?? null) !== null;
}

export function encryptedNoteIds(): ReadonlySet<string> {
  return locking().encryptedFiles ?? new Set();
}
