// The user's interface choices. All but three fields survive restarts in local storage under
// one key; the theme script also reads `state.theme` from it before this store exists.
import { create, type StateCreator, type StoreMutatorIdentifier } from 'zustand';
import { persist } from 'zustand/middleware';
import { forgivingLocalStorage } from './persistedStorage';
import { messages } from './messages';
import { STORAGE_KEYS } from './storageKeys';

export type Theme = 'dark' | 'light' | 'system';
export type TodoSortOrder = 'by-file' | 'by-due-date-asc' | 'by-due-date-desc';
export type TodoFilterStatus = 'incomplete' | 'in-progress' | 'completed';
export type MobileSegment = 'files' | 'tasks' | 'recent';
export type MobileSheetDetent = 'full' | 'half' | 'peek';
export type SidebarDensity = 'dense' | 'sparse';
export type SidebarFontSize = 'compact' | 'large';

export interface RecentFile {
  fileId: string;
  fileName: string;
  /** Milliseconds since the epoch. */
  openedAt: number;
}

export interface Preferences {
  theme: Theme;
  /** Editor font size in px, 12–24. */
  fontSize: number;
  leftPanelWidth: number;
  rightPanelWidth: number;
  rightPanelCollapsed: boolean;
  leftPanelCollapsed: boolean;
  zenMode: boolean;
  searchPanelOpen: boolean;
  tocPanelOpen: boolean;
  showLineNumbers: boolean;
  narrowContentWidth: boolean;
  todoSortOrder: TodoSortOrder;
  todoGroupBy: string;
  /** Empty means the active tasks. */
  todoFilters: TodoFilterStatus[];
  /** Root-folder ids; empty means all. */
  todoSourceFilter: string[];
  /** Folder paths; empty means all. */
  todoFolderFilter: string[];
  todoFilterBarOpen: boolean;
  todoSearchQuery: string;
  /** Idle minutes before encrypted notes lock; 0 is off. */
  autoLockTimeout: number;
  mobileActiveTab: string;
  mobileSegment: MobileSegment;
  mobileSheetDetent: MobileSheetDetent;
  /** Newest first, at most `MAX_RECENT_FILES`. */
  recentFiles: RecentFile[];
  sidebarDensity: SidebarDensity;
  sidebarFontSize: SidebarFontSize;
  urlImagePreview: boolean;
  /** True once the stored values have been read. */
  _hydrated: boolean;
}

export interface PreferencesActions {
  setTheme(theme: Theme): void;
  setFontSize(size: number): void;
  setLeftPanelWidth(px: number): void;
  setRightPanelWidth(px: number): void;
  toggleRightPanel(): void;
  toggleLeftPanel(): void;
  setRightPanelCollapsed(collapsed: boolean): void;
  toggleZenMode(): void;
  toggleSearchPanel(): void;
  toggleTocPanel(): void;
  toggleLineNumbers(): void;
  toggleNarrowContentWidth(): void;
  toggleUrlImagePreview(): void;
  toggleTodoFilterBar(): void;
  setTodoSort(order: TodoSortOrder): void;
  setTodoGroup(grouping: string): void;
  toggleTodoFilter(status: TodoFilterStatus): void;
  clearTodoFilters(): void;
  setTodoSourceFilter(ids: string[]): void;
  setTodoFolderFilter(paths: string[]): void;
  setTodoSearchQuery(query: string): void;
  setAutoLockTimeout(minutes: number): void;
  cycleAutoLockTimeout(): void;
  setMobileActiveTab(tab: string): void;
  setMobileSegment(segment: MobileSegment): void;
  setMobileSheetDetent(detent: MobileSheetDetent): void;
  pushRecentFile(fileId: string, fileName: string): void;
  removeRecentFile(fileId: string): void;
  cycleSidebarDensity(): void;
  cycleSidebarFontSize(): void;
}

export type PreferencesState = Preferences & PreferencesActions;

