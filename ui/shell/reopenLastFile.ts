// After a restart only the primary note's name is known (ids can change between runs), so
// the note is found again by name once the folders are restored.
import { editorStore } from '../editor/editorStore';
import type { FileNode, RootFolderNode } from '../services/fileService';
import { useFileSystemStore } from '../workspace/fileSystemStore';
import { looseFilesStore } from '../workspace/looseFilesStore';

/**
 * The first file of exactly that name: top-level entries of the opened folders in folder
 * order first, then the folder listings already loaded.
 */
export function findFileByName(
  directories: readonly RootFolderNode[],
  folderChildren: Readonly<Record<string, readonly FileNode[]>>,
  name: string,
): FileNode | undefined {
  const isMatch = (node: FileNode) => node.type === 'file' && node.name === name;
  for (const root of directories) {
    const found = root.children.find(isMatch);
    if (found) return found;
  }
  for (const children of Object.values(folderChildren)) {
    const found = children.find(isMatch);
    if (found) return found;
  }
  return undefined;
}

/** Restores the opened folders, then reopens the note that was open at the last exit. */
export async function restoreSessionAndReopen(): Promise<void> {
  const name = editorStore.getState().primaryFileName;
  try {
    await useFileSystemStore.getState().restoreSession();
  } catch (error) {
    console.error('[restoreSession] the opened folders could not be restored:', error);
  }
  if (!name) return;
  // The user may have opened a note while the folders were being restored.
  if (editorStore.getState().primaryFileId !== null) return;
  const { directories, folderChildren } = useFileSystemStore.getState();
  const file = findFileByName(directories, folderChildren, name);
  if (file) {
    editorStore.getState().openFile(file.id, file.name);
    return;
  }
  // Failing a note of the folders, the first quick file of that name.
  const quick = looseFilesStore.getState().looseFiles.find((record) => record.name === name);
  if (!quick) return;
  try {
    await useFileSystemStore.getState().openFile(quick.id);
  } catch (error) {
    // The editor reads it again and reports what keeps it from showing the text.
    console.warn('[restoreSession] could not read the quick file to reopen:', error);
  }
  if (editorStore.getState().primaryFileId === null) editorStore.getState().openFile(quick.id, quick.name);
}
