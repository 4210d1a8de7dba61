// What the to-do index needs to know about locking: which notes are encrypted, whether a
// folder is an encrypted folder or lies inside one, and the text of an unlocked note.
// Ciphertext is never parsed for tasks; a locked note has no tasks until it is unlocked.
import { ENCRYPTED_SENTINEL, useFileSystemStore } from '../workspace/fileSystemStore';

export function isInEncryptedFolder(folderId: string): boolean {
  const state = useFileSystemStore.getState();
  return state.isFolderEncrypted(folderId) || state.getEncryptedFolderForFile(folderId) !== null;
}

export function encryptedNoteIds(): ReadonlySet<string> {
  return useFileSystemStore.getState().encryptedFiles;
}

/** The plaintext the workspace holds for an unlocked note, if any. */
export function unlockedText(fileId: string): string | undefined {
  const text = useFileSystemStore.getState().fileContents[fileId];
  return text === undefined || text === ENCRYPTED_SENTINEL ? undefined : text;
}
