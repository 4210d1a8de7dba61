// @vitest-environment jsdom
import 'fake-indexeddb/auto';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorStore, INITIAL_EDITOR_STATE } from '../editor/editorStore';
import { useFileSystemStore } from '../workspace/fileSystemStore';
import { eventBus } from './eventBus';
import { messages } from './messages';
import { syncState } from './mobile/MobileHeader';
import MobileLayout from './MobileLayout';
import { loadSheetSections } from './mobile/sheetSectionsLoader';
import { preferencesStore, type MobileSheetDetent } from './preferencesStore';

// The panels shown inside are other parts'; the layout only places them.
vi.mock('./sidebar/Sidebar', () => ({ Sidebar: () => <div data-testid="sidebar" /> }));
const toasts = vi.hoisted(() => ({ error: vi.fn() }));
vi.mock('sonner', () => ({ toast: toasts }));
const drive = vi.hoisted(() => ({ connectDriveFolder: vi.fn(async () => {}) }));
vi.mock('./sidebar/DriveConnect', () => drive);
vi.mock('./regions', () => ({
  EditorRegion: null,
  TodoRegion: null,
  OutlineRegion: null,
  LazyRegion: ({ region }: { region: string }) => <div data-region={region} />,
}));

// The sections' code arrives while the layout idles at start; here before the first render.
beforeAll(async () => {
  await loadSheetSections();
});

const initialPreferences = preferencesStore.getState();
const initialEditor = editorStore.getState();
const initialWorkspace = useFileSystemStore.getState();

const detent = () => preferencesStore.getState().mobileSheetDetent;
const sheet = () => document.querySelector<HTMLElement>('.bottom-sheet')!;
const setDetent = (value: MobileSheetDetent) => act(() => preferencesStore.getState().setMobileSheetDetent(value));
const button = (name: string) => screen.getByRole('button', { name, hidden: true });

beforeEach(() => {
  localStorage.clear();
  preferencesStore.setState(initialPreferences, true);
  editorStore.setState({ ...initialEditor, ...INITIAL_EDITOR_STATE }, true);
  useFileSystemStore.setState(initialWorkspace, true);
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.clearAllMocks();
});

describe('the bottom sheet', () => {
  it.each<[MobileSheetDetent, string, boolean, MobileSheetDetent, MobileSheetDetent, MobileSheetDetent]>([
    // detent, handle label, expanded, after a tap, after Arrow Up, after Arrow Down
    ['peek', 'Expand panel', false, 'half', 'half', 'peek'],
    ['half', 'Expand panel', true, 'full', 'full', 'peek'],
    ['full', 'Collapse panel', true, 'half', 'full', 'half'],
  ])('at %s the handle reads "%s"', (from, label, expanded, tapped, up, down) => {
    render(<MobileLayout />);
    for (const [act_, expected] of [
      [(b: HTMLElement) => fireEvent.click(b), tapped],
      [(b: HTMLElement) => fireEvent.keyDown(b, { key: 'ArrowUp' }), up],
      [(b: HTMLElement) => fireEvent.keyDown(b, { key: 'ArrowDown' }), down],
    ] as const) {
      setDetent(from);
      const handle = button(label);
      expect(handle.getAttribute('aria-expanded')).toBe(String(expanded));
      act_(handle);
      expect(detent()).toBe(expected);
    }
  });

  it('is a region at peek and a modal dialog above it, with the sections and a backdrop that closes it', () => {
    render(<MobileLayout />);
    expect(sheet().getAttribute('role')).toBe('region');
    expect(sheet().getAttribute('aria-label')).toBe('Quick access');
    expect(screen.queryByRole('tablist', { hidden: true })).toBeNull();
    expect(document.querySelector('.mobile-backdrop')).toBeNull();

    // The search pill opens the sheet from peek only.
    fireEvent.click(button(messages.MOBILE_SHEET_SEARCH));
    expect(detent()).toBe('half');
    setDetent('full');
    fireEvent.click(button(messages.MOBILE_SHEET_SEARCH));
    expect(detent()).toBe('full');

    expect(sheet().getAttribute('role')).toBe('dialog');
    expect(sheet().getAttribute('aria-modal')).toBe('true');
    const tabs = screen.getAllByRole('tab', { hidden: true }).map((tab) => tab.textContent);
    expect(tabs).toEqual([messages.MOBILE_SEGMENT_FILES, messages.MOBILE_SEGMENT_TASKS, messages.MOBILE_SEGMENT_RECENT]);
    fireEvent.click(document.querySelector('.mobile-backdrop')!);
    expect(detent()).toBe('peek');
  });

  it('steps down one detent on Escape and stays at peek', () => {
    render(<MobileLayout />);
    setDetent('full');
    for (const expected of ['half', 'peek', 'peek']) {
      fireEvent.keyDown(sheet(), { key: 'Escape' });
      expect(detent()).toBe(expected);
    }
  });

  it('shows only the active section to assistive technology and empties the task filter when Tasks goes away', () => {
    render(<MobileLayout />);
    setDetent('half');
    fireEvent.click(screen.getByRole('tab', { name: messages.MOBILE_SEGMENT_TASKS, hidden: true }));
    expect(preferencesStore.getState().mobileSegment).toBe('tasks');
    const tasks = document.querySelector('[data-section="tasks"]')!;
    const files = document.querySelector('[data-section="files"]')!;
    expect([tasks.hasAttribute('inert'), files.hasAttribute('inert'), files.getAttribute('aria-hidden')]).toEqual([
      false,
      true,
      'true',
    ]);
    fireEvent.change(screen.getByRole('searchbox', { name: messages.MOBILE_SEARCH_TASKS_PLACEHOLDER }), {
      target: { value: 'milk' },
    });
    expect(preferencesStore.getState().todoSearchQuery).toBe('milk');
    // The open-task count shows only while the field is empty.
    expect(document.querySelector('.mobile-tasks__count')).toBeNull();
    fireEvent.click(screen.getByRole('tab', { name: messages.MOBILE_SEGMENT_RECENT, hidden: true }));
    expect(preferencesStore.getState().todoSearchQuery).toBe('');

    // Unmounted with the sheet going to peek, too.
    fireEvent.click(screen.getByRole('tab', { name: messages.MOBILE_SEGMENT_TASKS, hidden: true }));
    act(() => preferencesStore.getState().setTodoSearchQuery('rent'));
    setDetent('peek');
    expect(preferencesStore.getState().todoSearchQuery).toBe('');
  });
});

