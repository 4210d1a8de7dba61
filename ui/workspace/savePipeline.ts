// Saving notes: one save of a note at a time, a revision check so a version changed
// elsewhere is never silently overwritten, conflicts the user settles, and cloud writes
// staged in the browser's database so they survive being offline or signed out.
import { editorStore } from '../editor/editorStore';
import {
  SaveConflictError,
  WriteConflictError,
  type FileNode,
  type FileService,
  type RevisionToken,
  type SourceKind,
} from '../services/fileService';
import { fileServiceFor } from '../services/fileServices';
import { formatMessage, messages } from '../shell/messages';
import { ENCRYPTED_SENTINEL } from './encryptionQueries';
import { sourceOfEntry } from './entrySources';
import type { NoteSealing, SealedPayload } from './noteSealing';
import { readFileRevisions, writeFileRevisions } from './persistedMaps';
import { entryOf, nameOf, parentOf, rootOf, type TreeView } from './treeLookups';
import { registerPendingSave, waitForPendingSaves, pendingSaveIds, type PendingSaveEntry } from './pendingSaves';
import { createSerialQueues } from './serialQueue';
import {
  listStagedConflicts,
  listStagedWrites,
  markStagedConflict,
  recordStagedFailure,
  stageWrite,
  unstageWrite,
  MAX_REPLAY_ATTEMPTS,
  type StagedWrite,
} from './stagedWrites';
import type { StoreAccess } from './workspaceState';
import { requestWriteQueueFlush } from './writeQueueRunner';

export interface ConflictRecord {
  fileId: string;
  fileName: string;
  /** The user's version as it would be written. */
  payload: string;
  /** The payload is also staged as a cloud write. */
  staged: boolean;
  /** The other version is being reopened. */
  discarding?: boolean;
  /** Reopening the other version failed. */
  reloadFailed?: boolean;
}

export interface FlushCounts {
  sent: number;
  failed: number;
  skipped: number;
  conflicted: number;
}

export type ConflictChoice = 'mine' | 'theirs' | 'both';

export class WriteQueuedError extends Error {
  override name = 'WriteQueuedError';
  constructor(readonly fileId: string) {
    super(`Write for ${fileId} is queued until the connection returns`);
  }
}

export interface SaveSlice {
  fileRevisions: Record<string, string>;
  saveConflicts: Record<string, ConflictRecord>;
  fileReloads: Record<string, number>;

  saveFile(id: string, text: string): Promise<void>;
  editFile(id: string, name: string, transform: (text: string) => string): Promise<{ content: string; queued: boolean }>;
  flushPendingWrites(): Promise<FlushCounts>;
  resolveSaveConflict(id: string, choice: ConflictChoice): Promise<void>;
  loadSaveConflicts(): Promise<void>;

  /** Flushes pending saves of an entry and what lies below it; see writePendingSavesFirst. */
  writePendingSavesFirst(id: string, failuresAllowed?: boolean): Promise<void>;
  /** The user's held version of a file in an unsettled conflict. */
  heldVersion(id: string): string | undefined;
  recordRevision(id: string, revision: RevisionToken): void;
  forgetRevision(id: string): void;
  /** Drops a conflict whose other version has just been read. */
  dropDiscardedConflict(id: string): void;
  markReloadFailed(id: string): void;
  /** Staged conflicts of earlier runs, loaded once before the first file opens. */
  loadSaveConflictsOnce(): Promise<void>;
  /** Forgets what the store keeps of a deleted file. */
  forgetFile(id: string): void;
}

export const PENDING_SAVE_WAIT_MS = 10_000;

/** Per-file queues: every write of one note, and every read-change-save cycle, in turn. */
export const saveQueues = createSerialQueues();
const editQueues = createSerialQueues();

/** Settles once no edit of the note is queued or running. */
export function editsOfNoteSettled(id: string): Promise<void> {
  return editQueues.idle(id);
}

/** Files whose save (or conflict settlement) is running; a replay leaves them alone. */
const writing = new Set<string>();
/** Replays on their way to the service, by file; they never reject. */
const replaying = new Map<string, Promise<void>>();

