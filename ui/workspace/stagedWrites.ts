// Staged cloud writes: the payload of a cloud save is put into the browser's key-value
// database before it is uploaded, so an offline or signed-out save survives a reload and
// is replayed later. One record per file, in idb-keyval's default database and store
// (shared with quick files and browser root handles).
//
// Every read-modify-write happens inside one database transaction: a save that finishes
// and unstages "its" record must never delete the record a newer save has just staged.
import { createStore, promisifyRequest, type UseStore } from 'idb-keyval';
import type { RevisionToken } from '../services/fileService';

export type CloudSource = 'google-drive' | 'onedrive';

export interface StagedWrite {
  fileId: string;
  /** For messages only. */
  fileName: string;
  /** Exactly what is uploaded; already encrypted for encrypted notes. */
  payload: string;
  source: CloudSource;
  /** First staging, ms since 1970; a restaging keeps it. */
  queuedAt: number;
  /** Failed replays; a restaging keeps it. */
  attempts: number;
  /** Identifies this staging, so that only its own save may remove or update it. */
  token: string;
  /** The revision the save expects to replace. */
  baseRevision?: RevisionToken;
  /** The server had another revision; a restaging keeps it. */
  conflict?: boolean;
  lastError?: string;
}

export interface StageWriteInput {
  fileId: string;
  fileName: string;
  payload: string;
  source: CloudSource;
  baseRevision?: RevisionToken;
}

export const STAGED_WRITE_PREFIX = 'pending-write:';
/** A staged write that has failed this often is no longer replayed (unless it is a conflict). */
export const MAX_REPLAY_ATTEMPTS = 10;

const CLOUD_SOURCES: readonly string[] = ['google-drive', 'onedrive'];

export const stagedWriteKey = (fileId: string) => STAGED_WRITE_PREFIX + fileId;

export function isValidStagedWrite(value: unknown): value is StagedWrite {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Record<string, unknown>;
  return (
    typeof record.fileId === 'string' &&
    typeof record.fileName === 'string' &&
    typeof record.payload === 'string' &&
    typeof record.source === 'string' &&
    CLOUD_SOURCES.includes(record.source) &&
    typeof record.token === 'string' &&
    typeof record.queuedAt === 'number' &&
    typeof record.attempts === 'number'
  );
}

/** A conflict waits for the user however often it failed; anything else gives up after 10 tries. */
export function willReplay(record: Pick<StagedWrite, 'attempts' | 'conflict'>): boolean {
  return record.conflict === true || record.attempts < MAX_REPLAY_ATTEMPTS;
}

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

/** A UUID, or where the page has no UUID source (insecure contexts) time + random characters. */
export function newStagingToken(): string {
  const cryptoApi = globalThis.crypto as Crypto | undefined;
  if (typeof cryptoApi?.randomUUID === 'function') return cryptoApi.randomUUID();
  let suffix = '';
  if (typeof cryptoApi?.getRandomValues === 'function') {
    for (const byte of cryptoApi.getRandomValues(new Uint8Array(8))) suffix += BASE36[byte % 36];
  } else {
    for (let i = 0; i < 8; i++) suffix += BASE36[Math.floor(Math.random() * 36)];
  }
  return `${Date.now().toString(36)}-${suffix}`;
}

// The same database and store idb-keyval's own functions use; opened on first use so that
// merely importing this module never touches the database.
let database: UseStore | undefined;
const store = (): UseStore => (database ??= createStore('keyval-store', 'keyval'));

type Change = { put: StagedWrite } | 'delete' | 'keep';

/**
 * Reads `key` and lets `apply` write within the same transaction. The writes are issued
 * from the request's own success handler, not from a later promise step: some web views
 * close a transaction before promise callbacks run.
 */
function readThenWrite<R>(key: string, apply: (current: unknown, objectStore: IDBObjectStore) => R): Promise<R> {
  return store()('readwrite', (objectStore) =>
    new Promise<R>((resolve, reject) => {
      const request = objectStore.get(key);
      request.onerror = () => reject(request.error);
      request.onsuccess = () => {
        let result: R;
        try {
          result = apply(request.result, objectStore);
        } catch (error) {
          objectStore.transaction.abort();
          reject(error);
          return;
        }
        promisifyRequest(objectStore.transaction).then(() => resolve(result), reject);
      };
    }),
  );
}

