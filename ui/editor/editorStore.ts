// Which notes are open in the editor pane, how their saves stand, the primary note's counts and
// the file-tree selection. Only the primary note's name outlives a restart: ids can change
// between runs (browser handles, cloud sessions), so the shell reopens the note by its name.
import { create, type StateCreator } from 'zustand';
import { persist } from 'zustand/middleware';
import { forgivingLocalStorage } from '../shell/persistedStorage';
import { preferencesStore } from '../shell/preferencesStore';
import { STORAGE_KEYS } from '../shell/storageKeys';

export type SaveStatus = 'saved' | 'unsaved' | 'saving' | 'queued' | 'conflict' | 'error';

export interface FileStatus {
  dirty: boolean;
  saveStatus: SaveStatus;
}

export type SelectionMode = 'single' | 'toggle' | 'range';

export interface EditorState {
  primaryFileId: string | null;
  primaryFileName: string | null;
  secondaryFileId: string | null;
  secondaryFileName: string | null;
  splitMode: boolean;
  fileStatus: Record<string, FileStatus>;
  wordCount: number;
  charCount: number;
  selectedFileIds: string[];
  lastClickedId: string | null;
}

export interface EditorActions {
  openFile(id: string, name: string): void;
  closeFile(id: string): void;
  toggleSplit(): void;
  closeSplit(): void;
  setDirty(id: string, dirty: boolean): void;
  setSaveStatus(id: string, status: SaveStatus): void;
  setCounts(words: number, chars: number): void;
  getActiveFileId(): string | null;
  /** `orderedIds`: the file ids in the order the tree shows them; only "range" uses it. */
  selectFile(id: string, mode: SelectionMode, orderedIds?: readonly string[]): void;
  clearSelection(): void;
  updateFileName(id: string, name: string): void;
  updateFileIdentity(oldId: string, newId: string, newName: string): void;
}

export type EditorStoreState = EditorState & EditorActions;

/** The stored form: everything but the primary note's name is pinned to its closed value. */
export interface PersistedEditorState {
  primaryFileId: null;
  primaryFileName: string | null;
  secondaryFileId: null;
  secondaryFileName: null;
  splitMode: false;
  fileStatus: Record<string, never>;
}

export const INITIAL_EDITOR_STATE: Readonly<EditorState> = {
  primaryFileId: null,
  primaryFileName: null,
  secondaryFileId: null,
  secondaryFileName: null,
  splitMode: false,
  fileStatus: {},
  wordCount: 0,
  charCount: 0,
  selectedFileIds: [],
  lastClickedId: null,
};

const UNSAVED_STATUSES: ReadonlySet<SaveStatus> = new Set<SaveStatus>(['unsaved', 'saving', 'error', 'conflict']);

/**
 * True for the states in which leaving would lose or strand an edit. "queued" is not one: the
 * text is already staged in browser storage and syncs on the next run.
 */
export function isUnsavedStatus(status: SaveStatus | null | undefined): boolean {
  return status != null && UNSAVED_STATUSES.has(status);
}

function persistedPart(state: EditorStoreState): PersistedEditorState {
  return {
    primaryFileId: null,
    primaryFileName: state.primaryFileName,
    secondaryFileId: null,
    secondaryFileName: null,
    splitMode: false,
    fileStatus: {},
  };
}

// Only the name is read back, and only when it is text: a hand-edited value with ids or split
// mode in it must not open a slot whose id means nothing in this run.
function mergeStored(stored: unknown, current: EditorStoreState): EditorStoreState {
  if (typeof stored !== 'object' || stored === null) return current;
  const name = (stored as { primaryFileName?: unknown }).primaryFileName;
  return typeof name === 'string' ? { ...current, primaryFileName: name } : current;
}

const storage = forgivingLocalStorage<PersistedEditorState>('editorStore', 'the editor state');

function withoutKey<T>(record: Record<string, T>, key: string): Record<string, T> {
  const { [key]: _dropped, ...rest } = record;
  return rest;
}

