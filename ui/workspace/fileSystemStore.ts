// The workspace: which folders are open, their trees as far as they have been listed,
// where every entry lives and what text each loaded note holds. The store is composed of
// its parts: opening folders (./sessionRestore), listing them (./folderListing), changing
// entries (./entryOperations), saving (./savePipeline), locking notes (./fileLocking,
// with ./noteSealing for opening and saving encrypted notes) and whole folders
// (./folderLocking, with ./folderMarkerFiles); reading notes lives here.
import { toast } from 'sonner';
import { create } from 'zustand';
import type { FileService, RootFolderNode, SourceKind } from '../services/fileService';
import { fileServiceFor } from '../services/fileServices';
import { messages } from '../shell/messages';
import { readEncryptedFiles, readEncryptedFolders, readFolderMarkers } from './encryptionRecords';
import * as queries from './encryptionQueries';
import { ENCRYPTED_SENTINEL } from './encryptionQueries';
import { createFileLocking, type FileLockingActions } from './fileLocking';
import { createFolderLocking, type FolderLockingActions } from './folderLocking';
import { createFolderMarkerFiles } from './folderMarkerFiles';
import { createMarkerDiscovery } from './folderMarkers';
import { createLockingSteps } from './lockingSteps';
import { createNoteSealing } from './noteSealing';
import { createEntryOperations, type EntryOperations } from './entryOperations';
import { sourceOfEntry } from './entrySources';
import { createFolderListing } from './folderListing';
import { createSaveSlice, editsOfNoteSettled, type SaveSlice } from './savePipeline';
import { createSessionActions, type SessionActions } from './sessionRestore';
import { createLooseFileRouting, isLooseFileId, type LooseFileRouting } from './looseFileRouting';
import { entryOf, nameOf, parentIndex, parentOf, rootIndex, rootOf } from './treeLookups';
import type { StoreAccess, WorkspaceState } from './workspaceState';
import { createWorkspaceTurns } from './workspaceTurns';

export { entryOf, nameOf, parentIndex, parentOf, rootIndex, rootOf };
export { ENCRYPTED_SENTINEL };
/** The sentinel under the name the editor knows it by. */
export const ENCRYPTED_PLACEHOLDER = ENCRYPTED_SENTINEL;
export { EMPTY_CANVAS_TEXT, type ExternalFile, type WorkspaceState } from './workspaceState';

/** Encryption queries over the store's current state. */
export interface LockingQueries {
  isFileEncrypted(id: string): boolean;
  isFileUnlocked(id: string): boolean;
  isFolderEncrypted(id: string): boolean;
  isFolderUnlocked(id: string): boolean;
  hasEncryptedChildren(folderId: string): boolean;
  /** The nearest encrypted folder above the entry, or null. */
  getEncryptedFolderForFile(id: string): string | null;
}

export interface WorkspaceActions
  extends SessionActions,
    EntryOperations,
    FileLockingActions,
    FolderLockingActions,
    LockingQueries,
    Pick<LooseFileRouting, 'moveLooseFileToDirectory'> {
  refreshDirectory(rootId: string): Promise<void>;
  expandFolder(folderId: string): Promise<void>;
  collapseFolder(folderId: string): void;
  toggleFolder(folderId: string): Promise<void>;
  openFile(id: string): Promise<string>;
  findRootDirectory(id: string): RootFolderNode | null;
}

export type FileSystemStore = WorkspaceState & WorkspaceActions & SaveSlice;

export function resolveSourceForEntry(id: string): SourceKind {
  return sourceOfEntry(useFileSystemStore.getState(), id);
}

export function resolveServiceForEntry(id: string): Promise<FileService> {
  return fileServiceFor(resolveSourceForEntry(id));
}

const turns = createWorkspaceTurns(() => useFileSystemStore.getState());

/** Runs `work` in the turns of the roots of `ids`, after the busy-folder check. */
export function inTreeTurn<T>(ids: string[], work: () => Promise<T>): Promise<T> {
  return turns.inTreeTurn(ids, work);
}

