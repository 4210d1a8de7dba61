// @vitest-environment jsdom
import 'fake-indexeddb/auto';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { registerCloudService } from '../../services/fileServices';
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import { messages } from '../messages';
import { preferencesStore } from '../preferencesStore';
import { APP_VERSION, PRODUCT_WEBSITE_URL } from '../buildSettings';
import { Sidebar } from './Sidebar';
import { MemoryFileService } from './testing/memoryFileService';

// As built: every slot empty. A test of a built panel's controls fills its slot.
const slots = vi.hoisted(() => ({ search: false, outline: false, palette: false }));
vi.mock('../slots/filledSlots', () => ({ filledSlots: slots }));

const initialWorkspace = useFileSystemStore.getState();
const initialPreferences = preferencesStore.getState();

type PickerScope = { showOpenFilePicker?: unknown; showDirectoryPicker?: unknown };
const scope = globalThis as PickerScope;

/** A browser with the file-system access interface; `pick` answers the folder picker. */
function grantFolderAccess(pick: () => Promise<unknown>) {
  scope.showOpenFilePicker = async () => [];
  scope.showDirectoryPicker = pick;
}

beforeEach(() => {
  Object.assign(slots, { search: false, outline: false, palette: false });
  localStorage.clear();
  useFileSystemStore.setState(initialWorkspace, true);
  preferencesStore.setState(initialPreferences, true);
  // What a closed picker rejects with (jsdom's DOMException is no Error, a browser's is).
  grantFolderAccess(async () => {
    throw Object.assign(new Error('The user aborted a request.'), { name: 'AbortError' });
  });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete scope.showOpenFilePicker;
  delete scope.showDirectoryPicker;
});

const button = (name: string | RegExp) => screen.getByRole('button', { name });

describe('header', () => {
  it('toggles the panels, cycles the tree’s look and opens the website', () => {
    slots.search = true;
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    render(<Sidebar />);
    const header = document.querySelector<HTMLElement>('.sidebar__header')!;
    const headerButton = (name: string) => within(header).getByRole('button', { name });

    fireEvent.click(headerButton('Toggle sidebar'));
    expect(preferencesStore.getState().leftPanelCollapsed).toBe(true);

    expect(headerButton('Font size').querySelector('span')?.style.fontSize).toBe('10px');
    fireEvent.click(headerButton('Font size'));
    expect(preferencesStore.getState().sidebarFontSize).toBe('large');
    expect(headerButton('Font size').querySelector('span')?.style.fontSize).toBe('14px');

    fireEvent.click(headerButton('Dense rows'));
    expect(preferencesStore.getState().sidebarDensity).toBe('sparse');
    expect(headerButton('Sparse rows')).toBeTruthy();

    fireEvent.click(headerButton('Search across all files… (Ctrl+F / Ctrl+Shift+F)'));
    expect(preferencesStore.getState().searchPanelOpen).toBe(true);

    const name = within(header).getByRole('button', { name: 'Mirel' });
    expect(name.title).toBe('Open Mirel website');
    fireEvent.click(name);
    expect(open).toHaveBeenCalledWith(new URL(PRODUCT_WEBSITE_URL).href, '_blank', 'noopener,noreferrer');
  });
});

describe('panels not built yet', () => {
  it('offers no search button and no palette button, so nothing opens an empty panel', () => {
    preferencesStore.setState({ searchPanelOpen: true });
    render(<Sidebar />);
    expect(screen.queryByRole('button', { name: /Search across all files/ })).toBeNull();
    expect(screen.queryByRole('button', { name: /Open command palette/ })).toBeNull();
    // The rest of the header and bar are there.
    expect(button('Font size')).toBeTruthy();
    expect(button('Settings')).toBeTruthy();
  });
});

