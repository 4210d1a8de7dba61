// When a rename or move hands out new ids, everything the workspace and the editor keep
// under the old ones follows: the cached text, a conflict, a staged cloud write, the open
// editor's slot and status. A folder that got a new id may have given new ids to what
// lies below it as well; the entries the store or an editor still holds are found again
// in the folder's new place by their names.
import { editorStore } from '../editor/editorStore';
import type { FileNode, FileService } from '../services/fileService';
import { writeEncryptedFiles, writeEncryptedFolders, writeFolderMarkers } from './encryptionRecords';
import { rememberCloudSource, sourceOfEntry } from './entrySources';
import { pendingSaveIds } from './pendingSaves';
import type { SaveSlice } from './savePipeline';
import { moveStagedWrite } from './stagedWrites';
import { childrenOf, type TreeView } from './treeLookups';
import type { StoreAccess, WorkspaceState } from './workspaceState';

/** An entry below a folder, by the names leading to it from that folder. */
export interface Descendant {
  id: string;
  type: 'file' | 'folder';
  path: string[];
}

/** Every entry below `folderId` as far as the tree has been listed, parents first. */
export function knownDescendants(state: TreeView, folderId: string): Descendant[] {
  const found: Descendant[] = [];
  const seen = new Set<string>([folderId]);
  const walk = (id: string, path: string[]) => {
    for (const child of childrenOf(state, id) ?? []) {
      if (seen.has(child.id)) continue;
      seen.add(child.id);
      const childPath = [...path, child.name];
      found.push({ id: child.id, type: child.type, path: childPath });
      if (child.type === 'folder') walk(child.id, childPath);
    }
  };
  walk(folderId, []);
  return found;
}

type LockingRecords = 'encryptedFiles' | 'sessionKeys' | 'encryptedFolders' | 'folderSessionKeys' | 'folderMarkers';

type IdentityView = Pick<WorkspaceState, 'directories' | 'folderChildren' | 'fileContents' | 'expandedFolders' | LockingRecords> &
  Pick<SaveSlice, 'saveConflicts' | 'forgetRevision'>;

export interface IdentityCarry {
  /**
   * Carries what is kept under `oldId` over to `node`, the entry the service answered.
   * `below` are the entry's descendants as the tree knew them before the change, and
   * `service` the one that made it (to find them again in a folder with a new id).
   * Gives the new ids of folders that are shown open and have not been listed under them.
   */
  carryOverIdentity(oldId: string, node: FileNode, below: Descendant[], service: FileService): Promise<string[]>;
}

