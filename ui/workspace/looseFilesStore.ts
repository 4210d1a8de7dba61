// Quick files: notes that belong to no folder, kept in this browser's storage. This small
// store keeps their list (persisted under "nolvik:looseFiles"); their texts live in the
// key-value database (../services/looseFileStorage). The workspace store routes opening,
// saving and renaming of "loose-" ids here.
import { toast } from 'sonner';
import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { editorStore } from '../editor/editorStore';
import { uniqueName } from '../services/fileService';
import { saveTextToDisk, type DiskSaveOutcome } from '../services/looseFileExport';
import {
  errorName,
  isLooseFileId,
  looseTextStorage,
  newLooseFileId,
  type LooseTextStorage,
} from '../services/looseFileStorage';
import { looseFileTexts } from '../services/looseFileTexts';
import { isCanvasFile, isSupportedFile } from '../services/supportedFiles';
import { formatMessage, messages } from '../shell/messages';
import { forgivingLocalStorage } from '../shell/persistedStorage';
import { STORAGE_KEYS } from '../shell/storageKeys';
import { PENDING_SAVE_WAIT_MS } from './savePipeline';
import { waitForPendingSaves } from './pendingSaves';
import { createSerialQueues } from './serialQueue';
import { EMPTY_CANVAS_TEXT } from './workspaceState';

export { isLooseFileId };

export interface LooseFileRecord {
  id: string;
  name: string;
  createdAt: number;
}

/** A file from outside (an upload or a drop): its name and a way to read its text. */
export interface OutsideFile {
  name: string;
  text(): Promise<string>;
}

export interface LooseFilesState {
  looseFiles: LooseFileRecord[];
}

export interface LooseFilesActions {
  /** The new record, opened in the editor; null when the browser would not store it (shown). */
  createLooseFile(name?: string): Promise<LooseFileRecord | null>;
  /** Throws when a file cannot be read or stored; the files stored before it stay. */
  importLooseFiles(files: readonly OutsideFile[]): Promise<void>;
  openLooseFile(id: string): void;
  closeLooseFile(id: string): Promise<void>;
  saveLooseFileToDisk(id: string): Promise<void>;
  renameLooseFile(id: string, name: string): void;

  /** The text of a quick file: a text the browser refused to store, else the stored one. */
  readLooseFileText(id: string): Promise<string>;
  /** Stores the text if the quick file still exists; false when it does not. */
  writeLooseFileText(id: string, text: string): Promise<boolean>;
  /** Gives a quick file with no text (or only blanks) the empty canvas. */
  fillEmptyWithCanvas(id: string): Promise<void>;
}

export type LooseFilesStore = LooseFilesState & LooseFilesActions;

export interface LooseFilesDeps {
  storage: LooseTextStorage;
  editor: { openFile(id: string, name: string): void; closeFile(id: string): void };
  saveToDisk(name: string, text: string): Promise<DiskSaveOutcome>;
  /** Writes the editor's pending save of the file before its text is taken. */
  flushPendingSave(id: string): Promise<void>;
  notify: { success(text: string): void; error(text: string): void };
  newId(): string;
  now(): number;
}

type SetState = (update: Partial<LooseFilesState> | ((state: LooseFilesStore) => Partial<LooseFilesState>)) => void;
type GetState = () => LooseFilesStore;

const errorText = (error: unknown) =>
  typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string'
    ? (error as { message: string }).message
    : String(error);
const isAbort = (error: unknown) => errorName(error) === 'AbortError';

/** "notes" → "notes.md"; a name with an extension stays. */
export function withNoteExtension(name: string): string {
  return name.includes('.') ? name : `${name}.md`;
}

