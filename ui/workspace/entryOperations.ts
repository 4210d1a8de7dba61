// Changing entries: create, duplicate, delete, rename, move, transfer between roots and
// import. Each runs in the tree turns of the roots it touches, writes pending saves of what
// it rewrites first, never replaces an entry it was not asked to change, and refreshes the
// listings it touched.
import { toast } from 'sonner';
import { editorStore } from '../editor/editorStore';
import { EntryExistsError, MoveNeedsCopyError, type FileNode, type RootFolderNode } from '../services/fileService';
import { fileServiceFor } from '../services/fileServices';
import { isCanvasFile, isSupportedFile } from '../services/supportedFiles';
import { formatMessage, messages } from '../shell/messages';
import { encryptText, MARKER_FILE_NAME } from './encryptedNote';
import { writeEncryptedFiles } from './encryptionRecords';
import { countsAsEncryptedFolder, coveringFolder } from './encryptionQueries';
import { isReservedName } from './folderMarkers';
import { copyAcross } from './entryTransfer';
import { sourceOfEntry } from './entrySources';
import type { FolderListing } from './folderListing';
import type { NoteSealing } from './noteSealing';
import { createUnderFreeName, isEntryExistsError } from './freeNames';
import { createIdentityCarry, knownDescendants } from './identityCarry';
import type { SaveSlice } from './savePipeline';
import { TreeTurnTimeoutError } from './serialQueue';
import { unstageWrite } from './stagedWrites';
import { entryOf, knownFilesBelow, nameOf, parentOf, rootById, rootIndex, rootOf } from './treeLookups';
import type { WorkspaceTurns } from './workspaceTurns';
import { EMPTY_CANVAS_TEXT, type ExternalFile, type StoreAccess, type WorkspaceState } from './workspaceState';

export interface EntryOperations {
  createFile(folderId: string, name: string): Promise<FileNode | null>;
  createFolder(folderId: string, name: string): Promise<FileNode | null>;
  duplicateFile(id: string): Promise<FileNode | null>;
  deleteFile(id: string): Promise<void>;
  renameFile(id: string, newName: string): Promise<FileNode | null>;
  moveFile(id: string, targetFolderId: string): Promise<boolean>;
  crossDirectoryTransfer(
    id: string,
    sourceRootId: string,
    targetFolderId: string,
    targetRootId: string,
    mode: 'move' | 'copy',
  ): Promise<void>;
  importExternalFiles(folderId: string, files: ExternalFile[]): Promise<void>;
}

type EntryView = WorkspaceState & Pick<SaveSlice, 'saveConflicts' | 'writePendingSavesFirst' | 'forgetRevision' | 'forgetFile'>;

export interface EntryDeps extends StoreAccess<EntryView> {
  listing: FolderListing;
  turns: WorkspaceTurns;
  sealing: Pick<NoteSealing, 'markEncrypted'>;
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));
const showError = (text: string) => toast.error(text);

/** A turn that never came is shown in its own words, not as the action's failure. */
const failureText = (error: unknown, describe: (message: string) => string) =>
  error instanceof TreeTurnTimeoutError ? error.message : describe(errorText(error));

