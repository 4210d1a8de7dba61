// The marker file of an encrypted folder, as the folder operations write, remove and read
// it: sealed with the folder's password around a fixed text, so that the password can be
// checked without opening a note, and so that a lock that never finished says so.
import type { FileNode, FileService } from '../services/fileService';
import { fileServiceFor } from '../services/fileServices';
import { decryptText, isEncryptedText, isMarkerFile, MARKER_CHECK, MARKER_FILE_NAME, MARKER_UNFINISHED, encryptText } from './encryptedNote';
import { writeFolderMarkers } from './encryptionRecords';
import { sourceOfEntry } from './entrySources';
import { createUnderFreeName } from './freeNames';
import { knownFilesBelow, type TreeView } from './treeLookups';
import type { StoreAccess, WorkspaceState } from './workspaceState';

/** What the marker says about a password. */
export type MarkerOutcome = 'confirmed' | 'refused' | 'none' | 'unread' | 'foreign' | 'unfinished' | 'unreadable';

/** What the folder's notes say about a password, when no note refused it outright. */
export type NotesOutcome = 'confirmed' | 'after-refusal' | 'none' | 'uncheckable';

/**
 * A new marker is written under this hidden name first and renamed into place once it
 * holds its sealed text: a marker that appears is never empty, even when the program dies
 * between creating and writing it.
 */
export const MARKER_DRAFT_NAME = `.${MARKER_FILE_NAME}.new`;

type MarkerFilesView = TreeView & Pick<WorkspaceState, 'folderMarkers' | 'markerVersions'>;

export interface FolderMarkerFiles {
  /** Seals `text` with the password into every marker of the folder, creating one when there is none. */
  writeMarker(folderId: string, password: string, text?: string): Promise<void>;
  /** Deletes every marker of the folder and forgets the record. */
  deleteMarker(folderId: string): Promise<void>;
  checkFolderMarker(folderId: string, password: string): Promise<MarkerOutcome>;
  /** Fails with the remembered refusal (wrong password) or read error when nothing settled it. */
  checkFolderFiles(folderId: string, password: string): Promise<NotesOutcome>;
}

/** A note refusing the password this many times ends the check: it is the wrong one. */
const MAX_REFUSALS = 3;

const isNamed = (error: unknown, name: string) => error instanceof Error && error.name === name;

export function createFolderMarkerFiles({ get, set }: StoreAccess<MarkerFilesView>): FolderMarkerFiles {
  const serviceOf = (id: string) => fileServiceFor(sourceOfEntry(get(), id));

  function raiseVersion(folderId: string): void {
    set((s) => ({ markerVersions: { ...s.markerVersions, [folderId]: (s.markerVersions[folderId] ?? 0) + 1 } }));
  }

  function record(folderId: string, markerId: string | undefined): void {
    const { [folderId]: _former, ...rest } = get().folderMarkers;
    const folderMarkers = markerId === undefined ? rest : { ...rest, [folderId]: markerId };
    set({ folderMarkers });
    writeFolderMarkers(folderMarkers);
  }

  /** A marker that holds `sealed` from the moment it bears the marker's name. */
  async function createMarker(service: FileService, folderId: string, sealed: string): Promise<FileNode> {
    // Drafts left by a run that died half way are of no use to anyone.
    for (const entry of await service.listAllEntries(folderId)) {
      if (entry.type === 'file' && entry.name.startsWith(`.${MARKER_FILE_NAME}`) && entry.name.endsWith('.new')) {
        await service.deleteFile(entry.id).catch(() => {});
      }
    }
    const draft = await createUnderFreeName(MARKER_DRAFT_NAME, [], (name) => service.createFile(folderId, name));
    try {
      await service.writeFile(draft.id, sealed);
      return await service.renameFile(draft.id, MARKER_FILE_NAME);
    } catch (error) {
      await service.deleteFile(draft.id).catch(() => {});
      throw error;
    }
  }

  return {
    async writeMarker(folderId, password, text = MARKER_CHECK) {
      const sealed = await encryptText(text, password);
      raiseVersion(folderId);
      const service = await serviceOf(folderId);
      const present = (await service.listDirectory(folderId)).filter(isMarkerFile);
      const markers = present.length > 0 ? present : [await createMarker(service, folderId, sealed)];
      record(folderId, markers[0]!.id);
      // Names that differ only in letter case are all markers; each must say the same.
      if (present.length > 0) for (const marker of markers) await service.writeFile(marker.id, sealed);
    },

    async deleteMarker(folderId) {
      const service = await serviceOf(folderId);
      const markers = (await service.listDirectory(folderId)).filter(isMarkerFile);
      raiseVersion(folderId);
      for (const marker of markers) await service.deleteFile(marker.id);
      record(folderId, undefined);
      raiseVersion(folderId);
    },

    async checkFolderMarker(folderId, password) {
      const markerId = get().folderMarkers[folderId];
      if (markerId === undefined) return 'none';
      let text: string;
      try {
        text = await (await serviceOf(folderId)).readFile(markerId);
      } catch (error) {
        console.warn('[fileSystemStore] folder marker not read, checking a file instead:', error);
        return 'unread';
      }
      if (text.trim() === '') return 'none';
      if (!isEncryptedText(text)) return 'foreign';
      try {
        const plain = await decryptText(text, password);
        if (plain === MARKER_CHECK) return 'confirmed';
        if (plain === MARKER_UNFINISHED) return 'unfinished';
        console.warn('[fileSystemStore] folder marker unreadable, checking a file instead:', 'unknown text');
        return 'unreadable';
      } catch (error) {
        if (isNamed(error, 'DecryptionError')) return 'refused';
        console.warn('[fileSystemStore] folder marker unreadable, checking a file instead:', error);
        return 'unreadable';
      }
    },

    async checkFolderFiles(folderId, password) {
      const service = await serviceOf(folderId);
      let readError: unknown;
      let refusal: unknown;
      let refusals = 0;
      let metEncrypted = false;
      for (const file of knownFilesBelow(get(), folderId)) {
        let text: string;
        try {
          text = await service.readFile(file.id);
        } catch (error) {
          readError ??= error;
          continue;
        }
        if (!isEncryptedText(text)) continue;
        metEncrypted = true;
        try {
          await decryptText(text, password);
          return refusal === undefined ? 'confirmed' : 'after-refusal';
        } catch (error) {
          if (!isNamed(error, 'DecryptionError')) continue;
          refusal ??= error;
          if (++refusals >= MAX_REFUSALS) break;
        }
      }
      if (refusal !== undefined) throw refusal;
      if (readError !== undefined) throw readError;
      return metEncrypted ? 'uncheckable' : 'none';
    },
  };
}