export function createLooseFiles(deps: LooseFilesDeps) {
  return (set: SetState, get: GetState): LooseFilesStore => {
    // Writes and deletes of one quick file, in turn: a save that was on its way when the
    // file was closed must not bring its text back.
    const writes = createSerialQueues();
    // Texts the browser would not store; they are what the quick file holds until it can.
    const unstored = new Map<string, string>();
    const exists = (id: string) => get().looseFiles.some((record) => record.id === id);
    const recordOf = (id: string) => get().looseFiles.find((record) => record.id === id);

    async function store(id: string, text: string): Promise<void> {
      try {
        await deps.storage.write(id, text);
        unstored.delete(id);
      } catch (error) {
        unstored.set(id, text);
        throw error;
      }
    }

    return {
      looseFiles: [],

      async createLooseFile(name) {
        const wanted = withNoteExtension(name?.trim() || 'Untitled.md');
        const free = uniqueName(
          wanted,
          get().looseFiles.map((record) => record.name),
        );
        const record: LooseFileRecord = { id: deps.newId(), name: free, createdAt: deps.now() };
        try {
          await writes.run(record.id, () => deps.storage.write(record.id, isCanvasFile(free) ? EMPTY_CANVAS_TEXT : ''));
        } catch (error) {
          deps.notify.error(errorText(error));
          return null;
        }
        set((s) => ({ looseFiles: [...s.looseFiles, record] }));
        deps.editor.openFile(record.id, record.name);
        return record;
      },

      async importLooseFiles(files) {
        const kept = files.filter((file) => isSupportedFile(file.name));
        if (files.length > 0 && kept.length === 0) {
          deps.notify.error(messages.LOOSE_FILES_UNSUPPORTED);
          return;
        }
        let last: LooseFileRecord | undefined;
        try {
          for (const file of kept) {
            const text = await file.text();
            const record: LooseFileRecord = { id: deps.newId(), name: file.name, createdAt: deps.now() };
            await writes.run(record.id, () => deps.storage.write(record.id, text));
            set((s) => ({ looseFiles: [...s.looseFiles, record] }));
            last = record;
          }
        } finally {
          // What was stored is shown, also when a later file failed.
          const newest = get().looseFiles.at(-1);
          if (last && newest) deps.editor.openFile(newest.id, newest.name);
        }
      },

      openLooseFile(id) {
        const record = recordOf(id);
        if (record) deps.editor.openFile(record.id, record.name);
      },

      async closeLooseFile(id) {
        try {
          await writes.run(id, () => deps.storage.remove(id));
        } catch (error) {
          // The quick file stays listed: it is not gone while its text is still stored.
          deps.notify.error(errorText(error));
          return;
        }
        unstored.delete(id);
        set((s) => ({ looseFiles: s.looseFiles.filter((record) => record.id !== id) }));
        deps.editor.closeFile(id);
      },

      async saveLooseFileToDisk(id) {
        try {
          await deps.flushPendingSave(id);
          const record = recordOf(id);
          if (!record) return;
          const text = await get().readLooseFileText(id);
          const outcome = await deps.saveToDisk(record.name, text);
          if (outcome.saved) deps.notify.success(messages.LOOSE_FILES_SAVE_SUCCESS);
        } catch (error) {
          if (isAbort(error)) return;
          console.error('[looseFiles] save to disk failed:', error);
          deps.notify.error(formatMessage(looseFileTexts.SAVE_FAILED, { message: errorText(error) }));
        }
      },

      renameLooseFile(id, name) {
        if (!exists(id)) return;
        set((s) => ({ looseFiles: s.looseFiles.map((record) => (record.id === id ? { ...record, name } : record)) }));
      },

      async readLooseFileText(id) {
        const held = unstored.get(id);
        if (held !== undefined) return held;
        return deps.storage.read(id);
      },

      writeLooseFileText(id, text) {
        return writes.run(id, async () => {
          if (!exists(id)) return false;
          await store(id, text);
          return true;
        });
      },

      async fillEmptyWithCanvas(id) {
        const text = await get().readLooseFileText(id);
        if (text.trim() !== '') return;
        await writes.run(id, async () => {
          if (exists(id)) await store(id, EMPTY_CANVAS_TEXT);
        });
      },
    };
  };
}

/** Records as stored: anything that is not a well-formed quick-file record is dropped. */
function storedRecords(value: unknown): LooseFileRecord[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (record): record is LooseFileRecord =>
      typeof record === 'object' &&
      record !== null &&
      typeof record.id === 'string' &&
      isLooseFileId(record.id) &&
      typeof record.name === 'string' &&
      typeof record.createdAt === 'number',
  );
}

export const useLooseFilesStore = create<LooseFilesStore>()(
  persist(
    createLooseFiles({
      storage: looseTextStorage,
      editor: {
        openFile: (id, name) => editorStore.getState().openFile(id, name),
        closeFile: (id) => editorStore.getState().closeFile(id),
      },
      saveToDisk: saveTextToDisk,
      flushPendingSave: async (id) => {
        if (!(await waitForPendingSaves([id], PENDING_SAVE_WAIT_MS))) throw new Error(messages.SAVE_STILL_RUNNING);
      },
      notify: { success: (text) => toast.success(text), error: (text) => toast.error(text) },
      newId: newLooseFileId,
      now: () => Date.now(),
    }),
    {
      name: STORAGE_KEYS.LOOSE_FILES,
      version: 0,
      storage: forgivingLocalStorage<LooseFilesState>('looseFiles', 'the list of quick files'),
      partialize: (state) => ({ looseFiles: state.looseFiles }),
      merge: (stored, current) => ({
        ...current,
        looseFiles: storedRecords((stored as Partial<LooseFilesState> | undefined)?.looseFiles),
      }),
    },
  ),
);

export const looseFilesStore = useLooseFilesStore;
