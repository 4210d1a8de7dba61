// The palette's view of the editor and the workspace. It is used only while the palette is
// open, so the notes' texts are not even read while it is closed; the line search runs again
// only when the query, those texts or the locking state change.
import { useMemo } from 'react';
import { editorStore } from '../../editor/editorStore';
import { isEncryptedText } from '../../workspace/encryptedNote';
import { ENCRYPTED_SENTINEL, useFileSystemStore, type WorkspaceState } from '../../workspace/fileSystemStore';
import { findLinesInMemory } from './lineSearch';
import type { OpenFile, PaletteFacts } from './paletteItems';

/** The main pane's note, then the second pane's, each only when both its id and name are known. */
function openFileList(...panes: Array<[id: string | null, name: string | null]>): OpenFile[] {
  return panes.flatMap(([id, name]) => (id !== null && name !== null ? [{ id, name }] : []));
}

/** File id → name: the open notes, the files directly in each opened root, and every listed subfolder. */
function nameMap(
  openFiles: readonly OpenFile[],
  directories: WorkspaceState['directories'],
  folderChildren: WorkspaceState['folderChildren'],
): Map<string, string> {
  const names = new Map<string, string>();
  for (const file of openFiles) names.set(file.id, file.name);
  for (const root of directories) {
    for (const child of root.children) if (child.type === 'file') names.set(child.id, child.name);
  }
  for (const children of Object.values(folderChildren)) {
    for (const child of children) if (child.type === 'file') names.set(child.id, child.name);
  }
  return names;
}

/** A note the palette must never look into: locked, or held as its encrypted text. */
function isLockedNote(fileId: string, text: string): boolean {
  if (text === ENCRYPTED_SENTINEL || isEncryptedText(text)) return true;
  const workspace = useFileSystemStore.getState();
  return workspace.isFileEncrypted(fileId) && !workspace.isFileUnlocked(fileId);
}

export function usePaletteFacts(query: string): PaletteFacts {
  const primaryId = editorStore((s) => s.primaryFileId);
  const primaryName = editorStore((s) => s.primaryFileName);
  const secondaryId = editorStore((s) => s.secondaryFileId);
  const secondaryName = editorStore((s) => s.secondaryFileName);
  const directories = useFileSystemStore((s) => s.directories);
  const folderChildren = useFileSystemStore((s) => s.folderChildren);
  const contents = useFileSystemStore((s) => s.fileContents);
  const encryptedFiles = useFileSystemStore((s) => s.encryptedFiles);
  const sessionKeys = useFileSystemStore((s) => s.sessionKeys);
  const folderSessionKeys = useFileSystemStore((s) => s.folderSessionKeys);
  const encryptedFolders = useFileSystemStore((s) => s.encryptedFolders);
  const folderMarkers = useFileSystemStore((s) => s.folderMarkers);
  // Which notes count as locked follows from these.
  const lockingState = [encryptedFiles, sessionKeys, folderSessionKeys, encryptedFolders, folderMarkers];

  const openFiles = useMemo(
    () => openFileList([primaryId, primaryName], [secondaryId, secondaryName]),
    [primaryId, primaryName, secondaryId, secondaryName],
  );
  const names = useMemo(() => nameMap(openFiles, directories, folderChildren), [openFiles, directories, folderChildren]);
  const lineMatches = useMemo(
    () => findLinesInMemory(contents, names, query, isLockedNote),
    [contents, names, query, ...lockingState],
  );

  const primaryNote = useMemo(() => {
    if (primaryId === null || primaryName === null) return null;
    const workspace = useFileSystemStore.getState();
    return {
      id: primaryId,
      name: primaryName,
      encrypted: workspace.isFileEncrypted(primaryId),
      unlocked: workspace.isFileUnlocked(primaryId),
    };
  }, [primaryId, primaryName, directories, folderChildren, ...lockingState]);

  return {
    openFiles,
    lineMatches,
    firstRootId: directories[0]?.id ?? null,
    primaryNote,
    anythingToLock: encryptedFiles.size > 0 || Object.keys(folderSessionKeys).length > 0,
  };
}