/** Reads one file's record and applies `decide` to it in the same transaction. */
async function change(fileId: string, decide: (current: unknown) => Change): Promise<void> {
  const key = stagedWriteKey(fileId);
  await readThenWrite(key, (current, objectStore) => {
    const outcome = decide(current);
    if (outcome === 'delete') objectStore.delete(key);
    else if (outcome !== 'keep') objectStore.put(outcome.put, key);
  });
}

/** Stages `payload` for upload and returns the new staging's token. */
export async function stageWrite(input: StageWriteInput): Promise<string> {
  if (!CLOUD_SOURCES.includes(input.source)) {
    throw new TypeError(`Only cloud writes are staged, not "${String(input.source)}"`);
  }
  const token = newStagingToken();
  await change(input.fileId, (current) => {
    const kept = isValidStagedWrite(current) ? current : undefined;
    const record: StagedWrite = {
      fileId: input.fileId,
      fileName: input.fileName,
      payload: input.payload,
      source: input.source,
      queuedAt: kept?.queuedAt ?? Date.now(),
      attempts: kept?.attempts ?? 0,
      token,
    };
    if (input.baseRevision !== undefined) record.baseRevision = input.baseRevision;
    if (kept?.conflict !== undefined) record.conflict = kept.conflict;
    return { put: record };
  });
  return token;
}

/** Removes the file's staged write; with a token, only while it is still that staging. */
export function unstageWrite(fileId: string, token?: string): Promise<void> {
  return change(fileId, (current) => {
    if (current === undefined) return 'keep';
    if (token === undefined || !isValidStagedWrite(current) || current.token === token) return 'delete';
    return 'keep';
  });
}

/**
 * Applies `update` to the file's record when it is valid and (given a token) still that
 * staging; an invalid record touched here is deleted.
 */
function updateStaged(fileId: string, token: string | undefined, update: (record: StagedWrite) => StagedWrite) {
  return change(fileId, (current) => {
    if (current === undefined) return 'keep';
    if (!isValidStagedWrite(current)) return 'delete';
    if (token !== undefined && current.token !== token) return 'keep';
    return { put: update(current) };
  });
}

/** Replaces the payload of the file's staged write, as long as it is still the staging `token`. */
export function replaceStagedPayload(fileId: string, token: string, payload: string): Promise<void> {
  return updateStaged(fileId, token, (record) => ({ ...record, payload }));
}

export function recordStagedFailure(fileId: string, token: string, message: string): Promise<void> {
  return updateStaged(fileId, token, (record) => ({ ...record, lastError: message, attempts: record.attempts + 1 }));
}

export function markStagedConflict(
  fileId: string,
  token: string | undefined,
  serverRevision: RevisionToken,
): Promise<void> {
  return updateStaged(fileId, token, (record) => ({
    ...record,
    conflict: true,
    lastError: `File changed remotely (server revision ${serverRevision ?? 'unknown'})`,
    attempts: record.attempts + 1,
  }));
}

/**
 * Carries a staged write over to the id a rename or move gave the file (and its new
 * name). Resolves true when a valid record was moved; an invalid one is deleted.
 */
export async function moveStagedWrite(oldId: string, newId: string, newName?: string): Promise<boolean> {
  const newKey = stagedWriteKey(newId);
  return readThenWrite(stagedWriteKey(oldId), (current, objectStore) => {
    if (current === undefined) return false;
    objectStore.delete(stagedWriteKey(oldId));
    if (!isValidStagedWrite(current)) return false;
    objectStore.put({ ...current, fileId: newId, fileName: newName ?? current.fileName }, newKey);
    return true;
  });
}

export async function getStagedWrite(fileId: string): Promise<StagedWrite | undefined> {
  const current = await store()('readonly', (objectStore) =>
    promisifyRequest(objectStore.get(stagedWriteKey(fileId))),
  );
  return isValidStagedWrite(current) ? current : undefined;
}

/** Every valid staged write, the oldest first. */
export async function listStagedWrites(): Promise<StagedWrite[]> {
  // Every key that starts with the prefix sorts at or after it and before the prefix whose
  // last character is the next one (":" + 1 = ";").
  const range = IDBKeyRange.bound(STAGED_WRITE_PREFIX, STAGED_WRITE_PREFIX.slice(0, -1) + ';', false, true);
  const found = await store()('readonly', (objectStore) => promisifyRequest(objectStore.getAll(range)));
  return (found as unknown[])
    .filter(isValidStagedWrite)
    .sort((a, b) => a.queuedAt - b.queuedAt);
}

export async function listStagedConflicts(): Promise<StagedWrite[]> {
  return (await listStagedWrites()).filter((record) => record.conflict === true);
}