describe('bringing the editor forward', () => {
  it('drops the sheet to peek when another note opens and on every jump to a line, closing the outline', () => {
    render(<MobileLayout />);
    expect(document.querySelector('[data-region="welcome"]')).not.toBeNull();
    setDetent('full');
    act(() => editorStore.getState().openFile('/n/a.md', 'a.md'));
    expect(detent()).toBe('peek');
    expect(document.querySelector('[data-region="editor"]')).not.toBeNull();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('a.md');

    setDetent('half');
    act(() => preferencesStore.setState({ tocPanelOpen: true }));
    act(() => eventBus.emit('scroll-to-line', { fileId: '/n/a.md', lineNumber: 3 }));
    expect([detent(), preferencesStore.getState().tocPanelOpen]).toEqual(['peek', false]);
  });

  it('lists recent notes newest first, the open one marked, and opens them', () => {
    act(() => {
      preferencesStore.getState().pushRecentFile('/n/a.md', 'a.md');
      preferencesStore.getState().pushRecentFile('/n/b.md', 'b.md');
      editorStore.setState({ primaryFileId: '/n/a.md', primaryFileName: 'a.md' });
    });
    render(<MobileLayout />);
    setDetent('half');
    fireEvent.click(screen.getByRole('tab', { name: messages.MOBILE_SEGMENT_RECENT, hidden: true }));
    const rows = [...document.querySelectorAll('.mobile-recent__row')];
    expect(rows.map((row) => [row.textContent, row.classList.contains('is-current')])).toEqual([
      ['b.md', false],
      ['a.md', true],
    ]);
    fireEvent.click(rows[0]!);
    expect(editorStore.getState().primaryFileId).toBe('/n/b.md');
    expect(detent()).toBe('peek');
  });
});

