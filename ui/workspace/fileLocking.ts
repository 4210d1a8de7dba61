// Locking single notes: encrypt a note with a password, unlock it for the session, change
// its password, decrypt it back to plain text, and lock everything again. Each rewrite is
// one write inside the note's save queue, and the store's records and session passwords
// change only after that write succeeded. The lock epoch lets lock-all cut across all of
// it: work that began before lock-all keeps neither password nor plaintext when it ends.
import { toast } from 'sonner';
import { eventBus } from '../shell/eventBus';
import { messages } from '../shell/messages';
import { decryptText, encryptText, isEncryptedText } from './encryptedNote';
import { writeEncryptedFiles } from './encryptionRecords';
import { ENCRYPTED_SENTINEL } from './encryptionQueries';
import type { LockingSteps, StepsView } from './lockingSteps';
import type { NoteSealing } from './noteSealing';
import { waitForPendingSaves } from './pendingSaves';
import { PENDING_SAVE_WAIT_MS, saveQueues, type SaveSlice } from './savePipeline';
import type { WorkspaceTurns } from './workspaceTurns';
import type { StoreAccess, WorkspaceState } from './workspaceState';

export interface FileLockingActions {
  lockFile(id: string, password: string): Promise<void>;
  /** Gives the note's plaintext. */
  unlockFile(id: string, password: string): Promise<string>;
  changeFilePassword(id: string, newPassword: string): Promise<void>;
  decryptFile(id: string): Promise<void>;
  lockAllFiles(): Promise<void>;
}

type FileLockingView = StepsView &
  Pick<WorkspaceState, 'lockEpoch' | 'emptyFolderUnlockTries'> &
  Pick<SaveSlice, 'writePendingSavesFirst' | 'heldVersion'>;

export interface FileLockingDeps extends StoreAccess<FileLockingView> {
  turns: WorkspaceTurns;
  steps: LockingSteps;
  sealing: NoteSealing;
}