/**
 * Runs a live write of a file. It marks the file before anything else, so that no replay
 * starts while the save stages or uploads, and lets a replay already on its way land
 * first: a save reading the revision from before that replay would conflict with it.
 */
async function asLiveWrite<T>(id: string, work: () => Promise<T>): Promise<T> {
  writing.add(id);
  try {
    await replaying.get(id);
    return await work();
  } finally {
    writing.delete(id);
  }
}

const isOnline = () => (typeof navigator === 'undefined' ? true : navigator.onLine !== false);
const isCloud = (source: SourceKind): source is Exclude<SourceKind, 'local'> => source !== 'local';
const isNamed = (error: unknown, name: string) => error instanceof Error && error.name === name;
const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** Writes without a revision check and returns the new revision (plain write: null). */
export async function writeAndTrack(service: FileService, id: string, text: string): Promise<RevisionToken> {
  if (service.writeFileTracked) return (await service.writeFileTracked(id, text)).revision;
  await service.writeFile(id, text);
  return null;
}

/** "plan (conflicted copy 2024-03-05 0907).md" for plan.md at 09:07 on 5 March 2024. */
export function conflictedCopyName(name: string, date: Date): string {
  const dot = name.lastIndexOf('.');
  const [base, extension] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
  const two = (n: number) => String(n).padStart(2, '0');
  const stamp =
    `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ` +
    `${two(date.getHours())}${two(date.getMinutes())}`;
  return formatMessage(messages.SAVE_CONFLICT_COPY_NAME, { base, date: stamp }) + extension;
}

/** What the save side sees of the workspace store it is part of. */
export interface SaveStoreView extends TreeView, SaveSlice {
  fileContents: Record<string, string>;
  lockEpoch: number;
  encryptedFiles: ReadonlySet<string>;
  createFile(folderId: string, name: string): Promise<FileNode | null>;
}

export interface SaveDeps extends StoreAccess<SaveStoreView> {
  /** Reads a note as opening it does, without waiting for edits of it: an edit calls it. */
  readForEdit(id: string): Promise<string>;
  /** Seals what encrypted notes write, and says what their cache may keep. */
  sealing: NoteSealing;
}