export const MIN_FONT_SIZE = 12;
export const MAX_FONT_SIZE = 24;
export const MAX_RECENT_FILES = 20;
export const AUTO_LOCK_CYCLE = [0, 5, 15, 30, 60] as const;

// Declared in the order the fields are written to storage.
export const DEFAULT_PREFERENCES: Readonly<Preferences> = {
  theme: 'dark',
  fontSize: 16,
  leftPanelWidth: 256,
  rightPanelWidth: 320,
  rightPanelCollapsed: false,
  leftPanelCollapsed: false,
  zenMode: false,
  searchPanelOpen: false,
  tocPanelOpen: false,
  showLineNumbers: true,
  narrowContentWidth: false,
  todoSortOrder: 'by-file',
  todoGroupBy: 'by-folder',
  todoFilters: [],
  todoSourceFilter: [],
  todoFolderFilter: [],
  todoFilterBarOpen: false,
  todoSearchQuery: '',
  autoLockTimeout: 15,
  mobileActiveTab: 'editor',
  mobileSegment: 'files',
  mobileSheetDetent: 'peek',
  recentFiles: [],
  sidebarDensity: 'dense',
  sidebarFontSize: 'compact',
  urlImagePreview: false,
  _hydrated: false,
};

// Session-only: a search and the recent list start empty on every launch.
const SESSION_ONLY = new Set<keyof Preferences>(['_hydrated', 'todoSearchQuery', 'recentFiles']);

const PERSISTED_KEYS = (Object.keys(DEFAULT_PREFERENCES) as Array<keyof Preferences>).filter(
  (key) => !SESSION_ONLY.has(key),
);

export type PersistedPreferences = Omit<Preferences, '_hydrated' | 'todoSearchQuery' | 'recentFiles'>;

/** Only the persisted fields, in their stored order; unknown members read from storage are not written back. */
function persistedPart(state: PreferencesState): PersistedPreferences {
  return Object.fromEntries(PERSISTED_KEYS.map((key) => [key, state[key]])) as PersistedPreferences;
}

function jsonKind(value: unknown): string {
  if (Array.isArray(value)) return 'array';
  return value === null ? 'null' : typeof value;
}

/**
 * Lays the stored members over the defaults one by one. A known field stored with the wrong
 * JSON type (a damaged or hand-edited value) keeps its default, so the panels never meet a
 * string where they expect a list; values are otherwise taken as stored. The hydration flag
 * and the actions are never taken from storage.
 */
function mergeStored(stored: unknown, current: PreferencesState): PreferencesState {
  if (jsonKind(stored) !== 'object') return current;
  const merged: Record<string, unknown> = { ...current };
  for (const [key, value] of Object.entries(stored as Record<string, unknown>)) {
    if (key === '_hydrated') continue;
    if (key in current && jsonKind(value) !== jsonKind(current[key as keyof PreferencesState])) continue;
    merged[key] = value;
  }
  return merged as unknown as PreferencesState;
}

const storage = forgivingLocalStorage<PersistedPreferences>('preferencesStore', 'preferences');

/**
 * Sets `_hydrated` one turn after the store is created. It uses the store's own setter,
 * beneath persist, because loading must not write storage: a value this version cannot read
 * stays untouched until the user changes something.
 */
function withHydrationFlag<T extends { _hydrated: boolean }, Mos extends [StoreMutatorIdentifier, unknown][]>(
  creator: StateCreator<T, [], Mos>,
): StateCreator<T, [], Mos> {
  return (set, get, api) => {
    const initial = creator(set, get, api);
    setTimeout(() => set({ _hydrated: true } as Partial<T>), 0);
    return initial;
  };
}

function flip<K extends keyof Preferences>(key: K) {
  return (state: PreferencesState) => ({ [key]: !state[key] }) as Partial<PreferencesState>;
}

