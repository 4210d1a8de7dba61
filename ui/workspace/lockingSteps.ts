// Steps every locking action takes, a note at a time or across a folder: refusals that
// keep a note's password in one place and its pending upload intact, a note's current
// plaintext, one tracked rewrite, and keeping a staged cloud write sealed like its note.
import { fileServiceFor } from '../services/fileServices';
import { formatMessage, messages } from '../shell/messages';
import { decryptText, encryptText, isEncryptedText } from './encryptedNote';
import { ENCRYPTED_SENTINEL, getEncryptedFolderForFile, type LockingView } from './encryptionQueries';
import { sourceOfEntry } from './entrySources';
import { isOpenInEditor } from './openEditors';
import { writeAndTrack, type SaveSlice } from './savePipeline';
import { getStagedWrite, listStagedWrites, replaceStagedPayload, willReplay, type StagedWrite } from './stagedWrites';
import { nameOf } from './treeLookups';
import type { StoreAccess, WorkspaceState } from './workspaceState';
import { requestWriteQueueFlush } from './writeQueueRunner';

export type StepsView = LockingView & Pick<WorkspaceState, 'fileContents'> & Pick<SaveSlice, 'recordRevision'>;

export interface LockingSteps {
  /** Fails with ENCRYPT_IN_ENCRYPTED_FOLDER when an encrypted folder above sets the file's password. */
  refuseInsideEncryptedFolder(id: string): void;
  /** Fails with ENCRYPT_UPLOAD_PENDING while a cloud write of one of the files will still be replayed. */
  refuseIfUploadPending(ids: string[]): Promise<void>;
  /** The file's text as stored, through its service. */
  readStored(id: string): Promise<string>;
  /** The note's plaintext: an open editor's text, else the stored text, decrypted with `password` when given. */
  currentText(id: string, password?: string): Promise<string>;
  /** Writes the file without a revision check and records the revision it got. */
  writeTracked(id: string, text: string): Promise<void>;
  /** Encrypts the plain payload of a staged write that will not be replayed any more. */
  sealGivenUpWrite(id: string, password: string): Promise<void>;
  /** Decrypts the encrypted payload of the file's staged write. */
  unsealStagedWrite(id: string, password: string): Promise<void>;
  /** Seals the encrypted payload of a given-up staged write with a new password instead of the old. */
  resealGivenUpWrite(id: string, oldPassword: string, newPassword: string): Promise<void>;
}

const isCloudFile = (state: StepsView, id: string) => sourceOfEntry(state, id) !== 'local';

export function createLockingSteps({ get }: StoreAccess<StepsView>): LockingSteps {
  const readStored = async (id: string) => (await fileServiceFor(sourceOfEntry(get(), id))).readFile(id);

  /** Rewrites the payload of the file's staged write with `change`; failures only cost a log line. */
  async function restageWith(id: string, change: (record: StagedWrite) => Promise<string | null>): Promise<void> {
    if (!isCloudFile(get(), id)) return;
    try {
      const record = await getStagedWrite(id);
      if (!record) return;
      const payload = await change(record);
      if (payload !== null) await replaceStagedPayload(id, record.token, payload);
    } catch (error) {
      console.warn('[fileSystemStore] could not encrypt a staged write', error instanceof Error ? error.name : typeof error);
    }
  }

  return {
    refuseInsideEncryptedFolder(id) {
      const state = get();
      const folder = getEncryptedFolderForFile(state, id);
      if (folder === null) return;
      throw new Error(formatMessage(messages.ENCRYPT_IN_ENCRYPTED_FOLDER, { name: nameOf(state, id), folder: nameOf(state, folder) }));
    },

    async refuseIfUploadPending(ids) {
      const cloud = ids.filter((id) => isCloudFile(get(), id));
      if (cloud.length === 0) return;
      let pending: StagedWrite | undefined;
      try {
        if (cloud.length === 1) {
          const record = await getStagedWrite(cloud[0]!);
          pending = record && willReplay(record) ? record : undefined;
        } else {
          const wanted = new Set(cloud);
          pending = (await listStagedWrites()).find((record) => wanted.has(record.fileId) && willReplay(record));
        }
      } catch (error) {
        console.warn('[fileSystemStore] could not read staged writes', error);
        return;
      }
      if (!pending) return;
      requestWriteQueueFlush();
      throw new Error(formatMessage(messages.ENCRYPT_UPLOAD_PENDING, { name: pending.fileName }));
    },

    readStored,

    async currentText(id, password) {
      const cached = get().fileContents[id];
      if (isOpenInEditor(id) && cached !== undefined && cached !== ENCRYPTED_SENTINEL) return cached;
      const stored = await readStored(id);
      return password !== undefined && isEncryptedText(stored) ? decryptText(stored, password) : stored;
    },

    async writeTracked(id, text) {
      const service = await fileServiceFor(sourceOfEntry(get(), id));
      get().recordRevision(id, await writeAndTrack(service, id, text));
    },

    sealGivenUpWrite(id, password) {
      return restageWith(id, async (record) =>
        willReplay(record) || isEncryptedText(record.payload) ? null : encryptText(record.payload, password),
      );
    },

    unsealStagedWrite(id, password) {
      return restageWith(id, async (record) => (isEncryptedText(record.payload) ? decryptText(record.payload, password) : null));
    },

    resealGivenUpWrite(id, oldPassword, newPassword) {
      return restageWith(id, async (record) =>
        willReplay(record) || !isEncryptedText(record.payload)
          ? null
          : encryptText(await decryptText(record.payload, oldPassword), newPassword),
      );
    },
  };
}