describe('bottom bar', () => {
  const openSettings = () => fireEvent.click(button('Settings'));

  it.each([
    [60, '1h', 'Lock Timeout: 1h'],
    [15, '15m', 'Lock Timeout: 15m'],
    [0, '–', 'Lock Timeout: Off'],
  ])('shows an auto-lock time of %i minutes as "%s"', (minutes, text, tooltip) => {
    preferencesStore.setState({ autoLockTimeout: minutes });
    render(<Sidebar />);
    expect(screen.queryByRole('button', { name: /Lock Timeout/ })).toBeNull();
    openSettings();
    const lock = button(tooltip);
    expect(lock.textContent).toBe(text);
    expect(lock.title).toBe(tooltip);
  });

  it('cycles the lock timeout, toggles the theme and shows the version', () => {
    preferencesStore.setState({ autoLockTimeout: 30, theme: 'system' });
    render(<Sidebar />);
    openSettings();
    fireEvent.click(button('Lock Timeout: 30m'));
    expect(button('Lock Timeout: 1h').textContent).toBe('1h');

    // From "system" the toggle gives dark; in the dark theme it offers light.
    fireEvent.click(button('Switch to dark mode'));
    expect(preferencesStore.getState().theme).toBe('dark');
    fireEvent.click(button('Switch to light mode'));
    expect(preferencesStore.getState().theme).toBe('light');

    const version = screen.getByText(`v${APP_VERSION}`);
    expect(version.title).toBe(`Version ${APP_VERSION}`);
  });

  it('toggles the tree and the to-do panel, and asks for the command palette with Command+P', () => {
    slots.palette = true;
    const keys: KeyboardEvent[] = [];
    const listen = (event: KeyboardEvent) => keys.push(event);
    window.addEventListener('keydown', listen);
    try {
      render(<Sidebar />);
      const bar = document.querySelector<HTMLElement>('.sidebar__bar')!;
      fireEvent.click(within(bar).getByRole('button', { name: 'Toggle sidebar (Ctrl+[)' }));
      expect(preferencesStore.getState().leftPanelCollapsed).toBe(true);
      fireEvent.click(within(bar).getByRole('button', { name: 'Toggle to-do panel (Ctrl+])' }));
      expect(preferencesStore.getState().rightPanelCollapsed).toBe(true);
      // Its name holds the key it shows.
      const palette = within(bar).getByRole('button', { name: 'Open command palette — Ctrl+P' });
      expect(palette.textContent).toBe('Ctrl+P');
      fireEvent.click(palette);
      expect(keys).toHaveLength(1);
      expect(keys[0].key).toBe('p');
      expect(keys[0].metaKey || keys[0].ctrlKey).toBe(true);
    } finally {
      window.removeEventListener('keydown', listen);
    }
  });

  it('is left out inside the mobile search sheet', () => {
    slots.palette = true;
    render(<Sidebar showBottomBar={false} />);
    expect(screen.queryByRole('button', { name: 'Settings' })).toBeNull();
    expect(screen.queryByRole('button', { name: /Open command palette/ })).toBeNull();
  });
});

