// The workspace: which folders are open, their trees as far as they have been listed,
// where every entry lives and what text each loaded note holds. Every change of entries
// runs in its root's tree turn, waits for pending saves of what it rewrites, and
// refreshes the listings it touched. Saving lives in ./savePipeline.
import { toast } from 'sonner';
import { create } from 'zustand';
import { editorStore } from '../editor/editorStore';
import {
  isSupportedFile,
  isCanvasFile,
} from '../services/supportedFiles';
import {
  uniqueName,
  type FileNode,
  type FileService,
  type RootFolderNode,
  type SourceKind,
} from '../services/fileService';
import { cloudSessionFor, fileServiceFor, localFileService } from '../services/fileServices';
import { formatMessage, messages } from '../shell/messages';
import {
  ENCRYPTED_PLACEHOLDER,
  isEncryptedNoteText,
  isReservedName,
  FOLDER_MARKER_NAME,
  withoutFolderMarker,
} from './encryptionSeam';
import { rememberCloudSource, rememberTransferSource, sourceOfEntry } from './entrySources';
import { isOpenInEditor } from './openEditors';
import {
  forgetOpenDir,
  readOpenDirs,
  recordOpenDir,
} from './persistedMaps';
import { createSaveSlice, saveQueues, type SaveSlice } from './savePipeline';
import { moveStagedWrite, unstageWrite } from './stagedWrites';
import { createTreeTurns, TreeTurnTimeoutError } from './serialQueue';
import {
  childrenOf,
  entryOf,
  knownFilesBelow,
  nameOf,
  parentIndex,
  parentOf,
  rootById,
  rootIndex,
  rootOf,
} from './treeLookups';

export { entryOf, nameOf, parentIndex, parentOf, rootIndex, rootOf };

export { ENCRYPTED_PLACEHOLDER };

type CloudSource = Exclude<SourceKind, 'local'>;

export const EMPTY_CANVAS_TEXT = '{"nodes":[],"edges":[]}';

export interface ExternalFile {
  name: string;
  text: string;
}

export interface WorkspaceState {
  directories: RootFolderNode[];
  folderChildren: Record<string, FileNode[]>;
  expandedFolders: ReadonlySet<string>;
  fileContents: Record<string, string>;
  isLoading: boolean;
  transferring: { targetDirId: string } | null;
  /** Folder id → name of folders with a running encryption operation. */
  busyFolders: Record<string, string>;
  /** Bumped by lock-all; a save that straddles it caches the locked placeholder. */
  lockEpoch: number;
}

export interface WorkspaceActions {
  restoreSession(): Promise<void>;
  addDirectory(): Promise<void>;
  addDriveDirectory(folderId: string, name: string): Promise<void>;
  addOneDriveDirectory(folderId: string, name: string): Promise<void>;
  removeDirectory(rootId: string): void;
  refreshDirectory(rootId: string): Promise<void>;
  expandFolder(folderId: string): Promise<void>;
  collapseFolder(folderId: string): void;
  toggleFolder(folderId: string): Promise<void>;
  openFile(id: string): Promise<string>;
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
  findRootDirectory(id: string): RootFolderNode | null;
}

export type FileSystemStore = WorkspaceState & WorkspaceActions & SaveSlice;

export function resolveSourceForEntry(id: string): SourceKind {
  return sourceOfEntry(useFileSystemStore.getState(), id);
}

export function resolveServiceForEntry(id: string): Promise<FileService> {
  return fileServiceFor(resolveSourceForEntry(id));
}

/** A folder's children through its service, without the encrypted-folder marker. */
export async function listChildren(service: FileService, folderId: string): Promise<FileNode[]> {
  return withoutFolderMarker(await service.listDirectory(folderId));
}

// --- tree turns -------------------------------------------------------------------------

const turns = createTreeTurns();

const rootsOf = (ids: string[]) => ids.map((id) => rootOf(useFileSystemStore.getState(), id)?.id ?? null);

/** Fails with ENCRYPT_FOLDER_BUSY while an encryption operation runs in a root of `ids`. */
function checkNotBusy(ids: string[]): void {
  const state = useFileSystemStore.getState();
  const roots = rootsOf(ids);
  for (const [busyId, busyName] of Object.entries(state.busyFolders)) {
    const busyRoot = rootOf(state, busyId)?.id ?? busyId;
    if (roots.some((root) => root === null || root === busyRoot)) {
      throw new Error(formatMessage(messages.ENCRYPT_FOLDER_BUSY, { name: busyName }));
    }
  }
}

