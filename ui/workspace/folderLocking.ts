// Locking whole folders: encrypt every note of a folder tree under one password and mark
// the folder, unlock it for the session, decrypt it back to plain text, and change its
// password. Notes are rewritten one at a time, each by one write inside its save queue;
// a lock that fails or is cancelled is undone, a decryption or password change that fails
// part way stays as it is for a second run to finish. The marker is sealed "unfinished"
// before the first note and "finished" after the last, so a lock cut short by a crash is
// told apart at the next unlock.
import { toast } from 'sonner';
import type { FileNode } from '../services/fileService';
import { fileServiceFor } from '../services/fileServices';
import { formatMessage, messages } from '../shell/messages';
import { decryptText, DecryptionError, encryptText, isEncryptedText, MARKER_FILE_NAME, MARKER_UNFINISHED } from './encryptedNote';
import { writeEncryptedFiles, writeEncryptedFolders } from './encryptionRecords';
import { ENCRYPTED_SENTINEL, getEncryptedFolderForFile, hasEncryptedChildren } from './encryptionQueries';
import { sourceOfEntry } from './entrySources';
import type { FolderListing } from './folderListing';
import type { FolderMarkerFiles, MarkerOutcome, NotesOutcome } from './folderMarkerFiles';
import type { LockingSteps, StepsView } from './lockingSteps';
import type { NoteSealing } from './noteSealing';
import { isOpenInEditor } from './openEditors';
import { saveQueues, type SaveSlice } from './savePipeline';
import { knownFilesBelow, nameOf, parentOf } from './treeLookups';
import type { WorkspaceTurns } from './workspaceTurns';
import type { BusyKind, StoreAccess, WorkspaceState } from './workspaceState';

/**
 * Told before each file: its 1-based number, the number of files and its name. The undo
 * of a lock reports its files the same way, with the phase "rolling-back".
 */
export type FolderProgress = (current: number, total: number, fileName: string, phase?: 'rolling-back') => void;

/** Set `cancelled` at any time; the operation looks at it before each file. */
export interface CancelFlag {
  cancelled: boolean;
}

export interface FolderLockingActions {
  /** True when the folder is now encrypted; false when it was refused or undone. */
  lockFolder(id: string, password: string, progress?: FolderProgress, cancel?: CancelFlag): Promise<boolean>;
  unlockFolder(id: string, password: string): Promise<void>;
  /** A cancel stops before the next note; the notes decrypted so far stay plain, as after a partial run. */
  decryptFolder(id: string, progress?: FolderProgress, cancel?: CancelFlag): Promise<void>;
  changeFolderPassword(id: string, newPassword: string, progress?: FolderProgress): Promise<void>;
}

type FolderLockingView = StepsView &
  Pick<WorkspaceState, 'lockEpoch' | 'emptyFolderUnlockTries' | 'markerVersions'> &
  Pick<SaveSlice, 'writePendingSavesFirst' | 'fileRevisions'>;

export interface FolderLockingDeps extends StoreAccess<FolderLockingView> {
  turns: WorkspaceTurns;
  steps: LockingSteps;
  sealing: Pick<NoteSealing, 'markEncrypted'>;
  listing: Pick<FolderListing, 'listFolder'>;
  markerFiles: FolderMarkerFiles;
}

/** Pause after each cloud file, so a folder operation does not run into the provider's rate limits. */
export const CLOUD_PAUSE_MS = 200;

/** A note another program keeps changing is read again this many times before it counts as failed. */
const MAX_REWRITE_TRIES = 3;