const createPreferences: StateCreator<PreferencesState, [['zustand/persist', unknown]]> = (set, get) => ({
  ...DEFAULT_PREFERENCES,

  setTheme: (theme) => set({ theme }),
  setFontSize: (size) => set({ fontSize: Math.min(MAX_FONT_SIZE, Math.max(MIN_FONT_SIZE, size)) }),
  // The resizable panels clamp the width before they call these.
  setLeftPanelWidth: (px) => set({ leftPanelWidth: px }),
  setRightPanelWidth: (px) => set({ rightPanelWidth: px }),
  toggleRightPanel: () => set(flip('rightPanelCollapsed')),
  toggleLeftPanel: () => set(flip('leftPanelCollapsed')),
  setRightPanelCollapsed: (collapsed) => set({ rightPanelCollapsed: collapsed }),
  toggleZenMode: () => set(flip('zenMode')),
  toggleSearchPanel: () => set(flip('searchPanelOpen')),
  toggleTocPanel: () => set(flip('tocPanelOpen')),
  toggleLineNumbers: () => set(flip('showLineNumbers')),
  toggleNarrowContentWidth: () => set(flip('narrowContentWidth')),
  toggleUrlImagePreview: () => set(flip('urlImagePreview')),
  toggleTodoFilterBar: () => set(flip('todoFilterBarOpen')),

  setTodoSort: (order) => set({ todoSortOrder: order }),
  setTodoGroup: (grouping) => set({ todoGroupBy: grouping }),
  toggleTodoFilter: (status) => {
    const filters = get().todoFilters;
    set({
      todoFilters: filters.includes(status) ? filters.filter((s) => s !== status) : [...filters, status],
    });
  },
  clearTodoFilters: () => set({ todoFilters: [] }),
  setTodoSourceFilter: (ids) => set({ todoSourceFilter: ids }),
  setTodoFolderFilter: (paths) => set({ todoFolderFilter: paths }),
  setTodoSearchQuery: (query) => set({ todoSearchQuery: query }),

  setAutoLockTimeout: (minutes) => set({ autoLockTimeout: Math.max(0, minutes) }),
  cycleAutoLockTimeout: () => {
    const index = (AUTO_LOCK_CYCLE as readonly number[]).indexOf(get().autoLockTimeout);
    // A value off the cycle (an older or hand-set one) starts again at off.
    const next = index < 0 ? 0 : AUTO_LOCK_CYCLE[(index + 1) % AUTO_LOCK_CYCLE.length];
    set({ autoLockTimeout: next });
  },

  setMobileActiveTab: (tab) => set({ mobileActiveTab: tab }),
  setMobileSegment: (segment) => set({ mobileSegment: segment }),
  setMobileSheetDetent: (detent) => set({ mobileSheetDetent: detent }),

  pushRecentFile: (fileId, fileName) => {
    const others = get().recentFiles.filter((entry) => entry.fileId !== fileId);
    set({ recentFiles: [{ fileId, fileName, openedAt: Date.now() }, ...others].slice(0, MAX_RECENT_FILES) });
  },
  removeRecentFile: (fileId) => set({ recentFiles: get().recentFiles.filter((entry) => entry.fileId !== fileId) }),

  cycleSidebarDensity: () => set({ sidebarDensity: get().sidebarDensity === 'dense' ? 'sparse' : 'dense' }),
  cycleSidebarFontSize: () => set({ sidebarFontSize: get().sidebarFontSize === 'compact' ? 'large' : 'compact' }),
});

/**
 * The preferences store. Components select fields with `preferencesStore(selector)` (or its
 * hook-named alias `usePreferencesStore`); other code uses `getState` and `subscribe`.
 */
export const preferencesStore = create<PreferencesState>()(
  withHydrationFlag(
    persist(createPreferences, {
      name: STORAGE_KEYS.UI_PREFERENCES,
      version: 0,
      storage,
      partialize: persistedPart,
      merge: mergeStored,
      // No migration: a value written by another version is logged by persist and ignored.
      onRehydrateStorage: () => (_state, error) => {
        if (error) console.warn(`[preferencesStore] ${messages.LOG_HYDRATION_FAILED}`, error);
      },
    }),
  ),
);

export const usePreferencesStore = preferencesStore;
