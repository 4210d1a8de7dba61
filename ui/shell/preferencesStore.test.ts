// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PreferencesState } from './preferencesStore';

const KEY = 'nolvik:preferences';

// Every field in the stored order, except `_hydrated`, `todoSearchQuery` and `recentFiles`.
const PERSISTED_FIELDS = [
  'theme', 'fontSize', 'leftPanelWidth', 'rightPanelWidth', 'rightPanelCollapsed',
  'leftPanelCollapsed', 'zenMode', 'searchPanelOpen', 'tocPanelOpen', 'showLineNumbers',
  'narrowContentWidth', 'todoSortOrder', 'todoGroupBy', 'todoFilters', 'todoSourceFilter',
  'todoFolderFilter', 'todoFilterBarOpen', 'autoLockTimeout', 'mobileActiveTab', 'mobileSegment',
  'mobileSheetDetent', 'sidebarDensity', 'sidebarFontSize', 'urlImagePreview',
];

const DEFAULTS = {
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

/** A fresh store, as after a (re)start of the page with whatever is in local storage now. */
async function startStore() {
  vi.resetModules();
  const { preferencesStore } = await import('./preferencesStore');
  return preferencesStore;
}

/** Starts with `raw` as the stored value (null: nothing stored). */
async function startWith(raw: string | null) {
  if (raw !== null) localStorage.setItem(KEY, raw);
  return startStore();
}

function fields(state: PreferencesState) {
  return Object.fromEntries(Object.entries(state).filter(([, value]) => typeof value !== 'function'));
}

function storedValue() {
  const raw = localStorage.getItem(KEY);
  return raw === null ? null : JSON.parse(raw);
}

const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  localStorage.clear();
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('preferencesStore defaults and persisted form', () => {
  it('starts with the defaults when nothing is stored, and loading writes nothing', async () => {
    const store = await startStore();
    expect(fields(store.getState())).toEqual(DEFAULTS);
    await nextTurn();
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it('writes all persisted fields, and only those, with version 0 after any change', async () => {
    const store = await startStore();
    const { setTheme, setTodoSearchQuery, pushRecentFile } = store.getState();
    setTodoSearchQuery('milk');
    pushRecentFile('f1', 'Groceries.md');
    setTheme('light');

    const stored = storedValue();
    expect(Object.keys(stored)).toEqual(['state', 'version']);
    expect(stored.version).toBe(0);
    expect(Object.keys(stored.state)).toEqual(PERSISTED_FIELDS);
    expect(stored.state).toEqual({
      ...Object.fromEntries(PERSISTED_FIELDS.map((f) => [f, DEFAULTS[f as keyof typeof DEFAULTS]])),
      theme: 'light',
    });
  });

  it('writes even when only a session-only field changed, still without it', async () => {
    const store = await startStore();
    store.getState().setTodoSearchQuery('milk');
    const stored = storedValue();
    expect(stored.state).not.toHaveProperty('todoSearchQuery');
    expect(stored.state).not.toHaveProperty('recentFiles');
    expect(stored.state).not.toHaveProperty('_hydrated');
  });

  it('sets _hydrated in a later turn than creation, without writing storage', async () => {
    const store = await startWith('{"state":{"theme":"light"},"version":0}');
    expect(store.getState()._hydrated).toBe(false);
    expect(store.getState().theme).toBe('light');
    await nextTurn();
    expect(store.getState()._hydrated).toBe(true);
    expect(localStorage.getItem(KEY)).toBe('{"state":{"theme":"light"},"version":0}');
  });
});

describe('preferencesStore limits', () => {
  it.each([
    [30, 24],
    [8, 12],
    [12, 12],
    [24, 24],
    [18, 18],
  ])('setFontSize(%i) stores %i', async (input, expected) => {
    const store = await startStore();
    store.getState().setFontSize(input);
    expect(store.getState().fontSize).toBe(expected);
    expect(storedValue().state.fontSize).toBe(expected);
  });

  it.each([
    [-5, 0],
    [0, 0],
    [45, 45],
  ])('setAutoLockTimeout(%i) stores %i', async (input, expected) => {
    const store = await startStore();
    store.getState().setAutoLockTimeout(input);
    expect(store.getState().autoLockTimeout).toBe(expected);
  });

  it.each([
    [0, 5],
    [5, 15],
    [15, 30],
    [30, 60],
    [60, 0],
    [7, 0],
  ])('cycleAutoLockTimeout from %i gives %i', async (from, to) => {
    const store = await startWith(JSON.stringify({ state: { autoLockTimeout: from }, version: 0 }));
    store.getState().cycleAutoLockTimeout();
    expect(store.getState().autoLockTimeout).toBe(to);
  });

  it('panel widths are stored as passed', async () => {
    const store = await startStore();
    store.getState().setLeftPanelWidth(999);
    store.getState().setRightPanelWidth(10);
    expect(store.getState()).toMatchObject({ leftPanelWidth: 999, rightPanelWidth: 10 });
  });
});

describe('preferencesStore operations', () => {
  it.each([
    ['toggleRightPanel', 'rightPanelCollapsed'],
    ['toggleLeftPanel', 'leftPanelCollapsed'],
    ['toggleZenMode', 'zenMode'],
    ['toggleSearchPanel', 'searchPanelOpen'],
    ['toggleTocPanel', 'tocPanelOpen'],
    ['toggleLineNumbers', 'showLineNumbers'],
    ['toggleNarrowContentWidth', 'narrowContentWidth'],
    ['toggleUrlImagePreview', 'urlImagePreview'],
    ['toggleTodoFilterBar', 'todoFilterBarOpen'],
  ] as const)('%s inverts %s and nothing else', async (action, field) => {
    const store = await startStore();
    const before = fields(store.getState());
    store.getState()[action]();
    expect(fields(store.getState())).toEqual({ ...before, [field]: !before[field] });
    store.getState()[action]();
    expect(fields(store.getState())).toEqual(before);
  });

  it.each([
    ['cycleSidebarDensity', 'sidebarDensity', 'sparse', 'dense'],
    ['cycleSidebarFontSize', 'sidebarFontSize', 'large', 'compact'],
  ] as const)('%s alternates %s', async (action, field, first, second) => {
    const store = await startStore();
    store.getState()[action]();
    expect(store.getState()[field]).toBe(first);
    store.getState()[action]();
    expect(store.getState()[field]).toBe(second);
  });

  it('toggleTodoFilter appends a missing status and removes a present one', async () => {
    const store = await startStore();
    const { toggleTodoFilter, clearTodoFilters } = store.getState();
    toggleTodoFilter('completed');
    toggleTodoFilter('incomplete');
    expect(store.getState().todoFilters).toEqual(['completed', 'incomplete']);
    toggleTodoFilter('completed');
    expect(store.getState().todoFilters).toEqual(['incomplete']);
    clearTodoFilters();
    expect(store.getState().todoFilters).toEqual([]);
  });

  it('wakes a subscriber with the changed state', async () => {
    const store = await startStore();
    const listener = vi.fn();
    store.subscribe(listener);
    store.getState().setTodoGroup('by-file');
    expect(listener).toHaveBeenCalledTimes(1);
    expect(listener.mock.calls[0][0].todoGroupBy).toBe('by-file');
  });
});

describe('preferencesStore recent files', () => {
  it('opening a file again keeps one entry, moved to the front with the new time', async () => {
    const store = await startStore();
    const now = vi.spyOn(Date, 'now');
    const { pushRecentFile } = store.getState();
    now.mockReturnValue(1000);
    pushRecentFile('a', 'A.md');
    now.mockReturnValue(2000);
    pushRecentFile('b', 'B.md');
    now.mockReturnValue(3000);
    pushRecentFile('a', 'A renamed.md');

    expect(store.getState().recentFiles).toEqual([
      { fileId: 'a', fileName: 'A renamed.md', openedAt: 3000 },
      { fileId: 'b', fileName: 'B.md', openedAt: 2000 },
    ]);
  });

  it('keeps the 20 newest: the 21st distinct file pushes out the oldest', async () => {
    const store = await startStore();
    for (let i = 1; i <= 21; i++) store.getState().pushRecentFile(`f${i}`, `${i}.md`);
    const ids = store.getState().recentFiles.map((entry) => entry.fileId);
    expect(ids).toHaveLength(20);
    expect(ids[0]).toBe('f21');
    expect(ids).not.toContain('f1');
    expect(ids[19]).toBe('f2');
  });

  it('removeRecentFile drops that file only', async () => {
    const store = await startStore();
    store.getState().pushRecentFile('a', 'A.md');
    store.getState().pushRecentFile('b', 'B.md');
    store.getState().removeRecentFile('a');
    expect(store.getState().recentFiles.map((entry) => entry.fileId)).toEqual(['b']);
  });
});

describe('preferencesStore restart', () => {
  it('restores persisted fields as left, while the search text and recent files start empty', async () => {
    const first = await startStore();
    const s = first.getState();
    s.toggleTodoFilter('in-progress');
    s.toggleTodoFilterBar();
    s.setLeftPanelWidth(300);
    s.setRightPanelWidth(400);
    s.setTodoSourceFilter(['root-1']);
    s.setTodoSearchQuery('milk');
    s.pushRecentFile('a', 'A.md');

    const second = await startStore();
    expect(second).not.toBe(first);
    expect(second.getState()).toMatchObject({
      todoFilters: ['in-progress'],
      todoFilterBarOpen: true,
      leftPanelWidth: 300,
      rightPanelWidth: 400,
      todoSourceFilter: ['root-1'],
      todoSearchQuery: '',
      recentFiles: [],
    });
  });

  it('lays a partial stored state over the defaults, carrying unknown members along', async () => {
    const store = await startWith('{"state":{"theme":"system","zenMode":true,"legacyFlag":1},"version":0}');
    expect(fields(store.getState())).toEqual({ ...DEFAULTS, theme: 'system', zenMode: true, legacyFlag: 1 });
  });

  it('uses a stored state that has no numeric version', async () => {
    const store = await startWith('{"state":{"fontSize":20}}');
    expect(store.getState().fontSize).toBe(20);
  });

  it('ignores a value of another version entirely, logs why, and leaves it in storage', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const raw = '{"state":{"theme":"light","fontSize":20},"version":1}';
    const store = await startWith(raw);
    await nextTurn();

    expect(fields(store.getState())).toEqual({ ...DEFAULTS, _hydrated: true });
    expect(error).toHaveBeenCalledWith(
      "State loaded from storage couldn't be migrated since no migrate function was provided",
    );
    expect(localStorage.getItem(KEY)).toBe(raw);
  });

  it.each([
    ['truncated JSON', '{"state":{"theme":"li'],
    ['plain text', 'dark'],
  ])('falls back to the defaults and warns when the value is %s', async (_label, raw) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = await startWith(raw);
    await nextTurn();

    expect(fields(store.getState())).toEqual({ ...DEFAULTS, _hydrated: true });
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toContain('Failed to hydrate UI preferences:');
    expect(warn.mock.calls[0][1]).toBeInstanceOf(SyntaxError);
  });

  it.each([
    ['empty', ''],
    ['JSON null', 'null'],
    ['a JSON string', '"light"'],
    ['a state of null', '{"state":null,"version":0}'],
    ['a state that is a list', '{"state":["light"],"version":0}'],
    ['a state that is text', '{"state":"light","version":0}'],
    ['no state', '{"version":0}'],
  ])('keeps the defaults, quietly, when the stored value is %s', async (_label, raw) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = await startWith(raw);
    await nextTurn();

    expect(fields(store.getState())).toEqual({ ...DEFAULTS, _hydrated: true });
    expect(warn).not.toHaveBeenCalled();
  });

  it('keeps the default of each field stored with the wrong type, and takes the others', async () => {
    const store = await startWith(
      JSON.stringify({
        state: {
          theme: 'light',
          fontSize: 'big',
          todoFilters: 'completed',
          todoSourceFilter: null,
          showLineNumbers: 'no',
          leftPanelWidth: 280,
          setTheme: 'not a function',
          _hydrated: true,
        },
        version: 0,
      }),
    );
    const state = store.getState();
    expect(state).toMatchObject({
      theme: 'light',
      leftPanelWidth: 280,
      fontSize: 16,
      todoFilters: [],
      todoSourceFilter: [],
      showLineNumbers: true,
      _hydrated: false,
    });
    // The operations still work after such a value.
    state.setTheme('dark');
    state.toggleTodoFilter('completed');
    expect(store.getState()).toMatchObject({ theme: 'dark', todoFilters: ['completed'] });
  });
});

describe('preferencesStore without working storage', () => {
  it('keeps a change in memory and warns when the write fails', async () => {
    const store = await startStore();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });

    expect(() => store.getState().setTheme('light')).not.toThrow();
    expect(store.getState().theme).toBe('light');
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toMatch(/^\[preferencesStore\]/);
  });

  it('works in memory and warns on every change when storage cannot be reached at all', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    const store = await startStore();

    store.getState().setFontSize(20);
    store.getState().toggleZenMode();
    await nextTurn();

    expect(store.getState()).toMatchObject({ fontSize: 20, zenMode: true, _hydrated: true });
    expect(warn).toHaveBeenCalledTimes(2);
  });
});