export function createIdentityCarry({ get, set }: StoreAccess<IdentityView>): IdentityCarry {
  async function carryFile(oldId: string, newId: string, name: string): Promise<void> {
    // Until the tree lists the new id, only the remembered source tells where it lives.
    const source = sourceOfEntry(get(), oldId);
    if (source !== 'local') rememberCloudSource(newId, source);
    try {
      await moveStagedWrite(oldId, newId, name);
    } catch (error) {
      console.warn('Could not move pending write to the renamed file', error);
    }
    set((s) => {
      const fileContents = { ...s.fileContents };
      if (oldId in fileContents) {
        fileContents[newId] = fileContents[oldId];
        delete fileContents[oldId];
      }
      const saveConflicts = { ...s.saveConflicts };
      const conflict = saveConflicts[oldId];
      if (conflict) {
        saveConflicts[newId] = { ...conflict, fileId: newId, fileName: name };
        delete saveConflicts[oldId];
      }
      const expandedFolders = new Set(s.expandedFolders);
      if (expandedFolders.delete(oldId)) expandedFolders.add(newId);
      return { fileContents, saveConflicts, expandedFolders };
    });
    carryLocking(oldId, newId);
    get().forgetRevision(oldId);
    get().forgetRevision(newId);
    editorStore.getState().updateFileIdentity(oldId, newId, name);
  }

  /**
   * An encrypted note or folder stays encrypted, and unlocked, under its new id. The marker
   * record is dropped: the next listing of the folder finds the marker again.
   */
  function carryLocking(oldId: string, newId: string): void {
    const s = get();
    const moveIn = (ids: ReadonlySet<string>) => {
      if (!ids.has(oldId)) return ids;
      const moved = new Set(ids);
      moved.delete(oldId);
      return moved.add(newId);
    };
    const moveKey = (keys: Readonly<Record<string, string>>) => {
      if (!(oldId in keys)) return keys;
      const { [oldId]: password, ...rest } = keys;
      return { ...rest, [newId]: password! };
    };
    const update: Partial<Pick<WorkspaceState, LockingRecords>> = {
      encryptedFiles: moveIn(s.encryptedFiles),
      sessionKeys: moveKey(s.sessionKeys),
      encryptedFolders: moveIn(s.encryptedFolders),
      folderSessionKeys: moveKey(s.folderSessionKeys),
    };
    if (oldId in s.folderMarkers) {
      const { [oldId]: _dropped, ...folderMarkers } = s.folderMarkers;
      update.folderMarkers = folderMarkers;
    }
    set(update);
    if (update.encryptedFiles !== s.encryptedFiles) writeEncryptedFiles(update.encryptedFiles!);
    if (update.encryptedFolders !== s.encryptedFolders) writeEncryptedFolders(update.encryptedFolders!);
    if (update.folderMarkers) writeFolderMarkers(update.folderMarkers);
  }

  /** Descendants something still refers to: cached, in conflict, open, saving, shown open or encrypted. */
  function held(below: Descendant[]): Descendant[] {
    const state = get();
    const editor = editorStore.getState();
    const pending = new Set(pendingSaveIds());
    return below.filter(
      ({ id }) =>
        id in state.fileContents ||
        id in state.saveConflicts ||
        Object.hasOwn(editor.fileStatus, id) ||
        editor.primaryFileId === id ||
        editor.secondaryFileId === id ||
        pending.has(id) ||
        state.expandedFolders.has(id) ||
        state.encryptedFiles.has(id) ||
        state.encryptedFolders.has(id),
    );
  }

  /** The new ids of `wanted`, found by their names below the folder's new id. */
  async function findAgain(service: FileService, folderId: string, wanted: Descendant[]): Promise<Map<string, FileNode>> {
    const listings = new Map<string, Promise<FileNode[]>>();
    const list = (id: string) => {
      let listing = listings.get(id);
      if (!listing) listings.set(id, (listing = service.listAllEntries(id)));
      return listing;
    };
    const found = new Map<string, FileNode>();
    for (const descendant of wanted) {
      let current: FileNode | undefined = { id: folderId, name: '', type: 'folder' };
      for (const name of descendant.path) {
        current = current?.type === 'folder' ? (await list(current.id)).find((n) => n.name === name) : undefined;
      }
      if (current?.type === descendant.type) found.set(descendant.id, current);
    }
    return found;
  }

  return {
    async carryOverIdentity(oldId, node, below, service) {
      if (node.id === oldId) {
        editorStore.getState().updateFileName(oldId, node.name);
        return [];
      }
      const renewed = [{ id: oldId, node }];
      const wanted = node.type === 'folder' ? held(below) : [];
      if (wanted.length > 0) {
        try {
          for (const [id, moved] of await findAgain(service, node.id, wanted)) if (moved.id !== id) renewed.push({ id, node: moved });
        } catch (error) {
          console.warn('[fileSystemStore] could not find the entries of a moved folder again', error);
        }
      }
      const wasOpen = new Set(renewed.filter(({ id }) => get().expandedFolders.has(id)).map(({ node: n }) => n.id));
      for (const { id, node: moved } of renewed) await carryFile(id, moved.id, moved.name);
      return [...wasOpen].filter((id) => childrenOf(get(), id) === undefined);
    },
  };
}