describe('folders', () => {
  it('shows the empty state, and the add-source footer only once a folder is open', async () => {
    const drive = new MemoryFileService('google-drive');
    drive.seed('A', 'Alpha', { 'a.md': '' });
    registerCloudService('google-drive', async () => drive);
    render(<Sidebar />);
    expect(screen.getByText('No directories yet')).toBeTruthy();
    expect(screen.getByText('Add a folder to get started')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Local Folder' })).toBeNull();

    await act(() => useFileSystemStore.getState().addDriveDirectory('A', 'Alpha'));
    expect(screen.queryByText('No directories yet')).toBeNull();
    expect(button('Local Folder')).toBeTruthy();
    expect(document.querySelector('[data-root-id="A"]')?.textContent).toContain('ALPHA');
  });

  it('leaves a cancelled folder picker silent and reports other failures', async () => {
    const error = vi.spyOn(toast, 'error').mockImplementation(() => 'toast');
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<Sidebar />);
    fireEvent.click(button('Open Folder'));
    await act(() => Promise.resolve());
    expect(error).not.toHaveBeenCalled();

    grantFolderAccess(async () => {
      throw new Error('The folder is on a drive that went away');
    });
    fireEvent.click(button('Open Folder'));
    await waitFor(() => expect(error).toHaveBeenCalledWith('Failed to open folder: The folder is on a drive that went away'));
    expect(log).toHaveBeenCalledWith('Failed to add directory:', expect.any(Error));
  });

  it('asks before removing a folder from the sidebar, and removes nothing on cancel', async () => {
    const drive = new MemoryFileService('google-drive');
    drive.seed('A', 'Alpha', { 'a.md': '' });
    registerCloudService('google-drive', async () => drive);
    await act(() => useFileSystemStore.getState().addDriveDirectory('A', 'Alpha'));
    render(<Sidebar />);
    const header = document.querySelector<HTMLElement>('[data-root-id="A"]')!;
    const remove = within(header).getByRole('button', { name: 'Remove directory' });
    remove.focus();
    fireEvent.click(remove);
    let dialog = await screen.findByRole('dialog', { name: 'Remove directory?' });
    // Announced with its question and the sentence under it.
    const description = document.getElementById(dialog.getAttribute('aria-describedby') ?? '');
    expect(description?.textContent).toBe(messages.FILE_TREE_REMOVE_DIR_CONFIRM_BODY);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(useFileSystemStore.getState().directories).toHaveLength(1);
    // The focus is back on the button that asked.
    expect(document.activeElement).toBe(remove);

    fireEvent.click(within(header).getByRole('button', { name: 'Remove directory' }));
    dialog = await screen.findByRole('dialog', { name: 'Remove directory?' });
    expect(dialog.textContent).toContain('This won’t delete the folder from disk');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Remove' }));
    await waitFor(() => expect(useFileSystemStore.getState().directories).toEqual([]));
    expect(drive.calls.filter(([method]) => method === 'deleteFile')).toEqual([]);
    expect(screen.getByText('No directories yet')).toBeTruthy();
  });
});

describe('browser warning', () => {
  it('shows in a browser without folder access until dismissed, and again on Open Folder', async () => {
    delete scope.showOpenFilePicker;
    delete scope.showDirectoryPicker;
    // A fresh module: the dismissal lasts for the run, and this test is a new run.
    vi.resetModules();
    const { Sidebar: FreshSidebar } = await import('./Sidebar');
    render(<FreshSidebar />);
    const warning = screen.getByRole('note');
    expect(warning.textContent).toBe(
      'Limited browser support' + 'For the best experience (folder access, auto-save), use Chrome or Edge.' + '✕',
    );
    fireEvent.click(within(warning).getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('note')).toBeNull();

    cleanup();
    render(<FreshSidebar />);
    expect(screen.queryByRole('note')).toBeNull();
    fireEvent.click(button('Open Folder'));
    expect(screen.getByRole('note')).toBeTruthy();
  });

  it.each([
    ['the desktop host', () => void (globalThis.__mirelHost = { invoke: async () => null })],
    ['a browser with both pickers', () => grantFolderAccess(async () => null)],
  ])('stays away in %s', async (_where, arrange) => {
    delete scope.showOpenFilePicker;
    delete scope.showDirectoryPicker;
    arrange();
    try {
      vi.resetModules();
      const { Sidebar: FreshSidebar } = await import('./Sidebar');
      render(<FreshSidebar />);
      expect(screen.queryByRole('note')).toBeNull();
    } finally {
      delete globalThis.__mirelHost;
    }
  });

  it('needs both pickers: the directory picker alone is not enough', async () => {
    delete scope.showOpenFilePicker;
    vi.resetModules();
    const { Sidebar: FreshSidebar } = await import('./Sidebar');
    render(<FreshSidebar />);
    expect(screen.getByRole('note')).toBeTruthy();
  });
});