export function createEntryOperations(deps: EntryDeps): EntryOperations {
  const { get, set, listing, turns } = deps;
  const { inTreeTurn, checkNotBusy } = turns;
  const identity = createIdentityCarry(deps);
  const serviceOf = (id: string) => fileServiceFor(sourceOfEntry(get(), id));

  /**
   * Refuses to bring an entry into an encrypted folder from outside it: everything in that
   * folder's tree is sealed with the folder's one password.
   */
  function refuseIntoEncryptedFolder(id: string, targetFolderId: string): void {
    const state = get();
    const target = coveringFolder(state, targetFolderId);
    if (target === null) return;
    const seen = new Set<string>();
    for (let p = parentOf(state, id); p !== null && !seen.has(p); p = parentOf(state, p)) {
      if (p === target) return;
      seen.add(p);
    }
    const encrypted = state.encryptedFiles.has(id) || state.encryptedFolders.has(id) || countsAsEncryptedFolder(state, id);
    throw new Error(encrypted ? messages.ENCRYPT_DND_INTO_ENCRYPTED : messages.ENCRYPT_PLAIN_INTO_ENCRYPTED);
  }

  /**
   * A new note inside an encrypted folder is encrypted from its first byte. Without the
   * folder's password there is no creating one; a first write that fails takes the
   * half-created file away again.
   */
  async function sealNewFile(node: FileNode, folder: string, password: string, epoch: number): Promise<void> {
    const initial = isCanvasFile(node.name) ? EMPTY_CANVAS_TEXT : '';
    deps.sealing.markEncrypted([node.id]);
    const service = await serviceOf(node.id);
    try {
      await service.writeFile(node.id, await encryptText(initial, password));
    } catch (error) {
      await service.deleteFile(node.id).catch((cleanup: unknown) => console.error('[fileSystemStore] could not remove a half-created file', cleanup));
      const encryptedFiles = new Set(get().encryptedFiles);
      encryptedFiles.delete(node.id);
      set({ encryptedFiles });
      writeEncryptedFiles(encryptedFiles);
      throw error;
    }
    if (get().lockEpoch !== epoch || get().folderSessionKeys[folder] !== password) return;
    set((s) => ({
      sessionKeys: { ...s.sessionKeys, [node.id]: password },
      fileContents: { ...s.fileContents, [node.id]: initial },
    }));
  }

  /**
   * How a new file in `folderId` is written: plain, or sealed with the password of the
   * encrypted folder it goes into. Refused, with a toast, while that folder is locked.
   */
  function newFileSealing(folderId: string): 'plain' | 'refused' | { folder: string; password: string } {
    const state = get();
    const folder = coveringFolder(state, folderId);
    if (folder === null) return 'plain';
    const password = state.folderSessionKeys[folder];
    if (password !== undefined) return { folder, password };
    const text = rootById(state, folder) ? messages.ENCRYPT_CREATE_IN_LOCKED_ROOT : messages.ENCRYPT_CREATE_IN_LOCKED;
    showError(formatMessage(text, { name: nameOf(state, folder) }));
    return 'refused';
  }

  /** What the store keeps of an entry and the files below it, after the entry left the disk. */
  async function forgetGone(ids: string[]): Promise<void> {
    // A service may hand the same id to a new entry at the same place: it must start plain.
    const sealed = ids.filter((id) => get().encryptedFiles.has(id) || id in get().sessionKeys);
    if (sealed.length > 0) {
      set((s) => {
        const encryptedFiles = new Set(s.encryptedFiles);
        const sessionKeys = { ...s.sessionKeys };
        for (const id of sealed) {
          encryptedFiles.delete(id);
          delete sessionKeys[id];
        }
        return { encryptedFiles, sessionKeys };
      });
      writeEncryptedFiles(get().encryptedFiles);
    }
    for (const gone of ids) {
      await unstageWrite(gone).catch((error: unknown) =>
        console.warn('[fileSystemStore] could not drop a staged write', error),
      );
      editorStore.getState().closeFile(gone);
      get().forgetFile(gone);
    }
  }

  /**
   * Lists, once their parents are listed again, the folders that were shown open and came
   * back from a rename or move under new ids.
   */
  async function listRenewedFolders(folders: string[]): Promise<void> {
    for (const folder of folders) {
      await listing.listFolder(folder).catch((error: unknown) =>
        console.warn('[fileSystemStore] could not list a moved folder', error),
      );
    }
  }

  /** The move itself, inside the turns of the entry's and the target's roots. The service refuses a clash. */
  async function moveInTurn(id: string, targetFolderId: string, formerParent: string | null): Promise<void> {
    await listing.ensureListed(targetFolderId);
    await get().writePendingSavesFirst(id);
    const below = knownDescendants(get(), id);
    const service = await serviceOf(id);
    const moved = await service.moveFile(id, targetFolderId);
    const renewed = await identity.carryOverIdentity(id, moved, below, service);
    if (formerParent) await listing.refreshFolder(formerParent);
    await listing.refreshFolder(targetFolderId);
    await listRenewedFolders(renewed);
  }

  /**
   * A move, or where the service cannot move the entry in one step (the target lies on
   * another drive) a copy that deletes the source once it is whole. Inside one root a
   * clash is refused either way.
   */
  async function moveOrCopyInTurn(id: string, targetFolderId: string, formerParent: string | null): Promise<void> {
    try {
      await moveInTurn(id, targetFolderId, formerParent);
    } catch (error) {
      if (!(error instanceof MoveNeedsCopyError)) throw error;
      const sourceRoot = rootOf(get(), id);
      const targetRoot = rootOf(get(), targetFolderId);
      if (!sourceRoot || !targetRoot) throw error;
      let present: FileNode[] | undefined;
      if (sourceRoot.id === targetRoot.id) {
        const name = nameOf(get(), id);
        present = await listing.listFolder(targetFolderId);
        if (present.some((n) => n.name.toLowerCase() === name.toLowerCase())) throw new EntryExistsError(name);
      }
      await transferInTurn(id, sourceRoot, targetFolderId, targetRoot, 'move', present);
    }
  }

  /**
   * A copy through the two services, in both roots' turns, under a free name in the
   * target; "move" deletes the source only once the whole copy is there. `present` is the
   * target's listing where the caller has just taken it in this turn.
   */
  async function transferInTurn(
    id: string,
    sourceRoot: RootFolderNode,
    targetFolderId: string,
    targetRoot: RootFolderNode,
    mode: 'move' | 'copy',
    present?: FileNode[],
  ): Promise<void> {
    // Listed afresh: the free name has to be free on the target now, not at the last listing.
    const taken = (present ?? (await listing.listFolder(targetFolderId))).map((n) => n.name);
    await get().writePendingSavesFirst(id);
    const node = entryOf(get(), id);
    if (!node) throw new Error(`File not found: ${id}`);
    const from = await fileServiceFor(sourceRoot.source);
    const to = await fileServiceFor(targetRoot.source);
    await copyAcross({ from, to, targetSource: targetRoot.source }, node, targetFolderId, taken);
    const formerParent = parentOf(get(), id);
    if (mode === 'move') {
      const below = knownFilesBelow(get(), id).map((n) => n.id);
      await from.deleteFile(id);
      await forgetGone([id, ...below]);
    }
    if (formerParent) await listing.refreshFolder(formerParent);
    await listing.refreshFolder(targetFolderId);
  }

  /** A move between two roots of one kind: a clash in the other root takes a copy under a free name. */
  async function moveBetweenRoots(
    id: string,
    sourceRoot: RootFolderNode,
    targetFolderId: string,
    targetRoot: RootFolderNode,
    formerParent: string | null,
  ): Promise<void> {
    // Inside one root a clash is refused, as any move is.
    if (sourceRoot.id === targetRoot.id) return moveOrCopyInTurn(id, targetFolderId, formerParent);
    const name = nameOf(get(), id).toLowerCase();
    const present = await listing.listFolder(targetFolderId);
    if (present.some((n) => n.name.toLowerCase() === name)) {
      return transferInTurn(id, sourceRoot, targetFolderId, targetRoot, 'move', present);
    }
    try {
      await moveOrCopyInTurn(id, targetFolderId, formerParent);
    } catch (error) {
      // An entry of that name the listing does not show: nothing moved, so copy instead.
      if (!isEntryExistsError(error)) throw error;
      await transferInTurn(id, sourceRoot, targetFolderId, targetRoot, 'move');
    }
  }

  return {
    async createFile(folderId, name) {
      if (isReservedName(name)) {
        showError(formatMessage(messages.ENCRYPT_RESERVED_NAME, { name: MARKER_FILE_NAME }));
        return null;
      }
      const epoch = get().lockEpoch;
      try {
        return await inTreeTurn([folderId], async () => {
          const sealing = newFileSealing(folderId);
          if (sealing === 'refused') return null;
          let known: FileNode[];
          try {
            // Listed afresh, also a root, so that a note another program put there since
            // the last listing is not even asked for.
            known = await listing.listFolder(folderId);
          } catch (error) {
            showError(formatMessage(messages.CREATE_FILE_FAILED, { name, message: errorText(error) }));
            return null;
          }
          try {
            const service = await serviceOf(folderId);
            const taken = known.map((n) => n.name);
            const node = await createUnderFreeName(name, taken, (free) => service.createFile(folderId, free));
            get().forgetRevision(node.id);
            if (sealing !== 'plain') await sealNewFile(node, sealing.folder, sealing.password, epoch);
            else if (isCanvasFile(node.name)) await service.writeFile(node.id, EMPTY_CANVAS_TEXT);
            await listing.refreshAfterCreate(folderId);
            return node;
          } catch (error) {
            showError(formatMessage(messages.CREATE_FILE_FAILED, { name, message: errorText(error) }));
            return null;
          }
        });
      } catch (error) {
        showError(errorText(error));
        return null;
      }
    },

    async createFolder(folderId, name) {
      try {
        checkNotBusy([folderId]);
      } catch (error) {
        showError(errorText(error));
        return null;
      }
      try {
        return await inTreeTurn([folderId], async () => {
          const taken = (await listing.ensureListed(folderId)).map((n) => n.name);
          const service = await serviceOf(folderId);
          const node = await createUnderFreeName(name, taken, (free) => service.createFolder(folderId, free));
          await listing.refreshAfterCreate(folderId);
          return node;
        });
      } catch (error) {
        if (error instanceof TreeTurnTimeoutError) showError(error.message);
        return null;
      }
    },

    async duplicateFile(id) {
      const name = nameOf(get(), id);
      try {
        return await inTreeTurn([id], async () => {
          await get().writePendingSavesFirst(id);
          const service = await serviceOf(id);
          const copy = await service.duplicateFile(id);
          // The copy holds the same encrypted text.
          if (get().encryptedFiles.has(id)) deps.sealing.markEncrypted([copy.id]);
          const folder = copy.parentId ?? parentOf(get(), id);
          if (folder) await listing.refreshAfterCreate(folder);
          return copy;
        });
      } catch (error) {
        console.error('[fileSystemStore] duplicate failed:', error);
        showError(failureText(error, (message) => formatMessage(messages.DUPLICATE_FAILED, { name, message })));
        return null;
      }
    },

    async deleteFile(id) {
      try {
        await inTreeTurn([id], async () => {
          await get().writePendingSavesFirst(id, true);
          const parent = parentOf(get(), id);
          const below = knownFilesBelow(get(), id).map((n) => n.id);
          const service = await serviceOf(id);
          await service.deleteFile(id);
          await forgetGone([id, ...below]);
          if (parent) await listing.refreshFolder(parent);
        });
      } catch (error) {
        showError(errorText(error));
      }
    },

    async renameFile(id, newName) {
      const currentName = entryOf(get(), id)?.name ?? newName;
      if (isReservedName(newName)) {
        const refusal = formatMessage(messages.ENCRYPT_RESERVED_NAME, { name: MARKER_FILE_NAME });
        showError(formatMessage(messages.RENAME_FAILED, { name: currentName, message: refusal }));
        return null;
      }
      // Where the old id was listed: a root's first level and, for a folder opened as a root
      // of its own as well, inside another root's tree.
      const state = get();
      const listedIn = [
        rootIndex(state.directories).get(id),
        Object.keys(state.folderChildren).find((folder) => state.folderChildren[folder].some((n) => n.id === id)),
      ].filter((folder): folder is string => folder !== undefined);
      let result: FileNode;
      let renewed: string[];
      try {
        [result, renewed] = await inTreeTurn([id], async () => {
          await get().writePendingSavesFirst(id);
          const below = knownDescendants(get(), id);
          const service = await serviceOf(id);
          // The service refuses a name another entry holds; nothing changes then.
          const renamed = await service.renameFile(id, newName);
          return [renamed, await identity.carryOverIdentity(id, renamed, below, service)] as const;
        });
      } catch (error) {
        console.error('[fileSystemStore] rename failed:', error);
        showError(failureText(error, (message) => formatMessage(messages.RENAME_FAILED, { name: currentName, message })));
        return null;
      }
      try {
        for (const folder of result.parentId !== undefined ? [result.parentId] : [...new Set(listedIn)]) {
          await listing.refreshFolder(folder);
        }
        await listRenewedFolders(renewed);
      } catch (error) {
        console.error('[fileSystemStore] refresh after rename failed:', error);
        showError(formatMessage(messages.RENAME_REFRESH_FAILED, { name: result.name, message: errorText(error) }));
      }
      return result;
    },

    async moveFile(id, targetFolderId) {
      const formerParent = parentOf(get(), id);
      if (formerParent === targetFolderId) return false;
      refuseIntoEncryptedFolder(id, targetFolderId);
      await inTreeTurn([id, targetFolderId], async () => {
        refuseIntoEncryptedFolder(id, targetFolderId);
        await moveOrCopyInTurn(id, targetFolderId, formerParent);
      });
      return true;
    },

    async crossDirectoryTransfer(id, sourceRootId, targetFolderId, targetRootId, mode) {
      const sourceRoot = rootById(get(), sourceRootId);
      const targetRoot = rootById(get(), targetRootId);
      if (!sourceRoot || !targetRoot) throw new Error('Directory not found');
      refuseIntoEncryptedFolder(id, targetFolderId);
      if (sourceRoot.source === targetRoot.source && mode === 'move') {
        const formerParent = parentOf(get(), id);
        if (formerParent === targetFolderId) return;
        set({ transferring: { targetDirId: targetRootId } });
        try {
          await inTreeTurn([id, targetFolderId], () => moveBetweenRoots(id, sourceRoot, targetFolderId, targetRoot, formerParent));
        } finally {
          set({ transferring: null });
        }
        return;
      }
      await inTreeTurn([sourceRootId, targetRootId], async () => {
        set({ transferring: { targetDirId: targetRootId } });
        try {
          await transferInTurn(id, sourceRoot, targetFolderId, targetRoot, mode);
        } finally {
          set({ transferring: null });
        }
      });
    },

    async importExternalFiles(folderId, files) {
      const notes = files.filter((f) => isSupportedFile(f.name));
      if (notes.length === 0) return;
      const reserved = notes.find((f) => isReservedName(f.name));
      if (reserved) {
        showError(formatMessage(messages.ENCRYPT_RESERVED_NAME, { name: MARKER_FILE_NAME }));
        return;
      }
      // Plain text from outside never lands among a folder's sealed notes.
      if (coveringFolder(get(), folderId) !== null) {
        showError(messages.ENCRYPT_PLAIN_INTO_ENCRYPTED);
        return;
      }
      try {
        await inTreeTurn([folderId], async () => {
          // Listed afresh: a note another program put there since the last listing counts.
          const taken = (await listing.listFolder(folderId)).map((n) => n.name);
          const service = await serviceOf(folderId);
          for (const file of notes) {
            // Same-named entries are never replaced: the import gets the next free name.
            const node = await createUnderFreeName(file.name, taken, (free) => service.createFile(folderId, free));
            await service.writeFile(node.id, file.text);
          }
          await listing.refreshFolder(folderId);
        });
      } catch (error) {
        showError(errorText(error));
      }
    },
  };
}
