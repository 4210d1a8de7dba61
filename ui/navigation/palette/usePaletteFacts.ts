// The palette's view of the editor and the workspace. The notes' texts are read only while
// the palette is open, and the line search runs again only when the query or those texts change.
import { useMemo } from 'react';
import { editorStore } from '../../editor/editorStore';
import { isEncryptedText } from '../../workspace/encryptedNote';
import { ENCRYPTED_SENTINEL, useFileSystemStore } from '../../workspace/fileSystemStore';
import { findLinesInMemory } from './lineSearch';
import type { OpenFile, PaletteFacts } from './paletteItems';

function openFileList(primary: Partial<OpenFile>, secondary: Partial<OpenFile>): OpenFile[] {
  const known = (file: Partial<OpenFile>): file is OpenFile => file.id != null && file.name != null;
  return [primary, secondary].filter(known).map(({ id, name }) => ({ id, name }));
}

/** File id → name: the open notes, the files directly in each opened root, and every listed subfolder. */
function nameMap(
  openFiles: readonly OpenFile[],
  directories: ReturnType<typeof useFileSystemStore.getState>['directories'],
  folderChildren: ReturnType<typeof useFileSystemStore.getState>['folderChildren'],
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

const NO_CONTENTS: Readonly<Record<string, string>> = {};

export function usePaletteFacts(query: string, open: boolean): PaletteFacts {
  const primaryId = editorStore((s) => s.primaryFileId);
  const primaryName = editorStore((s) => s.primaryFileName);
  const secondaryId = editorStore((s) => s.secondaryFileId);
  const secondaryName = editorStore((s) => s.secondaryFileName);
  const directories = useFileSystemStore((s) => s.directories);
  const folderChildren = useFileSystemStore((s) => s.folderChildren);
  const contents = useFileSystemStore((s) => (open ? s.fileContents : NO_CONTENTS));
  const encryptedFiles = useFileSystemStore((s) => s.encryptedFiles);
  const sessionKeys = useFileSystemStore((s) => s.sessionKeys);
  const folderSessionKeys = useFileSystemStore((s) => s.folderSessionKeys);

  const openFiles = useMemo(
    () => openFileList({ id: primaryId ?? undefined, name: primaryName ?? undefined }, { id: secondaryId ?? undefined, name: secondaryName ?? undefined }),
    [primaryId, primaryName, secondaryId, secondaryName],
  );
  const names = useMemo(() => nameMap(openFiles, directories, folderChildren), [openFiles, directories, folderChildren]);
  const lineMatches = useMemo(
    () => findLinesInMemory(contents, names, query, isLockedNote),
    // The locking state decides which notes are hidden.
    [contents, names, query, encryptedFiles, sessionKeys, folderSessionKeys],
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
  }, [primaryId, primaryName, encryptedFiles, sessionKeys, folderSessionKeys, directories, folderChildren]);

  return {
    openFiles,
    lineMatches,
    firstRootId: directories[0]?.id ?? null,
    primaryNote,
    anythingToLock: encryptedFiles.size > 0 || Object.keys(folderSessionKeys).length > 0,
  };
}