/** Runs `work` in the turns of the roots of `ids`, after the busy-folder check. */
export async function inTreeTurn<T>(ids: string[], work: () => Promise<T>): Promise<T> {
  checkNotBusy(ids);
  return turns.inTreeTurn(rootsOf(ids), work);
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));
const showError = (text: string) => toast.error(text);

/** A turn that never came is shown in its own words, not as the action's failure. */
const failureText = (error: unknown, describe: (message: string) => string) =>
  error instanceof TreeTurnTimeoutError ? error.message : describe(errorText(error));

// --- the store ----------------------------------------------------------------------------

export const useFileSystemStore = create<FileSystemStore>()((set, get, api) => {
  /** Lists a folder and puts the result in the tree. */
  async function listFolder(folderId: string): Promise<FileNode[]> {
    const source = resolveSourceForEntry(folderId);
    const nodes = await listChildren(await fileServiceFor(source), folderId);
    set((s) =>
      rootById(s, folderId)
        ? { directories: s.directories.map((d) => (d.id === folderId ? { ...d, children: nodes } : d)) }
        : { folderChildren: { ...s.folderChildren, [folderId]: nodes } },
    );
    if (source === 'local') dropStaleContents(nodes);
    return nodes;
  }

  // Files changed by other programs are read afresh on the next open, unless an editor
  // holds them or a save of them is on its way.
  function dropStaleContents(nodes: FileNode[]): void {
    const statuses = editorStore.getState().fileStatus;
    const stale = nodes.filter(
      (n) =>
        n.type === 'file' &&
        n.id in get().fileContents &&
        !isOpenInEditor(n.id) &&
        !saveQueues.pending(n.id) &&
        (statuses[n.id]?.saveStatus ?? 'saved') === 'saved',
    );
    if (stale.length === 0) return;
    set((s) => {
      const fileContents = { ...s.fileContents };
      for (const n of stale) delete fileContents[n.id];
      return { fileContents };
    });
  }

  /** The folder's children, listing it first if it never was. */
  async function ensureListed(folderId: string): Promise<FileNode[]> {
    return childrenOf(get(), folderId) ?? listFolder(folderId);
  }

  /** After a change: a root is listed again, another folder expanded (which lists it). */
  async function refreshFolder(folderId: string): Promise<void> {
    if (rootById(get(), folderId)) await listFolder(folderId);
    else await expandOrThrow(folderId);
  }

  /** A new entry is made either way; a listing that fails to follow only costs a warning. */
  async function refreshAfterCreate(folderId: string): Promise<void> {
    try {
      await refreshFolder(folderId);
    } catch (error) {
      console.warn('[fileSystemStore] created, but could not refresh the folder', error);
    }
  }

  async function expandOrThrow(folderId: string): Promise<void> {
    await listFolder(folderId);
    set((s) => ({ expandedFolders: new Set(s.expandedFolders).add(folderId) }));
  }

  /** `record`: false when the root comes from its own record, which keeps its place. */
  function addRoot(root: RootFolderNode, record = true): void {
    set((s) => ({
      directories: [...s.directories.filter((d) => d.id !== root.id), { ...root, children: withoutFolderMarker(root.children) }],
      expandedFolders: new Set(s.expandedFolders).add(root.id),
    }));
    // Re-recording a restored root would move it behind records that failed to reopen
    // this run, and the order of the folders would change at the next start.
    if (record) recordOpenDir({ id: root.id, name: root.name, source: root.source });
  }

  /** Moves everything the store keeps under a file's old id to the id a service handed out. */
  async function carryOverIdentity(oldId: string, node: FileNode): Promise<void> {
    if (node.id === oldId) {
      editorStore.getState().updateFileName(oldId, node.name);
      return;
    }
    try {
      await moveStagedWrite(oldId, node.id, node.name);
    } catch (error) {
      console.warn('Could not move pending write to the renamed file', error);
    }
    set((s) => {
      const fileContents = { ...s.fileContents };
      if (oldId in fileContents) {
        fileContents[node.id] = fileContents[oldId];
        delete fileContents[oldId];
      }
      const saveConflicts = { ...s.saveConflicts };
      const conflict = saveConflicts[oldId];
      if (conflict) {
        saveConflicts[node.id] = { ...conflict, fileId: node.id, fileName: node.name };
        delete saveConflicts[oldId];
      }
      return { fileContents, saveConflicts };
    });
    get().forgetRevision(oldId);
    get().forgetRevision(node.id);
    editorStore.getState().updateFileIdentity(oldId, node.id, node.name);
  }

  /**
   * Copies an entry, depth first, from one service into a folder of another, and returns
   * the name it got there.
   */
  async function copyAcross(
    from: FileService,
    node: FileNode,
    to: FileService,
    targetFolderId: string,
    targetSource: SourceKind,
    taken: string[],
  ): Promise<string> {
    // Never replace what is already there: a clash gets the next free name.
    const name = uniqueName(node.name, taken);
    if (node.type === 'file') {
      const text = await from.readFile(node.id);
      const created = await to.createFile(targetFolderId, name);
      rememberTransferSource(created.id, targetSource);
      await to.writeFile(created.id, text);
      return created.name;
    }
    const folder = await to.createFolder(targetFolderId, name);
    rememberTransferSource(folder.id, targetSource);
    const children = await from.listDirectory(node.id);
    // The names given, not the names asked for: "A.md" and "a.md" from a case-sensitive
    // source end up as "A.md" and "a (1).md", and a later "a (1).md" must not land on it.
    const names: string[] = [];
    for (const child of children) names.push(await copyAcross(from, child, to, folder.id, targetSource, names));
    return folder.name;
  }

  /** What the store keeps of an entry and the files below it, after the entry left the disk. */
  async function forgetGone(ids: string[]): Promise<void> {
    for (const gone of ids) {
      await unstageWrite(gone).catch((error: unknown) =>
        console.warn('[fileSystemStore] could not drop a staged write', error),
      );
      editorStore.getState().closeFile(gone);
      get().forgetFile(gone);
    }
  }

  /** The move itself, inside the turns of the entry's and the target's roots. */
  async function moveInTurn(id: string, targetFolderId: string, formerParent: string | null): Promise<void> {
    await ensureListed(targetFolderId);
    await get().writePendingSavesFirst(id);
    const service = await resolveServiceForEntry(id);
    const moved = await service.moveFile(id, targetFolderId);
    await carryOverIdentity(id, moved);
    if (formerParent) await refreshFolder(formerParent);
    await refreshFolder(targetFolderId);
  }

  /** A copy through the two services, in both roots' turns; "move" then deletes the source. */
  async function transferInTurn(
    id: string,
    sourceRoot: RootFolderNode,
    targetFolderId: string,
    targetRoot: RootFolderNode,
    mode: 'move' | 'copy',
  ): Promise<void> {
    // Listed afresh: the free name has to be free on the target now, not at the last listing.
    const taken = (await listFolder(targetFolderId)).map((n) => n.name);
    await get().writePendingSavesFirst(id);
    const node = entryOf(get(), id);
    if (!node) throw new Error(`File not found: ${id}`);
    const from = await fileServiceFor(sourceRoot.source);
    const to = await fileServiceFor(targetRoot.source);
    await copyAcross(from, node, to, targetFolderId, targetRoot.source, taken);
    const formerParent = parentOf(get(), id);
    if (mode === 'move') {
      const below = knownFilesBelow(get(), id).map((n) => n.id);
      await from.deleteFile(id);
      await forgetGone([id, ...below]);
    }
    if (formerParent) await refreshFolder(formerParent);
    await refreshFolder(targetFolderId);
  }

  async function addCloudDirectory(source: CloudSource, folderId: string, name: string): Promise<void> {
    if (rootById(get(), folderId)) {
      showError(formatMessage(messages.FILE_TREE_ALREADY_CONNECTED, { name }));
      return;
    }
    const service = await fileServiceFor(source);
    if (!service.addDirectoryById) throw new Error(`${source} cannot open folders by id`);
    const root = await service.addDirectoryById(folderId, name);
    rememberCloudSource(root.id, source);
    addRoot(root);
  }

  return {
    directories: [],
    folderChildren: {},
    expandedFolders: new Set<string>(),
    fileContents: {},
    isLoading: false,
    transferring: null,
    busyFolders: {},
    lockEpoch: 0,

    ...createSaveSlice(set, get, api),

    async restoreSession() {
      const open = new Set(get().directories.map((d) => d.id));
      const records = readOpenDirs().filter((r) => !open.has(r.id));
      if (records.length === 0) return;
      set({ isLoading: true });
      const reconnect: Record<CloudSource, string[]> = { 'google-drive': [], onedrive: [] };
      try {
        for (const record of records) {
          try {
            if (record.source === 'local') {
              const root = await localFileService().restoreDirectory?.(record.id);
              if (root) addRoot(root, false);
              continue;
            }
            const session = cloudSessionFor(record.source);
            const signedIn = session !== undefined && (session.isSignedIn() || (await session.trySilentSignIn()));
            if (!signedIn) {
              reconnect[record.source].push(record.name);
              continue;
            }
            const service = await fileServiceFor(record.source);
            const root = await service.addDirectoryById?.(record.id, record.name);
            if (root) addRoot(root, false);
          } catch {
            // A folder that cannot be reopened stays recorded and is tried again next run.
          }
        }
      } finally {
        set({ isLoading: false });
      }
      const toasts = [
        ['google-drive', 'reconnect-google-drive', messages.RECONNECT_DRIVE],
        ['onedrive', 'reconnect-onedrive', messages.RECONNECT_ONEDRIVE],
      ] as const;
      for (const [source, id, text] of toasts) {
        const names = reconnect[source];
        if (names.length === 0) continue;
        toast.info(formatMessage(text, { names: names.map((n) => `"${n}"`).join(', ') }), {
          id,
          duration: Infinity,
          action: {
            label: messages.SYNC_RECONNECT,
            onClick: async () => {
              try {
                const session = cloudSessionFor(source);
                if (!session) throw new Error(`No service is available for ${source} in this version`);
                await session.signIn();
                await get().restoreSession();
              } catch (error) {
                console.error('[restoreSession] reconnect failed:', error);
                showError(messages.RECONNECT_FAILED);
              }
            },
          },
        });
      }
    },

    async addDirectory() {
      let root: RootFolderNode;
      try {
        root = await localFileService().addDirectory();
      } catch (error) {
        if (error instanceof Error && error.name === 'AbortError') return;
        throw error;
      }
      const names = (nodes: FileNode[]) => JSON.stringify(nodes.map((n) => n.name).sort());
      const children = names(withoutFolderMarker(root.children));
      // Every open root of that name counts, not only the first: two same-named folders
      // may already be open, and the new one may repeat either of them.
      const twins = get().directories.filter((d) => d.source === 'local' && d.name === root.name && names(d.children) === children);
      if (twins.length > 0) {
        if (twins[0].children.length > 0) {
          showError(formatMessage(messages.FILE_TREE_ALREADY_CONNECTED, { name: root.name }));
          return;
        }
        const question = `A directory named "${root.name}" is already added (both are empty). Are you sure you want to add another one?`;
        if (!(await Promise.resolve(globalThis.confirm?.(question) ?? false))) return;
      }
      addRoot(root);
    },

    async addDriveDirectory(folderId, name) {
      await addCloudDirectory('google-drive', folderId, name);
    },

    async addOneDriveDirectory(folderId, name) {
      await addCloudDirectory('onedrive', folderId, name);
    },

    removeDirectory(rootId) {
      set((s) => ({ directories: s.directories.filter((d) => d.id !== rootId) }));
      // Not awaited, but a host that refuses must not become an unhandled rejection.
      localFileService()
        .forgetDirectory?.(rootId)
        .catch((error: unknown) => console.warn('[fileSystemStore] could not forget the folder', error));
      forgetOpenDir(rootId);
    },

    async refreshDirectory(rootId) {
      await listFolder(rootId);
    },

    async expandFolder(folderId) {
      try {
        await expandOrThrow(folderId);
      } catch (error) {
        console.error(`Could not list folder ${folderId}`, error);
        showError(messages.ERR_FOLDER_EXPAND_FAILED);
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
      const cached = get().fileContents[id];
      if (cached !== undefined && cached !== ENCRYPTED_PLACEHOLDER) {
        get().dropDiscardedConflict(id);
        return cached;
      }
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
      // Locked notes have no content here until they can be unlocked.
      const content = isEncryptedNoteText(text) ? ENCRYPTED_PLACEHOLDER : text;
      set((s) => ({ fileContents: { ...s.fileContents, [id]: content } }));
      return content;
    },

    async createFile(folderId, name) {
      if (isReservedName(name)) {
        showError(formatMessage(messages.ENCRYPT_RESERVED_NAME, { name: FOLDER_MARKER_NAME }));
        return null;
      }
      try {
        return await inTreeTurn([folderId], async () => {
          let known: FileNode[];
          try {
            // Listed afresh, also a root: services create by replacing, so a note another
            // program put there since the last listing would be emptied under the same name.
            known = await listFolder(folderId);
          } catch (error) {
            showError(formatMessage(messages.CREATE_FILE_FAILED, { name, message: errorText(error) }));
            return null;
          }
          try {
            const service = await resolveServiceForEntry(folderId);
            const node = await service.createFile(folderId, uniqueName(name, known.map((n) => n.name)));
            get().forgetRevision(node.id);
            if (isCanvasFile(node.name)) await service.writeFile(node.id, EMPTY_CANVAS_TEXT);
            await refreshAfterCreate(folderId);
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
          const known = await ensureListed(folderId);
          const service = await resolveServiceForEntry(folderId);
          const node = await service.createFolder(folderId, uniqueName(name, known.map((n) => n.name)));
          await refreshAfterCreate(folderId);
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
          const service = await resolveServiceForEntry(id);
          const copy = await service.duplicateFile(id);
          const folder = copy.parentId ?? parentOf(get(), id);
          if (folder) {
            await refreshAfterCreate(folder);
          }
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
          const service = await resolveServiceForEntry(id);
          await service.deleteFile(id);
          await forgetGone([id, ...below]);
          if (parent) await refreshFolder(parent);
        });
      } catch (error) {
        showError(errorText(error));
      }
    },

    async renameFile(id, newName) {
      const currentName = entryOf(get(), id)?.name ?? newName;
      if (isReservedName(newName)) {
        const refusal = formatMessage(messages.ENCRYPT_RESERVED_NAME, { name: FOLDER_MARKER_NAME });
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
      try {
        result = await inTreeTurn([id], async () => {
          await get().writePendingSavesFirst(id);
          const service = await resolveServiceForEntry(id);
          return service.renameFile(id, newName);
        });
      } catch (error) {
        console.error('[fileSystemStore] rename failed:', error);
        showError(failureText(error, (message) => formatMessage(messages.RENAME_FAILED, { name: currentName, message })));
        return null;
      }
      await carryOverIdentity(id, result);
      try {
        for (const folder of result.parentId !== undefined ? [result.parentId] : [...new Set(listedIn)]) {
          await refreshFolder(folder);
        }
      } catch (error) {
        console.error('[fileSystemStore] refresh after rename failed:', error);
        showError(formatMessage(messages.RENAME_REFRESH_FAILED, { name: result.name, message: errorText(error) }));
      }
      return result;
    },

    async moveFile(id, targetFolderId) {
      const formerParent = parentOf(get(), id);
      if (formerParent === targetFolderId) return false;
      await inTreeTurn([id, targetFolderId], () => moveInTurn(id, targetFolderId, formerParent));
      return true;
    },

    async crossDirectoryTransfer(id, sourceRootId, targetFolderId, targetRootId, mode) {
      const sourceRoot = rootById(get(), sourceRootId);
      const targetRoot = rootById(get(), targetRootId);
      if (!sourceRoot || !targetRoot) throw new Error('Directory not found');
      if (sourceRoot.source === targetRoot.source && mode === 'move') {
        const formerParent = parentOf(get(), id);
        if (formerParent === targetFolderId) return;
        set({ transferring: { targetDirId: targetRootId } });
        try {
          await inTreeTurn([id, targetFolderId], async () => {
            // A service move keeps the name and would replace a same-named entry of the
            // target; such a move goes through a copy under a free name instead.
            const name = nameOf(get(), id).toLowerCase();
            const present = await listFolder(targetFolderId);
            if (present.some((n) => n.name.toLowerCase() === name)) {
              await transferInTurn(id, sourceRoot, targetFolderId, targetRoot, mode);
            } else {
              await moveInTurn(id, targetFolderId, formerParent);
            }
          });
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
        showError(formatMessage(messages.ENCRYPT_RESERVED_NAME, { name: FOLDER_MARKER_NAME }));
        return;
      }
      try {
        await inTreeTurn([folderId], async () => {
          // Listed afresh: a note another program put there since the last listing counts.
          const taken = (await listFolder(folderId)).map((n) => n.name);
          const service = await resolveServiceForEntry(folderId);
          for (const file of notes) {
            // Same-named entries are never replaced: the import gets the next free name.
            const node = await service.createFile(folderId, uniqueName(file.name, taken));
            taken.push(node.name);
            await service.writeFile(node.id, file.text);
          }
          await refreshFolder(folderId);
        });
      } catch (error) {
        showError(errorText(error));
      }
    },

    findRootDirectory(id) {
      return rootOf(get(), id);
    },
  };

});
