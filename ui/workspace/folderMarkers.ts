// Encrypted folders are discovered, not only remembered: every listing of a folder (and
// the first level of a root when it is opened) hides the folder's marker file and records
// whether it is there, so a folder locked or decrypted on another device changes state
// here at its next listing.
import type { FileNode, FileService } from '../services/fileService';
import { isMarkerFile, MARKER_FILE_NAME } from './encryptedNote';
import { writeEncryptedFolders, writeFolderMarkers } from './encryptionRecords';
import type { StoreAccess, WorkspaceState } from './workspaceState';

export type MarkerView = Pick<
  WorkspaceState,
  'encryptedFolders' | 'folderSessionKeys' | 'folderMarkers' | 'markerVersions' | 'busyFolders'
>;

export interface MarkerDiscovery {
  /** Lists a folder through its service; the listing comes back without its marker. */
  listChildren(service: FileService, folderId: string): Promise<FileNode[]>;
  /** Records what a listing taken while the marker counter stood at `version` shows; gives it without the marker. */
  noteListing(folderId: string, entries: FileNode[], version?: number): FileNode[];
}

/** The marker's name, or a name that becomes it once ".md" is added, in any case. */
export function isReservedName(name: string): boolean {
  const lower = name.toLowerCase();
  return lower === MARKER_FILE_NAME || `${lower}.md` === MARKER_FILE_NAME;
}

export const withoutMarkers = (entries: FileNode[]) => entries.filter((entry) => !isMarkerFile(entry));

export function createMarkerDiscovery({ get, set }: StoreAccess<MarkerView>): MarkerDiscovery {
  const versionOf = (folderId: string) => get().markerVersions[folderId] ?? 0;

  function noteListing(folderId: string, entries: FileNode[], version = versionOf(folderId)): FileNode[] {
    const shown = withoutMarkers(entries);
    const state = get();
    // A marker written or deleted meanwhile, or being written now: this listing says nothing.
    if (versionOf(folderId) !== version || state.busyFolders[folderId] === 'lock-marking') return shown;
    const marker = entries.find(isMarkerFile);
    if (marker) {
      const update: Partial<MarkerView> = {};
      if (state.folderMarkers[folderId] !== marker.id) update.folderMarkers = { ...state.folderMarkers, [folderId]: marker.id };
      if (!state.encryptedFolders.has(folderId)) update.encryptedFolders = new Set(state.encryptedFolders).add(folderId);
      if (Object.keys(update).length === 0) return shown;
      set(update);
      if (update.folderMarkers) writeFolderMarkers(update.folderMarkers);
      if (update.encryptedFolders) writeEncryptedFolders(update.encryptedFolders);
      return shown;
    }
    if (!(folderId in state.folderMarkers) || state.busyFolders[folderId] !== undefined) return shown;
    // The marker is gone: decrypted elsewhere.
    const { [folderId]: _marker, ...folderMarkers } = state.folderMarkers;
    const { [folderId]: _password, ...folderSessionKeys } = state.folderSessionKeys;
    const encryptedFolders = new Set(state.encryptedFolders);
    encryptedFolders.delete(folderId);
    set({ folderMarkers, folderSessionKeys, encryptedFolders });
    writeFolderMarkers(folderMarkers);
    writeEncryptedFolders(encryptedFolders);
    return shown;
  }

  return {
    noteListing,
    async listChildren(service, folderId) {
      const version = versionOf(folderId);
      return noteListing(folderId, await service.listDirectory(folderId), version);
    },
  };
}
