// Questions about encryption asked of the workspace on every render of the tree and the
// editor: is a note or folder encrypted, is it unlocked, which encrypted folder covers an
// entry. They walk the tree through the cached parent indexes and change nothing.
import { isEncryptedText } from './encryptedNote';
import { childrenOf, parentIndex, rootById, rootIndex, type TreeView } from './treeLookups';
import type { WorkspaceState } from './workspaceState';

/** Stands in the text cache for an encrypted note whose content is not available. */
export const ENCRYPTED_SENTINEL = '__ENCRYPTED__';

export type LockingView = TreeView &
  Pick<WorkspaceState, 'encryptedFiles' | 'sessionKeys' | 'encryptedFolders' | 'folderSessionKeys' | 'folderMarkers' | 'busyFolders'>;

/**
 * An opened root counts only with a marker recorded for it: the stored set may name a root
 * whose marker was removed elsewhere since, and the next listing has not yet said so.
 */
export function countsAsEncryptedFolder(state: LockingView, id: string): boolean {
  if (!state.encryptedFolders.has(id)) return false;
  return id in state.folderMarkers || !rootById(state, id);
}

/** The nearest encrypted folder above an entry (never the entry itself), or null. */
export function getEncryptedFolderForFile(state: LockingView, id: string): string | null {
  if (state.encryptedFolders.size === 0) return null;
  const roots = rootIndex(state.directories);
  const parents = parentIndex(state.folderChildren);
  const seen = new Set<string>();
  for (let current = id; !seen.has(current); ) {
    seen.add(current);
    const root = roots.get(current);
    if (root !== undefined) return countsAsEncryptedFolder(state, root) ? root : null;
    const parent = parents.get(current);
    if (parent === undefined) return null;
    if (countsAsEncryptedFolder(state, parent)) return parent;
    current = parent;
  }
  return null;
}

/** The encrypted folder whose password rules an entry: the entry itself, or the one above it. */
export function coveringFolder(state: LockingView, id: string): string | null {
  return countsAsEncryptedFolder(state, id) ? id : getEncryptedFolderForFile(state, id);
}

/** The folder whose password a save of the file uses; none while that folder is being decrypted. */
export function savingFolder(state: LockingView, id: string): string | null {
  const folder = getEncryptedFolderForFile(state, id);
  return folder !== null && state.busyFolders[folder] === 'decrypt' ? null : folder;
}

export const isFileEncrypted = (state: LockingView, id: string) => state.encryptedFiles.has(id);
export const isFolderEncrypted = (state: LockingView, id: string) => state.encryptedFolders.has(id);
export const isFolderUnlocked = (state: LockingView, id: string) => id in state.folderSessionKeys;

export function isFileUnlocked(state: LockingView, id: string): boolean {
  if (id in state.sessionKeys) return true;
  const folder = getEncryptedFolderForFile(state, id);
  return folder !== null && folder in state.folderSessionKeys;
}

/** The password that opens or saves a note: its own, else that of its encrypted folder. */
export function passwordFor(state: LockingView, id: string): string | undefined {
  const own = state.sessionKeys[id];
  if (own !== undefined) return own;
  const folder = getEncryptedFolderForFile(state, id);
  return folder === null ? undefined : state.folderSessionKeys[folder];
}

/** Whether anything in the folder's loaded subtree is an encrypted note or folder. */
export function hasEncryptedChildren(state: LockingView, folderId: string): boolean {
  if (state.encryptedFiles.size === 0 && state.encryptedFolders.size === 0) return false;
  const seen = new Set<string>();
  const walk = (id: string): boolean => {
    if (seen.has(id)) return false;
    seen.add(id);
    for (const child of childrenOf(state, id) ?? []) {
      if (child.type === 'file' ? state.encryptedFiles.has(child.id) : state.encryptedFolders.has(child.id) || walk(child.id)) {
        return true;
      }
    }
    return false;
  };
  return walk(folderId);
}

/**
 * The text a search may look into, or null when the note must be left out: an encrypted
 * note only in its unlocked in-memory text, any other note as cached or as `read` gives it
 * (and a note found encrypted there is left out too).
 */
export async function searchableText(
  state: Pick<WorkspaceState, 'encryptedFiles' | 'fileContents'>,
  id: string,
  read: () => Promise<string>,
): Promise<string | null> {
  const cached = state.fileContents[id];
  if (state.encryptedFiles.has(id)) return cached === undefined || cached === ENCRYPTED_SENTINEL ? null : cached;
  if (cached !== undefined && cached !== ENCRYPTED_SENTINEL) return cached;
  const text = await read();
  return isEncryptedText(text) ? null : text;
}
