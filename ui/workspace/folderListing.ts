// Listing folders into the tree: a root's first level or a folder's children, the local
// texts that a listing shows may have changed elsewhere, and the refresh after a change.
import { editorStore } from '../editor/editorStore';
import type { FileNode } from '../services/fileService';
import { fileServiceFor } from '../services/fileServices';
import type { MarkerDiscovery } from './folderMarkers';
import { sourceOfEntry } from './entrySources';
import { isOpenInEditor } from './openEditors';
import { saveQueues } from './savePipeline';
import { childrenOf, rootById } from './treeLookups';
import type { StoreAccess, WorkspaceState } from './workspaceState';

export interface FolderListing {
  /** Lists a folder and puts the result in the tree. */
  listFolder(folderId: string): Promise<FileNode[]>;
  /** The folder's children, listing it first if it never was. */
  ensureListed(folderId: string): Promise<FileNode[]>;
  /** Lists a folder and shows it open. */
  expandOrThrow(folderId: string): Promise<void>;
  /** After a change: a root is listed again, another folder expanded (which lists it). */
  refreshFolder(folderId: string): Promise<void>;
  /** As refreshFolder, but a failure only costs a warning: the new entry is made either way. */
  refreshAfterCreate(folderId: string): Promise<void>;
}

type ListingView = Pick<WorkspaceState, 'directories' | 'folderChildren' | 'expandedFolders' | 'fileContents'>;

export interface ListingDeps extends StoreAccess<ListingView> {
  markers: MarkerDiscovery;
}

export function createFolderListing({ get, set, markers }: ListingDeps): FolderListing {
  async function listFolder(folderId: string): Promise<FileNode[]> {
    const source = sourceOfEntry(get(), folderId);
    const nodes = await markers.listChildren(await fileServiceFor(source), folderId);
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

  async function expandOrThrow(folderId: string): Promise<void> {
    await listFolder(folderId);
    set((s) => ({ expandedFolders: new Set(s.expandedFolders).add(folderId) }));
  }

  async function refreshFolder(folderId: string): Promise<void> {
    if (rootById(get(), folderId)) await listFolder(folderId);
    else await expandOrThrow(folderId);
  }

  return {
    listFolder,
    ensureListed: async (folderId) => childrenOf(get(), folderId) ?? listFolder(folderId),
    expandOrThrow,
    refreshFolder,
    async refreshAfterCreate(folderId) {
      try {
        await refreshFolder(folderId);
      } catch (error) {
        console.warn('[fileSystemStore] created, but could not refresh the folder', error);
      }
    },
  };
}