export function createFileLocking(deps: FileLockingDeps): FileLockingActions {
  const { get, set, turns, steps, sealing } = deps;

  /** Sets or clears a note's session password and cached content in one update. */
  function keep(id: string, password: string | undefined, content: string | undefined): void {
    set((s) => {
      const sessionKeys = { ...s.sessionKeys };
      if (password === undefined) delete sessionKeys[id];
      else sessionKeys[id] = password;
      const fileContents = { ...s.fileContents };
      if (content === undefined) delete fileContents[id];
      else fileContents[id] = content;
      return { sessionKeys, fileContents };
    });
  }

  function forgetEncrypted(id: string): void {
    const encryptedFiles = new Set(get().encryptedFiles);
    encryptedFiles.delete(id);
    set({ encryptedFiles });
    writeEncryptedFiles(encryptedFiles);
  }

  function passwordOrFail(id: string): string {
    const password = get().sessionKeys[id];
    if (password === undefined) throw new Error(messages.ENCRYPT_UNLOCK_FIRST);
    return password;
  }

  return {
    async lockFile(id, password) {
      const epoch = get().lockEpoch;
      await turns.inTreeTurn([id], async () => {
        steps.refuseInsideEncryptedFolder(id);
        await get().writePendingSavesFirst(id);
        await saveQueues.run(id, async () => {
          steps.refuseInsideEncryptedFolder(id);
          if (get().encryptedFiles.has(id)) throw new Error(messages.ENCRYPT_ALREADY_ENCRYPTED);
          await steps.refuseIfUploadPending([id]);
          const text = await steps.currentText(id);
          if (isEncryptedText(text)) throw new Error(messages.ENCRYPT_ALREADY_ENCRYPTED);
          await steps.writeTracked(id, await encryptText(text, password));
          await steps.sealGivenUpWrite(id, password);
          sealing.markEncrypted([id]);
          if (get().lockEpoch === epoch) keep(id, password, text);
          else keep(id, undefined, ENCRYPTED_SENTINEL);
        });
      });
      toast.success(messages.ENCRYPT_LOCK_SUCCESS);
    },

    async unlockFile(id, password) {
      const epoch = get().lockEpoch;
      const { text, quiet } = await turns.inTreeTurn([id], () =>
        saveQueues.run(id, async () => {
          // A conflict's held version is what the user last wrote: shown when it is plain,
          // checked when it is encrypted.
          const held = get().heldVersion(id);
          const shown = held !== undefined && !isEncryptedText(held) ? held : undefined;
          const checked = held !== undefined && shown === undefined ? held : await steps.readStored(id);
          if (!isEncryptedText(checked)) {
            if (!get().encryptedFiles.has(id)) throw new Error(messages.ENCRYPT_NOT_ENCRYPTED);
            // Decrypted on another device: a plain note from now on.
            forgetEncrypted(id);
            const plain = shown ?? checked;
            keep(id, undefined, plain);
            return { text: plain, quiet: true };
          }
          const plain = await decryptText(checked, password);
          if (get().lockEpoch !== epoch) throw new Error(messages.ENCRYPT_LOCKED_MEANWHILE);
          // Unlocked before it was ever opened: from here on its saves must be sealed too.
          sealing.markEncrypted([id]);
          const content = shown ?? plain;
          keep(id, password, content);
          return { text: content, quiet: false };
        }),
      );
      if (!quiet) toast.success(messages.ENCRYPT_UNLOCK_SUCCESS);
      return text;
    },

    async changeFilePassword(id, newPassword) {
      const epoch = get().lockEpoch;
      await turns.inTreeTurn([id], async () => {
        steps.refuseInsideEncryptedFolder(id);
        await get().writePendingSavesFirst(id);
        await saveQueues.run(id, async () => {
          if (get().lockEpoch !== epoch) throw new Error(messages.ENCRYPT_LOCKED_MEANWHILE);
          steps.refuseInsideEncryptedFolder(id);
          const oldPassword = passwordOrFail(id);
          await steps.refuseIfUploadPending([id]);
          const text = await steps.currentText(id, oldPassword);
          await steps.writeTracked(id, await encryptText(text, newPassword));
          // A given-up change kept for the user must stay readable with the password they now know.
          await steps.resealGivenUpWrite(id, oldPassword, newPassword);
          sealing.markEncrypted([id]);
          if (get().lockEpoch === epoch) keep(id, newPassword, get().fileContents[id]);
          else keep(id, undefined, ENCRYPTED_SENTINEL);
        });
      });
      toast.success(messages.ENCRYPT_PASSWORD_CHANGED);
    },

    async decryptFile(id) {
      await turns.inTreeTurn([id], async () => {
        steps.refuseInsideEncryptedFolder(id);
        passwordOrFail(id);
        await get().writePendingSavesFirst(id);
        await saveQueues.run(id, async () => {
          steps.refuseInsideEncryptedFolder(id);
          const password = passwordOrFail(id);
          await steps.refuseIfUploadPending([id]);
          const text = await steps.currentText(id, password);
          await steps.writeTracked(id, text);
          await steps.unsealStagedWrite(id, password);
          forgetEncrypted(id);
          const cached = get().fileContents[id];
          keep(id, undefined, cached === ENCRYPTED_SENTINEL ? undefined : cached);
        });
      });
      toast.success(messages.ENCRYPT_FILE_DECRYPT_SUCCESS);
    },

    async lockAllFiles() {
      set((s) => ({ lockEpoch: s.lockEpoch + 1, emptyFolderUnlockTries: {} }));
      const { sessionKeys, folderSessionKeys } = get();
      if (Object.keys(sessionKeys).length === 0 && Object.keys(folderSessionKeys).length === 0) return;
      // What the editors hold is written (sealed) while the passwords are still here.
      if (!(await waitForPendingSaves(undefined, PENDING_SAVE_WAIT_MS))) {
        console.warn('[fileSystemStore] locking with a save still running');
      }
      set((s) => {
        const fileContents = { ...s.fileContents };
        for (const id of s.encryptedFiles) if (id in fileContents) fileContents[id] = ENCRYPTED_SENTINEL;
        return { lockEpoch: s.lockEpoch + 1, sessionKeys: {}, folderSessionKeys: {}, fileContents };
      });
      eventBus.emit('files-locked');
      toast.success(messages.ENCRYPT_ALL_LOCKED);
    },
  };
}
