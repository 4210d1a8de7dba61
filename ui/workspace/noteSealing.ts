// Where encrypted notes meet opening and saving: a note read as encrypted text is opened
// with a session password (its own, else its encrypted folder's) or stays locked behind
// the sentinel; a save of an encrypted note, or of any note in an encrypted folder, is
// sealed before it goes anywhere, so neither the disk nor the staged cloud writes ever
// hold its text in the clear.
import { formatMessage, messages } from '../shell/messages';
import { decryptText, encryptText, isEncryptedText } from './encryptedNote';
import { writeEncryptedFiles } from './encryptionRecords';
import { ENCRYPTED_SENTINEL, getEncryptedFolderForFile, savingFolder, type LockingView } from './encryptionQueries';
import { nameOf } from './treeLookups';
import type { StoreAccess, WorkspaceState } from './workspaceState';

export const NO_SESSION_KEY_TEXT = 'Cannot save: encrypted file has no session key';

export interface SealedPayload {
  /** What is written or staged. */
  payload: string;
  /** The payload is encrypted text. */
  encrypted: boolean;
  /** Set when the note is sealed with the password of the encrypted folder it is saved in. */
  folder?: { id: string; password: string };
}

export type SealingView = LockingView & Pick<WorkspaceState, 'fileContents' | 'lockEpoch'>;

export interface NoteSealing {
  /**
   * What opening shows of `text`, just read for `id` (or held by a conflict): plain text
   * as it is, encrypted text opened with a session password, else the sentinel. `epoch`
   * is the lock epoch when the opening began.
   */
  openedContent(id: string, text: string, epoch: number): Promise<string>;
  /** The payload a save of `text` writes. Fails when an encrypted note has no password. */
  sealForSave(id: string, text: string): Promise<SealedPayload>;
  /** After the sealed payload was written: a note saved in its encrypted folder joins it. */
  settleSaved(id: string, sealed: SealedPayload, epoch: number): void;
  /** The cache entry after a save begun in `epoch`: plaintext only while it may be kept. */
  cachedAfterSave(text: string, sealed: Pick<SealedPayload, 'encrypted'>, epoch: number): string;
  /** A staged payload as a replay uploads it, or null to leave it for later (no password yet). */
  replayPayload(fileId: string, payload: string): Promise<string | null>;
  /** The user's version of a conflict as "mine" writes it. */
  conflictPayload(id: string, name: string, payload: string): Promise<string>;
  /** A conflicted copy holding encrypted text is an encrypted note with the original's password. */
  adoptConflictedCopy(copyId: string, fromId: string, payload: string, epoch: number): void;
  /** Records files as encrypted and writes the record. */
  markEncrypted(ids: string[]): void;
}

export function createNoteSealing({ get, set }: StoreAccess<SealingView>): NoteSealing {
  function markEncrypted(ids: string[]): void {
    const known = get().encryptedFiles;
    if (ids.every((id) => known.has(id))) return;
    const encryptedFiles = new Set(known);
    for (const id of ids) encryptedFiles.add(id);
    set({ encryptedFiles });
    writeEncryptedFiles(encryptedFiles);
  }

  function setSessionKey(id: string, password: string | undefined): void {
    set((s) => {
      const sessionKeys = { ...s.sessionKeys };
      if (password === undefined) delete sessionKeys[id];
      else sessionKeys[id] = password;
      return { sessionKeys };
    });
  }

  /** Whether the note must be written encrypted, and with which password. */
  function sealingPassword(id: string): { needed: boolean; password?: string; folder?: string } {
    const state = get();
    const folder = savingFolder(state, id);
    const needed = state.encryptedFiles.has(id) || folder !== null;
    if (!needed) return { needed };
    const own = state.sessionKeys[id];
    if (own !== undefined) return { needed, password: own };
    if (folder !== null) return { needed, folder, password: state.folderSessionKeys[folder] };
    return { needed };
  }

  return {
    markEncrypted,

    async openedContent(id, text, epoch) {
      if (!isEncryptedText(text)) return text;
      const folder = getEncryptedFolderForFile(get(), id);
      if (folder === null || get().busyFolders[folder] !== 'decrypt') markEncrypted([id]);
      const own = get().sessionKeys[id];
      if (own !== undefined) {
        try {
          const plain = await decryptText(text, own);
          return get().lockEpoch === epoch ? plain : ENCRYPTED_SENTINEL;
        } catch {
          // The note was sealed again elsewhere: this password no longer opens it.
          if (get().sessionKeys[id] === own) setSessionKey(id, undefined);
        }
      }
      const folderPassword = folder === null ? undefined : get().folderSessionKeys[folder];
      if (folderPassword !== undefined) {
        try {
          const plain = await decryptText(text, folderPassword);
          return get().lockEpoch === epoch ? plain : ENCRYPTED_SENTINEL;
        } catch {
          // Locked it stays; the editor asks for the password.
        }
      }
      return ENCRYPTED_SENTINEL;
    },

    async sealForSave(id, text) {
      // The sentinel stands for content that is not here; writing it would replace the note.
      if (text === ENCRYPTED_SENTINEL) throw new Error(NO_SESSION_KEY_TEXT);
      const { needed, password, folder } = sealingPassword(id);
      if (!needed) return { payload: text, encrypted: false };
      if (password === undefined) {
        if (folder !== undefined) throw new Error(formatMessage(messages.ENCRYPT_FOLDER_LOCKED_SAVE, { folder: nameOf(get(), folder) }));
        throw new Error(NO_SESSION_KEY_TEXT);
      }
      const payload = await encryptText(text, password);
      return folder === undefined ? { payload, encrypted: true } : { payload, encrypted: true, folder: { id: folder, password } };
    },

    settleSaved(id, sealed, epoch) {
      if (!sealed.folder) return;
      markEncrypted([id]);
      if (get().lockEpoch === epoch) setSessionKey(id, sealed.folder.password);
    },

    cachedAfterSave(text, sealed, epoch) {
      return sealed.encrypted && get().lockEpoch !== epoch ? ENCRYPTED_SENTINEL : text;
    },

    async replayPayload(fileId, payload) {
      if (isEncryptedText(payload)) return payload;
      const { needed, password } = sealingPassword(fileId);
      if (!needed) return payload;
      return password === undefined ? null : encryptText(payload, password);
    },

    async conflictPayload(id, name, payload) {
      if (isEncryptedText(payload)) return payload;
      const state = get();
      const needed = state.encryptedFiles.has(id) || getEncryptedFolderForFile(state, id) !== null;
      if (!needed) return payload;
      const { password } = sealingPassword(id);
      if (password === undefined) throw new Error(formatMessage(messages.SAVE_CONFLICT_LOCKED, { name }));
      return encryptText(payload, password);
    },

    adoptConflictedCopy(copyId, fromId, payload, epoch) {
      if (!isEncryptedText(payload)) return;
      markEncrypted([copyId]);
      const password = get().sessionKeys[fromId];
      if (password !== undefined && get().lockEpoch === epoch) setSessionKey(copyId, password);
    },
  };
}