const isNamed = (error: unknown, name: string) => error instanceof Error && error.name === name;
const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));
const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function createFolderLocking(deps: FolderLockingDeps): FolderLockingActions {
  const { get, set, turns, steps, sealing, listing, markerFiles } = deps;
  const serviceOf = (id: string) => fileServiceFor(sourceOfEntry(get(), id));

  /** The busy run: the folder's turn, with its `busyFolders` entry set throughout. */
  function busyRun<T>(folderId: string, kind: BusyKind, work: () => Promise<T>): Promise<T> {
    return turns.inTreeTurn([folderId], async () => {
      setBusy(folderId, kind);
      try {
        return await work();
      } finally {
        setBusy(folderId, undefined);
      }
    });
  }

  function setBusy(folderId: string, kind: BusyKind | undefined): void {
    set((s) => {
      const busyFolders = { ...s.busyFolders };
      if (kind === undefined) delete busyFolders[folderId];
      else busyFolders[folderId] = kind;
      return { busyFolders };
    });
  }

  /** Lists the folder and every folder below it, so that its whole tree is known. */
  async function listFolderTree(folderId: string): Promise<void> {
    const seen = new Set<string>();
    const walk = async (id: string): Promise<void> => {
      if (seen.has(id)) return;
      seen.add(id);
      for (const node of await listing.listFolder(id)) if (node.type === 'folder') await walk(node.id);
    };
    await walk(folderId);
  }

  /** A note's session password and cached content: `content` null drops a placeholder, undefined leaves it. */
  function keepNote(id: string, password: string | undefined, content: string | null | undefined): void {
    set((s) => {
      const sessionKeys = { ...s.sessionKeys };
      if (password === undefined) delete sessionKeys[id];
      else sessionKeys[id] = password;
      const fileContents = { ...s.fileContents };
      if (content === null) {
        if (fileContents[id] === ENCRYPTED_SENTINEL) delete fileContents[id];
      } else if (content !== undefined) {
        fileContents[id] = content;
      }
      return { sessionKeys, fileContents };
    });
  }

  /** The note's content after work that began in `epoch`: the plaintext, or the placeholder where content was held. */
  function keepSealed(id: string, password: string, plain: string | undefined, epoch: number): void {
    if (get().lockEpoch === epoch) keepNote(id, password, plain);
    else keepNote(id, undefined, id in get().fileContents ? ENCRYPTED_SENTINEL : undefined);
  }

  function forgetEncrypted(id: string): void {
    if (!get().encryptedFiles.has(id)) return;
    const encryptedFiles = new Set(get().encryptedFiles);
    encryptedFiles.delete(id);
    set({ encryptedFiles });
  }

  const persistEncryptedFiles = () => writeEncryptedFiles(get().encryptedFiles);

  function setFolder(folderId: string, encrypted: boolean, password?: string): void {
    set((s) => {
      const encryptedFolders = new Set(s.encryptedFolders);
      if (encrypted) encryptedFolders.add(folderId);
      else encryptedFolders.delete(folderId);
      const folderSessionKeys = { ...s.folderSessionKeys };
      if (password !== undefined) folderSessionKeys[folderId] = password;
      else if (!encrypted) delete folderSessionKeys[folderId];
      return { encryptedFolders, folderSessionKeys };
    });
    writeEncryptedFolders(get().encryptedFolders);
  }

  /**
   * Rewrites one note: `make` turns its text into the text to write, or null to leave it.
   * The write is checked against the revision the text was read at, so a change another
   * program made meanwhile is read again, never written over. With `editorFirst`, the
   * text an open editor holds is taken instead of the stored one (checked against the
   * revision that editor last saw).
   */
  async function rewriteNote(id: string, make: (text: string) => Promise<string | null>, editorFirst = false): Promise<void> {
    const service = await serviceOf(id);
    for (let attempt = 1; ; attempt++) {
      const cached = get().fileContents[id];
      const held = editorFirst && isOpenInEditor(id) && cached !== undefined && cached !== ENCRYPTED_SENTINEL ? cached : undefined;
      const base = held !== undefined ? (get().fileRevisions[id] ?? null) : await service.getRevision(id);
      const text = held ?? (await service.readFile(id));
      const next = await make(text);
      if (next === null) return;
      try {
        const { revision } = await service.writeFileTracked(id, next, base === null ? {} : { ifMatch: base });
        get().recordRevision(id, revision);
        return;
      } catch (error) {
        if (!isNamed(error, 'WriteConflictError') || held !== undefined || attempt >= MAX_REWRITE_TRIES) throw error;
      }
    }
  }

  /** After each note: the cloud pause, and always a turn of the event loop so the interface can paint. */
  async function cloudPause(id: string): Promise<void> {
    await pause(sourceOfEntry(get(), id) !== 'local' ? CLOUD_PAUSE_MS : 0);
  }

  /** The session password of an encrypted folder, taken at the start of a run over it. */
  function folderPasswordOrFail(folderId: string): string {
    if (!get().encryptedFolders.has(folderId)) throw new Error(messages.ENCRYPT_FOLDER_NOT_ENCRYPTED);
    const password = get().folderSessionKeys[folderId];
    if (password === undefined) throw new Error(messages.ENCRYPT_UNLOCK_FOLDER_FIRST);
    return password;
  }

  /** The files of a folder about to be rewritten, with its editors' saves written first. */
  async function filesToRewrite(folderId: string): Promise<FileNode[]> {
    await get().writePendingSavesFirst(folderId);
    const files = knownFilesBelow(get(), folderId);
    await steps.refuseIfUploadPending(files.map((file) => file.id));
    return files;
  }

  function refuseInsideEncrypted(folderId: string): void {
    const outer = getEncryptedFolderForFile(get(), folderId);
    if (outer !== null) throw new Error(formatMessage(messages.ENCRYPT_FOLDER_INSIDE_ENCRYPTED, { folder: nameOf(get(), outer) }));
  }

  /**
   * Puts every note a lock encrypted back in plain text and takes the mark away. A note
   * that cannot be put back (a full disk, most often) is passed over and tried again after
   * the others, which may have made room. One still sealed after that keeps the folder
   * marked as a lock that did not finish, unlocked for the session, so it is never left
   * sealed in a folder that no longer says so; the user is told how to finish it.
   */
  async function undoLock(folderId: string, password: string, epoch: number, files: FileNode[], progress?: FolderProgress): Promise<void> {
    let left = files;
    for (;;) {
      const failed: FileNode[] = [];
      for (const [index, file] of left.entries()) {
        progress?.(index + 1, left.length, file.name, 'rolling-back');
        try {
          await saveQueues.run(file.id, async () => {
            await rewriteNote(file.id, async (text) => (isEncryptedText(text) ? decryptText(text, password) : null));
            await steps.unsealStagedWrite(file.id, password);
            forgetEncrypted(file.id);
            keepNote(file.id, undefined, null);
          });
        } catch (error) {
          console.warn('[fileSystemStore] could not undo the encryption of a note', errorText(error));
          failed.push(file);
        }
      }
      const progressed = failed.length < left.length;
      left = failed;
      if (left.length === 0 || !progressed) break;
    }
    persistEncryptedFiles();
    if (left.length > 0) {
      setFolder(folderId, true, get().lockEpoch === epoch ? password : undefined);
      toast.error(formatMessage(messages.ENCRYPT_LOCK_UNFINISHED, { name: nameOf(get(), folderId) }));
      return;
    }
    try {
      await markerFiles.deleteMarker(folderId);
    } catch (error) {
      console.error('[fileSystemStore] could not remove the folder marker:', error);
      toast.error(formatMessage(messages.ENCRYPT_MARKER_LEFT, { name: nameOf(get(), folderId), file: MARKER_FILE_NAME }));
    }
    setFolder(folderId, false);
  }

  async function lockFolder(folderId: string, password: string, progress?: FolderProgress, cancel?: CancelFlag): Promise<boolean> {
    const epoch = get().lockEpoch;
    refuseInsideEncrypted(folderId);
    return busyRun(folderId, 'lock', async () => {
      // Markers another device added above since the last listing count too.
      const ancestors: string[] = [];
      for (let p = parentOf(get(), folderId); p !== null && !ancestors.includes(p); p = parentOf(get(), p)) ancestors.push(p);
      for (const ancestor of ancestors) await listing.listFolder(ancestor);
      refuseInsideEncrypted(folderId);

      await listFolderTree(folderId);
      if (get().encryptedFolders.has(folderId)) throw new Error(messages.ENCRYPT_FOLDER_ALREADY_ENCRYPTED);
      setBusy(folderId, 'lock-marking');

      // Notes recorded as encrypted that were decrypted elsewhere since.
      for (const file of knownFilesBelow(get(), folderId)) {
        if (!get().encryptedFiles.has(file.id)) continue;
        if (!isEncryptedText(await steps.readStored(file.id))) {
          forgetEncrypted(file.id);
          keepNote(file.id, undefined, undefined);
        }
      }
      persistEncryptedFiles();
      if (hasEncryptedChildren(get(), folderId)) {
        toast.error(messages.ENCRYPT_FOLDER_HAS_ENCRYPTED);
        return false;
      }

      const files = await filesToRewrite(folderId);
      try {
        await markerFiles.writeMarker(folderId, password, MARKER_UNFINISHED);
      } catch (error) {
        try {
          await markerFiles.deleteMarker(folderId);
        } catch {
          toast.error(formatMessage(messages.ENCRYPT_MARKER_LEFT, { name: nameOf(get(), folderId), file: MARKER_FILE_NAME }));
        }
        throw error;
      }

      const done: FileNode[] = [];
      for (const [index, file] of files.entries()) {
        if (cancel?.cancelled) {
          await undoLock(folderId, password, epoch, done, progress);
          return false;
        }
        progress?.(index + 1, files.length, file.name);
        // Once the encrypted text is on its way to the disk, the undo has to look at the note.
        let written = false;
        try {
          await saveQueues.run(file.id, async () => {
            await steps.refuseIfUploadPending([file.id]);
            let plain = '';
            await rewriteNote(
              file.id,
              async (text) => {
                if (isEncryptedText(text)) throw new Error(messages.ENCRYPT_FOLDER_HAS_ENCRYPTED);
                plain = text;
                const sealed = await encryptText(text, password);
                written = true;
                return sealed;
              },
              true,
            );
            await steps.sealGivenUpWrite(file.id, password);
            sealing.markEncrypted([file.id]);
            keepSealed(file.id, password, plain, epoch);
          });
        } catch (error) {
          toast.error(formatMessage(messages.ENCRYPT_FILE_FAILED, { name: file.name, message: errorText(error) }));
          await undoLock(folderId, password, epoch, written ? [...done, file] : done, progress);
          return false;
        }
        done.push(file);
        await cloudPause(file.id);
      }

      try {
        await markerFiles.writeMarker(folderId, password);
      } catch (error) {
        console.error('[fileSystemStore] could not finish the folder marker:', error);
      }
      setFolder(folderId, true, get().lockEpoch === epoch ? password : undefined);
      persistEncryptedFiles();
      toast.success(messages.ENCRYPT_FOLDER_LOCK_SUCCESS);
      return true;
    });
  }

  async function unlockFolder(folderId: string, password: string): Promise<void> {
    const epoch = get().lockEpoch;
    const marker = await turns.inTreeTurn([folderId], async (): Promise<MarkerOutcome> => {
      await listing.listFolder(folderId);
      if (!get().encryptedFolders.has(folderId)) throw new Error(messages.ENCRYPT_FOLDER_NOT_ENCRYPTED);
      const marker = await markerFiles.checkFolderMarker(folderId, password);
      if (marker === 'refused') throw new DecryptionError();

      let notes: NotesOutcome | undefined;
      if (marker !== 'confirmed' && marker !== 'unfinished') {
        await listFolderTree(folderId);
        notes = await markerFiles.checkFolderFiles(folderId, password);
        const recorded = folderId in get().folderMarkers;
        if (marker === 'none' && !recorded && notes === 'none' && knownFilesBelow(get(), folderId).length > 0) {
          // Notes and no marker: a stale record of a folder decrypted elsewhere.
          setFolder(folderId, false);
          throw new Error(messages.ENCRYPT_FOLDER_NOT_ENCRYPTED);
        }
        if (notes !== 'confirmed' && notes !== 'after-refusal') refuseUnchecked(folderId, password, marker, notes);
      }
      if (get().lockEpoch !== epoch) throw new Error(messages.ENCRYPT_LOCKED_MEANWHILE);

      setFolder(folderId, true, password);
      for (const file of knownFilesBelow(get(), folderId)) keepNote(file.id, password, null);
      if ((marker === 'none' || marker === 'unreadable') && notes !== 'after-refusal') {
        await markerFiles.writeMarker(folderId, password).catch((error: unknown) =>
          console.error('[fileSystemStore] could not write the folder marker:', error),
        );
      }
      return marker;
    });
    toast.success(messages.ENCRYPT_FOLDER_UNLOCK_SUCCESS);
    if (marker === 'unfinished') toast.error(formatMessage(messages.ENCRYPT_LOCK_UNFINISHED, { name: nameOf(get(), folderId) }));
  }

  /** No note settled the password: the refusal that fits what the marker said, or the second try of an empty folder. */
  function refuseUnchecked(folderId: string, password: string, marker: MarkerOutcome, notes: NotesOutcome): void {
    if (marker === 'unread') throw new Error(messages.ENCRYPT_MARKER_UNREAD);
    if (marker === 'foreign') throw new Error(formatMessage(messages.ENCRYPT_MARKER_FOREIGN, { file: MARKER_FILE_NAME }));
    if (notes === 'uncheckable') {
      throw new Error(marker === 'unreadable' ? messages.ENCRYPT_MARKER_UNREADABLE : messages.ENCRYPT_FOLDER_UNCHECKABLE);
    }
    // Nothing can check the password: the same one twice stands for a confirmation.
    const { [folderId]: tried, ...others } = get().emptyFolderUnlockTries;
    if (tried !== password) {
      set({ emptyFolderUnlockTries: { ...others, [folderId]: password } });
      throw new Error(formatMessage(messages.ENCRYPT_EMPTY_FOLDER_CONFIRM, { name: nameOf(get(), folderId) }));
    }
    set({ emptyFolderUnlockTries: others });
  }

  async function decryptFolder(folderId: string, progress?: FolderProgress, cancel?: CancelFlag): Promise<void> {
    if (get().folderSessionKeys[folderId] === undefined) throw new Error(messages.ENCRYPT_UNLOCK_FOLDER_FIRST);
    await busyRun(folderId, 'decrypt', async () => {
      await listFolderTree(folderId);
      const password = folderPasswordOrFail(folderId);
      const files = await filesToRewrite(folderId);
      const failed: string[] = [];
      let stopped = false;
      for (const [index, file] of files.entries()) {
        if (cancel?.cancelled) {
          stopped = true;
          break;
        }
        progress?.(index + 1, files.length, file.name);
        try {
          await saveQueues.run(file.id, async () => {
            await steps.refuseIfUploadPending([file.id]);
            await rewriteNote(file.id, async (text) => (isEncryptedText(text) ? decryptText(text, password) : null));
            await steps.unsealStagedWrite(file.id, password);
            forgetEncrypted(file.id);
            keepNote(file.id, undefined, null);
          });
        } catch (error) {
          console.warn(`[fileSystemStore] could not decrypt ${file.name}:`, errorText(error));
          failed.push(file.name);
        }
        await cloudPause(file.id);
      }
      persistEncryptedFiles();
      // Stopped early, the folder stays as a partial run leaves it: encrypted and unlocked.
      if (stopped) return;
      if (failed.length > 0) {
        toast.error(formatMessage(messages.ENCRYPT_FOLDER_DECRYPT_PARTIAL, { failed: failed.length, total: files.length }));
        return;
      }
      try {
        await markerFiles.deleteMarker(folderId);
      } catch (error) {
        console.error('[fileSystemStore] could not remove the folder marker:', error);
        toast.error(messages.ENCRYPT_MARKER_DELETE_FAILED);
        return;
      }
      setFolder(folderId, false);
      toast.success(messages.ENCRYPT_FOLDER_DECRYPT_SUCCESS);
    });
  }

  async function changeFolderPassword(folderId: string, newPassword: string, progress?: FolderProgress): Promise<void> {
    const epoch = get().lockEpoch;
    if (get().folderSessionKeys[folderId] === undefined) throw new Error(messages.ENCRYPT_UNLOCK_FOLDER_FIRST);
    await busyRun(folderId, 'rekey', async () => {
      await listFolderTree(folderId);
      const oldPassword = folderPasswordOrFail(folderId);
      const files = await filesToRewrite(folderId);
      const failed: string[] = [];
      for (const [index, file] of files.entries()) {
        progress?.(index + 1, files.length, file.name);
        try {
          await saveQueues.run(file.id, async () => {
            await steps.refuseIfUploadPending([file.id]);
            let plain: string | undefined;
            await rewriteNote(file.id, async (text) => {
              if (!isEncryptedText(text)) {
                // Left plain by a lock that never finished.
                plain = text;
                return encryptText(text, newPassword);
              }
              try {
                plain = await decryptText(text, oldPassword);
              } catch (error) {
                // Re-keyed already by an earlier run that failed part way.
                plain = await decryptText(text, newPassword).catch(() => Promise.reject(error));
                return null;
              }
              return encryptText(plain, newPassword);
            });
            await steps.resealGivenUpWrite(file.id, oldPassword, newPassword);
            sealing.markEncrypted([file.id]);
            if (get().lockEpoch === epoch) keepNote(file.id, newPassword, undefined);
            else keepNote(file.id, undefined, file.id in get().fileContents ? ENCRYPTED_SENTINEL : undefined);
          });
        } catch (error) {
          console.warn(`[fileSystemStore] could not re-encrypt ${file.name}:`, errorText(error));
          failed.push(file.name);
        }
        await cloudPause(file.id);
      }
      persistEncryptedFiles();
      if (failed.length > 0) {
        toast.error(formatMessage(messages.ENCRYPT_FOLDER_REKEY_PARTIAL, { failed: failed.length, total: files.length }));
        return;
      }
      const markedBefore = folderId in get().folderMarkers;
      try {
        await markerFiles.writeMarker(folderId, newPassword);
      } catch (error) {
        console.error('[fileSystemStore] could not rewrite the folder marker:', error);
        toast.error(markedBefore ? messages.ENCRYPT_MARKER_OLD_PASSWORD : messages.ENCRYPT_MARKER_REWRITE_FAILED);
      }
      if (get().lockEpoch === epoch) setFolder(folderId, true, newPassword);
      toast.success(messages.ENCRYPT_FOLDER_PASSWORD_CHANGED);
    });
  }

  return { lockFolder, unlockFolder, decryptFolder, changeFolderPassword };
}