export const useFileSystemStore = create<FileSystemStore>()((set, get) => {
  const access: StoreAccess<FileSystemStore> = { get, set };
  const markers = createMarkerDiscovery(access);
  const listing = createFolderListing({ ...access, markers });
  const sealing = createNoteSealing(access);
  const steps = createLockingSteps(access);

  /** A note's text as opening it gives it: cached, the held version of a conflict, or read. */
  async function readNote(id: string): Promise<string> {
    if (isLooseFileId(id)) return looseFiles.readLooseNote(id);
    const cached = get().fileContents[id];
    if (cached !== undefined && cached !== ENCRYPTED_SENTINEL) {
      get().dropDiscardedConflict(id);
      return cached;
    }
    const epoch = get().lockEpoch;
    await get().loadSaveConflictsOnce();
    const service = await resolveServiceForEntry(id);
    try {
      // The revision is read before the text, so a change in between shows as a conflict.
      const revision = await service.getRevision(id);
      if (revision) get().recordRevision(id, revision);
    } catch {
      // No revision only means no conflict check for this file.
    }
    const held = get().heldVersion(id);
    let text: string;
    if (held !== undefined) {
      text = held;
    } else {
      try {
        text = await service.readFile(id);
      } catch (error) {
        get().markReloadFailed(id);
        throw error;
      }
    }
    get().dropDiscardedConflict(id);
    // An encrypted note is shown only through a session password, else it stays locked.
    const content = await sealing.openedContent(id, text, epoch);
    set((s) => ({ fileContents: { ...s.fileContents, [id]: content } }));
    return content;
  }

  const saving = createSaveSlice({ ...access, readForEdit: readNote, sealing });
  const entries = createEntryOperations({ ...access, listing, turns, sealing });
  // Quick files take their own way for saving and renaming; every other id goes on as before.
  const looseFiles = createLooseFileRouting({ ...access, saveNote: saving.saveFile, renameNote: entries.renameFile });

  return {
    directories: [],
    folderChildren: {},
    expandedFolders: new Set<string>(),
    fileContents: {},
    isLoading: false,
    transferring: null,
    busyFolders: {},
    lockEpoch: 0,
    encryptedFiles: readEncryptedFiles(),
    sessionKeys: {},
    encryptedFolders: readEncryptedFolders(),
    folderSessionKeys: {},
    folderMarkers: readFolderMarkers(),
    markerVersions: {},
    emptyFolderUnlockTries: {},

    ...saving,
    ...createSessionActions({ ...access, markers }),
    ...entries,
    ...createFileLocking({ ...access, turns, steps, sealing }),
    ...createFolderLocking({ ...access, turns, steps, sealing, listing, markerFiles: createFolderMarkerFiles(access) }),
    saveFile: looseFiles.saveFile,
    renameFile: looseFiles.renameFile,
    moveLooseFileToDirectory: looseFiles.moveLooseFileToDirectory,

    isFileEncrypted: (id) => queries.isFileEncrypted(get(), id),
    isFileUnlocked: (id) => queries.isFileUnlocked(get(), id),
    isFolderEncrypted: (id) => queries.isFolderEncrypted(get(), id),
    isFolderUnlocked: (id) => queries.isFolderUnlocked(get(), id),
    hasEncryptedChildren: (folderId) => queries.hasEncryptedChildren(get(), folderId),
    getEncryptedFolderForFile: (id) => queries.getEncryptedFolderForFile(get(), id),

    async refreshDirectory(rootId) {
      await listing.listFolder(rootId);
    },

    async expandFolder(folderId) {
      try {
        await listing.expandOrThrow(folderId);
      } catch (error) {
        console.error(`Could not list folder ${folderId}`, error);
        toast.error(messages.ERR_FOLDER_EXPAND_FAILED);
      }
    },

    collapseFolder(folderId) {
      set((s) => {
        const expandedFolders = new Set(s.expandedFolders);
        expandedFolders.delete(folderId);
        return { expandedFolders };
      });
    },

    async toggleFolder(folderId) {
      if (get().expandedFolders.has(folderId)) get().collapseFolder(folderId);
      else await get().expandFolder(folderId);
    },

    async openFile(id) {
      // An edit of the note that is still being written would otherwise hand out the text
      // from before it, and an editor showing that would write the edit away again.
      await editsOfNoteSettled(id);
      return readNote(id);
    },

    findRootDirectory(id) {
      return rootOf(get(), id);
    },
  };
});