const createEditorStore: StateCreator<EditorStoreState, [['zustand/persist', unknown]]> = (set, get) => ({
  ...INITIAL_EDITOR_STATE,

  openFile: (id, name) => {
    preferencesStore.getState().pushRecentFile(id, name);
    set((state) => {
      const fileStatus = Object.hasOwn(state.fileStatus, id)
        ? state.fileStatus
        : { ...state.fileStatus, [id]: { dirty: false, saveStatus: 'saved' as const } };
      // A note opened beside another must not move the tree's selection away from the primary.
      if (state.splitMode) return { secondaryFileId: id, secondaryFileName: name, fileStatus };
      return { primaryFileId: id, primaryFileName: name, selectedFileIds: [id], lastClickedId: id, fileStatus };
    });
  },

  closeFile: (id) =>
    set((state) => {
      const patch: Partial<EditorState> = {};
      if (state.primaryFileId === id) Object.assign(patch, { primaryFileId: null, primaryFileName: null });
      if (state.secondaryFileId === id) {
        Object.assign(patch, { secondaryFileId: null, secondaryFileName: null, splitMode: false });
      }
      if (Object.hasOwn(state.fileStatus, id)) patch.fileStatus = withoutKey(state.fileStatus, id);
      return patch;
    }),

  toggleSplit: () =>
    set((state) =>
      state.splitMode
        ? { secondaryFileId: null, secondaryFileName: null, splitMode: false }
        : { splitMode: true },
    ),

  closeSplit: () =>
    set((state) => ({
      secondaryFileId: null,
      secondaryFileName: null,
      splitMode: false,
      selectedFileIds: state.primaryFileId === null ? [] : [state.primaryFileId],
    })),

  // Both run on every keystroke: an unchanged status leaves the state (and its readers) alone.
  setDirty: (id, dirty) =>
    set((state) => {
      if (state.fileStatus[id]?.dirty === dirty) return state;
      const entry = state.fileStatus[id] ?? { dirty, saveStatus: 'unsaved' };
      return { fileStatus: { ...state.fileStatus, [id]: { ...entry, dirty } } };
    }),

  setSaveStatus: (id, saveStatus) =>
    set((state) => {
      if (state.fileStatus[id]?.saveStatus === saveStatus) return state;
      const entry = state.fileStatus[id] ?? { dirty: false, saveStatus };
      return { fileStatus: { ...state.fileStatus, [id]: { ...entry, saveStatus } } };
    }),

  setCounts: (words, chars) => set({ wordCount: words, charCount: chars }),

  getActiveFileId: () => {
    const { splitMode, secondaryFileId, primaryFileId } = get();
    return splitMode && secondaryFileId !== null ? secondaryFileId : primaryFileId;
  },

  selectFile: (id, mode, orderedIds = []) =>
    set((state) => {
      if (mode === 'toggle') {
        const selected = state.selectedFileIds.includes(id)
          ? state.selectedFileIds.filter((other) => other !== id)
          : [...state.selectedFileIds, id];
        return { selectedFileIds: selected, lastClickedId: id };
      }
      if (mode === 'range' && state.lastClickedId !== null) {
        const from = orderedIds.indexOf(state.lastClickedId);
        const to = orderedIds.indexOf(id);
        // The anchor stays put, so further Shift-clicks re-span from the same file.
        if (from >= 0 && to >= 0) {
          return { selectedFileIds: orderedIds.slice(Math.min(from, to), Math.max(from, to) + 1) };
        }
      }
      return { selectedFileIds: [id], lastClickedId: id };
    }),

  clearSelection: () => set({ selectedFileIds: [], lastClickedId: null }),

  updateFileName: (id, name) =>
    set((state) => {
      const patch: Partial<EditorState> = {};
      if (state.primaryFileId === id) patch.primaryFileName = name;
      if (state.secondaryFileId === id) patch.secondaryFileName = name;
      return patch;
    }),

  updateFileIdentity: (oldId, newId, newName) =>
    set((state) => {
      const patch: Partial<EditorState> = {};
      if (state.primaryFileId === oldId) Object.assign(patch, { primaryFileId: newId, primaryFileName: newName });
      if (state.secondaryFileId === oldId) {
        Object.assign(patch, { secondaryFileId: newId, secondaryFileName: newName });
      }
      if (state.lastClickedId === oldId) patch.lastClickedId = newId;
      if (state.selectedFileIds.includes(oldId)) {
        const renamed = state.selectedFileIds.map((id) => (id === oldId ? newId : id));
        patch.selectedFileIds = renamed.filter((id, index) => renamed.indexOf(id) === index);
      }
      if (Object.hasOwn(state.fileStatus, oldId)) {
        patch.fileStatus = { ...withoutKey(state.fileStatus, oldId), [newId]: state.fileStatus[oldId] };
      }
      return patch;
    }),
});

/**
 * The open-documents store. Components select with `editorStore(selector)` (or the hook-named
 * alias `useEditorStore`); services use `getState` and `subscribe`.
 */
export const editorStore = create<EditorStoreState>()(
  persist(createEditorStore, {
    name: STORAGE_KEYS.EDITOR_STATE,
    version: 0,
    storage,
    partialize: persistedPart,
    merge: mergeStored,
    onRehydrateStorage: () => (_state, error) => {
      if (error) console.warn('[editorStore] could not read the stored editor state:', error);
    },
  }),
);

export const useEditorStore = editorStore;