describe('the new-note button', () => {
  it('shows at peek with a folder open, and asks the tree in the raised sheet to name a note in the first folder', () => {
    const { rerender } = render(<MobileLayout />);
    expect(screen.queryByRole('button', { name: messages.MOBILE_NEW_NOTE })).toBeNull();
    act(() =>
      useFileSystemStore.setState({
        directories: [
          { id: 'root-1', name: 'One', source: 'local', children: [] },
          { id: 'root-2', name: 'Two', source: 'local', children: [] },
        ],
      }),
    );
    rerender(<MobileLayout />);
    const requests: unknown[] = [];
    const off = eventBus.on('create-file', (payload) => requests.push(payload));
    act(() => preferencesStore.getState().setMobileSegment('recent'));
    fireEvent.click(button(messages.MOBILE_NEW_NOTE));
    off();
    expect([detent(), preferencesStore.getState().mobileSegment]).toEqual(['half', 'files']);
    expect(requests).toEqual([{ dirId: 'root-1' }]);
    expect(screen.getByTestId('sidebar')).toBeTruthy();
    expect(screen.queryByRole('button', { name: messages.MOBILE_NEW_NOTE })).toBeNull();
  });
});

describe('the save-state dot', () => {
  it.each([
    [2, 1, 'conflict'],
    [0, 3, 'pending'],
    [0, 0, 'idle'],
  ] as const)('%i conflicts and %i queued writes: %s', (conflicts, pending, expected) => {
    expect(syncState(conflicts, pending)).toBe(expected);
    render(<MobileLayout conflictCount={conflicts} pendingWriteCount={pending} />);
    const label = { conflict: messages.MOBILE_SYNC_CONFLICT, pending: messages.MOBILE_SYNC_PENDING, idle: messages.MOBILE_SYNC_IDLE }[expected];
    expect(screen.getByRole('img', { name: label }).getAttribute('data-sync')).toBe(expected);
  });
});

describe('the welcome screen', () => {
  it('explains that the browser cannot open folders, or opens one and records the Files tab', async () => {
    const addDirectory = vi.fn(async () => {});
    useFileSystemStore.setState({ addDirectory });
    render(<MobileLayout />);
    const openLocal = screen.getByRole('button', { name: new RegExp(messages.MOBILE_OPEN_LOCAL) });

    fireEvent.click(openLocal);
    expect(toasts.error).toHaveBeenCalledWith(messages.TOPBAR_BROWSER_NO_FOLDER);
    expect(addDirectory).not.toHaveBeenCalled();

    vi.stubGlobal('showOpenFilePicker', () => {});
    vi.stubGlobal('showDirectoryPicker', () => {});
    act(() => preferencesStore.getState().setMobileActiveTab('editor'));
    fireEvent.click(openLocal);
    await vi.waitFor(() => expect(preferencesStore.getState().mobileActiveTab).toBe('files'));
    expect(addDirectory).toHaveBeenCalledTimes(1);
  });

  it('connects a Drive folder and records the Files tab', async () => {
    render(<MobileLayout />);
    fireEvent.click(screen.getByRole('button', { name: new RegExp(messages.MOBILE_CONNECT_DRIVE) }));
    expect(drive.connectDriveFolder).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => expect(preferencesStore.getState().mobileActiveTab).toBe('files'));
  });
});

describe('the plain sheets', () => {
  it('opens the settings from "more": the theme toggle names the other theme, and the version', () => {
    render(<MobileLayout />);
    fireEvent.click(screen.getByRole('button', { name: messages.MOBILE_MORE_ACTIONS }));
    const settings = screen.getByRole('dialog', { name: messages.MOBILE_SETTINGS_TITLE });
    expect(settings.textContent).toContain(`${messages.APP_VERSION_LABEL} 0.4.21`);
    fireEvent.click(screen.getByRole('button', { name: messages.THEME_TOGGLE_LIGHT }));
    expect(preferencesStore.getState().theme).toBe('light');
    expect(screen.getByRole('button', { name: messages.THEME_TOGGLE_DARK })).toBeTruthy();
    fireEvent.keyDown(settings, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: messages.MOBILE_SETTINGS_TITLE })).toBeNull();
  });

  it('slides the outline down while it is open with a note open, and Escape closes it', () => {
    act(() => editorStore.getState().openFile('/n/a.md', 'a.md'));
    render(<MobileLayout />);
    expect(screen.queryByRole('dialog', { name: messages.TOC_PANEL_TITLE })).toBeNull();
    act(() => preferencesStore.getState().toggleTocPanel());
    const outline = screen.getByRole('dialog', { name: messages.TOC_PANEL_TITLE });
    expect(outline.querySelector('[data-region="outline"]')).not.toBeNull();
    fireEvent.keyDown(outline, { key: 'Escape' });
    expect(preferencesStore.getState().tocPanelOpen).toBe(false);
  });
});