export function createSaveSlice(deps: SaveDeps): SaveSlice {
  const { get, set, sealing } = deps;
  const initialRevisions = readFileRevisions();

  function setRevisions(update: (revisions: Record<string, string>) => void): void {
    const fileRevisions = { ...get().fileRevisions };
    update(fileRevisions);
    set({ fileRevisions });
    writeFileRevisions(fileRevisions);
  }

  function setConflict(id: string, record: ConflictRecord | undefined): void {
    set((s) => {
      const saveConflicts = { ...s.saveConflicts };
      if (record) saveConflicts[id] = record;
      else delete saveConflicts[id];
      return { saveConflicts };
    });
  }

  /** An encrypted note locked while its save ran keeps only the sentinel. */
  function cacheText(id: string, text: string, sealed: Pick<SealedPayload, 'encrypted'>, epoch: number): void {
    const content = sealing.cachedAfterSave(text, sealed, epoch);
    set((s) => ({ fileContents: { ...s.fileContents, [id]: content } }));
  }

  function markSettled(id: string, keepUnsaved: boolean): void {
    const editor = editorStore.getState();
    if (keepUnsaved && editor.fileStatus[id]?.saveStatus === 'unsaved') return;
    editor.setDirty(id, false);
    editor.setSaveStatus(id, 'saved');
  }

  /** Uploads one staged write and settles its record. */
  async function replay(record: StagedWrite): Promise<'sent' | 'conflicted' | 'failed' | 'signed-out' | 'skipped'> {
    try {
      // A plain payload of a note that is encrypted by now goes up sealed, or waits for its password.
      const payload = await sealing.replayPayload(record.fileId, record.payload);
      if (payload === null) return 'skipped';
      if (payload !== record.payload) record = { ...record, payload };
      const service = await fileServiceFor(record.source);
      if (service.writeFileTracked) {
        // As in saveFile: without a known base revision there is nothing to check
        // against, and "expect no file" would turn every such replay into a conflict.
        const base = record.baseRevision ?? null;
        const { revision } = await service.writeFileTracked(record.fileId, record.payload, base === null ? {} : { ifMatch: base });
        slice.recordRevision(record.fileId, revision);
      } else {
        await service.writeFile(record.fileId, record.payload);
      }
      await unstageWrite(record.fileId, record.token);
      return 'sent';
    } catch (error) {
      if (error instanceof WriteConflictError || isNamed(error, 'WriteConflictError')) {
        await markStagedConflict(record.fileId, record.token, (error as WriteConflictError).actualRevision);
        if (!get().saveConflicts[record.fileId]) {
          setConflict(record.fileId, { fileId: record.fileId, fileName: record.fileName, payload: record.payload, staged: true });
        }
        return 'conflicted';
      }
      if (isNamed(error, 'CloudAuthError')) return 'signed-out';
      await recordStagedFailure(record.fileId, record.token, errorText(error));
      return 'failed';
    }
  }

  let staleConflictsLoaded: Promise<void> | undefined;

  // The store's own queued saves and edits count as pending saves too.
  const wanted = (keys: string[], ids?: readonly string[]) => (ids ? keys.filter((k) => ids.includes(k)) : keys);
  registerPendingSave({
    flush: (ids) => Promise.all(wanted(saveQueues.keys(), ids).map((k) => saveQueues.idle(k))),
    pendingIds: () => saveQueues.keys(),
  });
  const queuedEdits: PendingSaveEntry = {
    flush: (ids) => Promise.all(wanted(editQueues.keys(), ids).map((k) => editQueues.idle(k))),
    pendingIds: () => editQueues.keys(),
  };
  registerPendingSave(queuedEdits);

  const slice: SaveSlice = {
    fileRevisions: initialRevisions,
    saveConflicts: {},
    fileReloads: {},

    async saveFile(id, text) {
      const before = get().saveConflicts[id];
      if (before?.reloadFailed) throw new Error(formatMessage(messages.SAVE_CONFLICT_RELOAD_FAILED, { name: before.fileName }));
      if (before?.discarding) return;

      await saveQueues.run(id, () => asLiveWrite(id, async () => {
        const conflict = get().saveConflicts[id];
        if (conflict?.discarding) return;
        const epoch = get().lockEpoch;
        const source = sourceOfEntry(get(), id);
        const service = await fileServiceFor(source);
        const name = nameOf(get(), id);
        // Sealed before it is staged or written: no copy of an encrypted note is ever plain.
        const sealed = await sealing.sealForSave(id, text);
        const { payload } = sealed;
        const known = get().fileRevisions[id];

        let token: string | undefined;
        if (isCloud(source)) {
          try {
            token = await stageWrite({ fileId: id, fileName: name, payload, source, baseRevision: known ?? null });
          } catch (error) {
            console.warn('Could not stage pending write; saving without recovery cover', error);
          }
        }

        if (conflict) {
          setConflict(id, { ...conflict, payload, staged: token !== undefined });
          cacheText(id, text, sealed, epoch);
          throw new SaveConflictError(id, conflict.fileName);
        }

        if (isCloud(source) && !isOnline()) {
          if (token === undefined) throw new Error('Cannot save while offline: the change could not be staged');
          cacheText(id, text, sealed, epoch);
          requestWriteQueueFlush();
          throw new WriteQueuedError(id);
        }

        try {
          if (service.writeFileTracked) {
            // A file whose revision was never learned is written without a check: there
            // is nothing to compare against, and a conflict would be a false alarm.
            const { revision } = await service.writeFileTracked(id, payload, known === undefined ? {} : { ifMatch: known });
            slice.recordRevision(id, revision);
          } else {
            await service.writeFile(id, payload);
          }
        } catch (error) {
          if (error instanceof WriteConflictError || isNamed(error, 'WriteConflictError')) {
            if (token !== undefined) await markStagedConflict(id, token, (error as WriteConflictError).actualRevision);
            setConflict(id, { fileId: id, fileName: name, payload, staged: token !== undefined });
            cacheText(id, text, sealed, epoch);
            requestWriteQueueFlush();
            throw new SaveConflictError(id, name);
          }
          if (isNamed(error, 'CloudAuthError') && token !== undefined) {
            cacheText(id, text, sealed, epoch);
            throw new WriteQueuedError(id);
          }
          if (isCloud(source)) {
            if (token !== undefined) await recordStagedFailure(id, token, errorText(error));
            requestWriteQueueFlush();
          }
          throw error;
        }
        if (token !== undefined) await unstageWrite(id, token);
        sealing.settleSaved(id, sealed, epoch);
        cacheText(id, text, sealed, epoch);
      }));
    },

    async editFile(id, _name, transform) {
      return editQueues.run(id, async () => {
        // The edit starts from the latest text: a save of the note still being written, or
        // one an editor holds back, would otherwise be overwritten by the edited old text.
        // (The edit queue itself is not waited for: this edit is part of it.)
        if (!(await waitForPendingSaves([id], PENDING_SAVE_WAIT_MS, { except: queuedEdits }))) {
          throw new Error(messages.SAVE_STILL_RUNNING);
        }
        const text = await deps.readForEdit(id);
        if (text === ENCRYPTED_SENTINEL) throw new Error(messages.TODO_TOGGLE_LOCKED);
        const content = transform(text);
        try {
          await get().saveFile(id, content);
          return { content, queued: false };
        } catch (error) {
          if (error instanceof WriteQueuedError) return { content, queued: true };
          throw error;
        }
      });
    },

    async flushPendingWrites() {
      const counts: FlushCounts = { sent: 0, failed: 0, skipped: 0, conflicted: 0 };
      const signedOut = new Set<string>();
      for (const record of await listStagedWrites()) {
        if (signedOut.has(record.source)) {
          counts.skipped++;
          continue;
        }
        if (writing.has(record.fileId) || replaying.has(record.fileId)) continue;
        if (record.conflict) {
          counts.conflicted++;
          continue;
        }
        if (record.attempts >= MAX_REPLAY_ATTEMPTS) {
          counts.skipped++;
          continue;
        }
        // Registered before the first wait, so a save starting from here on waits for it.
        const outcome = replay(record);
        replaying.set(
          record.fileId,
          outcome.then(
            () => undefined,
            () => undefined,
          ),
        );
        try {
          const result = await outcome;
          if (result === 'skipped') {
            counts.skipped++;
          } else if (result === 'signed-out') {
            signedOut.add(record.source);
            counts.skipped++;
          } else {
            counts[result]++;
          }
        } finally {
          replaying.delete(record.fileId);
        }
      }
      return counts;
    },

    async resolveSaveConflict(id, choice) {
      let copyId: string | undefined;
      if (choice === 'both') {
        const conflict = get().saveConflicts[id];
        if (!conflict || conflict.discarding) return;
        const folder = parentOf(get(), id);
        if (!folder) throw new Error(formatMessage(messages.SAVE_CONFLICT_NO_FOLDER, { name: conflict.fileName }));
        const copy = await get().createFile(folder, conflictedCopyName(conflict.fileName, new Date()));
        if (!copy) return;
        copyId = copy.id;
      }

      await saveQueues.run(id, () => asLiveWrite(id, async () => {
        const conflict = get().saveConflicts[id];
        if (!conflict || conflict.discarding) return;
        const source = sourceOfEntry(get(), id);
        const service = await fileServiceFor(source);
        if (choice === 'mine') {
          const payload = await sealing.conflictPayload(id, conflict.fileName, conflict.payload);
          slice.recordRevision(id, await writeAndTrack(service, id, payload));
          if (isCloud(source)) await unstageWrite(id);
          setConflict(id, undefined);
          markSettled(id, true);
          requestWriteQueueFlush();
          return;
        }
        if (copyId !== undefined) {
          const copyService = await fileServiceFor(sourceOfEntry(get(), copyId));
          slice.recordRevision(copyId, await writeAndTrack(copyService, copyId, conflict.payload));
          // An encrypted payload is opened like any encrypted note, never cached as text.
          sealing.adoptConflictedCopy(copyId, id, conflict.payload, get().lockEpoch);
          if (!get().encryptedFiles.has(copyId)) cacheText(copyId, conflict.payload, { encrypted: false }, get().lockEpoch);
        }
        if (isCloud(source)) await unstageWrite(id);
        setConflict(id, { ...conflict, discarding: true });
        set((s) => {
          const fileContents = { ...s.fileContents };
          delete fileContents[id];
          return { fileContents, fileReloads: { ...s.fileReloads, [id]: (s.fileReloads[id] ?? 0) + 1 } };
        });
        markSettled(id, false);
        requestWriteQueueFlush();
      }));
    },

    async loadSaveConflicts() {
      for (const record of await listStagedConflicts()) {
        if (get().saveConflicts[record.fileId]) continue;
        setConflict(record.fileId, { fileId: record.fileId, fileName: record.fileName, payload: record.payload, staged: true });
      }
    },

    loadSaveConflictsOnce() {
      staleConflictsLoaded ??= get()
        .loadSaveConflicts()
        .catch((error: unknown) => console.error('[fileSystemStore] could not read staged conflicts:', error));
      return staleConflictsLoaded;
    },

    async writePendingSavesFirst(id, failuresAllowed = false) {
      const state = get();
      const entry = entryOf(state, id);
      const files = new Map<string, string>([[id, nameOf(state, id)]]);
      const isFolder = entry?.type === 'folder' || state.directories.some((d) => d.id === id);
      if (isFolder) {
        const walk = (folderId: string, seen: Set<string>) => {
          if (seen.has(folderId)) return;
          seen.add(folderId);
          const children = state.directories.find((d) => d.id === folderId)?.children ?? state.folderChildren[folderId] ?? [];
          for (const child of children) {
            if (child.type === 'file') files.set(child.id, child.name);
            else walk(child.id, seen);
          }
        };
        walk(id, new Set());
        // Pending saves of files the tree has not placed may lie inside this folder.
        const folderRoot = rootOf(state, id)?.id;
        for (const pending of pendingSaveIds()) {
          if (files.has(pending) || pending.startsWith('loose-')) continue;
          const pendingRoot = rootOf(state, pending)?.id;
          if (pendingRoot !== undefined && pendingRoot !== folderRoot) continue;
          if (pendingRoot === undefined || isBelow(pending, id)) files.set(pending, nameOf(state, pending));
        }
      }
      const finished = await waitForPendingSaves([...files.keys()], PENDING_SAVE_WAIT_MS);
      if (!finished) throw new Error(messages.SAVE_STILL_RUNNING);
      if (failuresAllowed) return;
      const statuses = editorStore.getState().fileStatus;
      for (const [fileId, name] of files) {
        const status = statuses[fileId]?.saveStatus;
        if (status === 'error' || status === 'conflict') throw new Error(formatMessage(messages.SAVE_FAILED_FIRST, { name }));
      }

      function isBelow(childId: string, folderId: string): boolean {
        const seen = new Set<string>();
        for (let p = parentOf(state, childId); p !== null && !seen.has(p); p = parentOf(state, p)) {
          if (p === folderId) return true;
          seen.add(p);
        }
        return false;
      }
    },

    heldVersion(id) {
      const conflict = get().saveConflicts[id];
      return conflict && !conflict.discarding ? conflict.payload : undefined;
    },

    recordRevision(id, revision) {
      setRevisions((revisions) => {
        delete revisions[id];
        if (revision) revisions[id] = revision;
      });
    },

    forgetRevision(id) {
      if (id in get().fileRevisions) setRevisions((revisions) => delete revisions[id]);
    },

    dropDiscardedConflict(id) {
      if (get().saveConflicts[id]?.discarding) setConflict(id, undefined);
    },

    markReloadFailed(id) {
      const conflict = get().saveConflicts[id];
      if (conflict?.discarding) setConflict(id, { ...conflict, reloadFailed: true });
    },

    forgetFile(id) {
      set((s) => {
        const fileContents = { ...s.fileContents };
        const saveConflicts = { ...s.saveConflicts };
        delete fileContents[id];
        delete saveConflicts[id];
        return { fileContents, saveConflicts };
      });
      slice.forgetRevision(id);
    },
  };
  return slice;
}
