// @vitest-environment jsdom
import 'fake-indexeddb/auto';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorStore, INITIAL_EDITOR_STATE } from '../editor/editorStore';
import { useFileSystemStore } from '../workspace/fileSystemStore';
import { App } from './App';
import { desktopLayout } from './desktopLayoutLoader';
import { preferencesStore, type Preferences } from './preferencesStore';

// As built: every slot empty. A test of a built panel fills its slot.
const slots = vi.hoisted(() => ({ search: false, outline: false, palette: false }));
vi.mock('./slots/filledSlots', () => ({ filledSlots: slots }));

// The sidebar is another part's; the frame only places it.
vi.mock('./sidebar/Sidebar', () => ({
  Sidebar: () => <div data-file-tree tabIndex={0} data-testid="sidebar" />,
}));

// The start-up fetches the layout before the first render; so do the tests.
beforeAll(async () => {
  await desktopLayout.load();
});

const initialPreferences = preferencesStore.getState();
const initialEditor = editorStore.getState();
const initialWorkspace = useFileSystemStore.getState();

/** A window of the given size whose media queries can change while the app runs. */
function fakeWindow(initial: { width: number; landscapePhone?: boolean }) {
  const screenState = { landscapePhone: false, ...initial };
  const listeners = new Set<() => void>();
  const matches = (query: string) => {
    if (query === '(max-width: 768px)') return screenState.width <= 768;
    if (query.includes('orientation: landscape')) return screenState.landscapePhone;
    return false;
  };
  vi.stubGlobal('matchMedia', (query: string) => ({
    media: query,
    get matches() {
      return matches(query);
    },
    addEventListener: (_type: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_type: string, listener: () => void) => listeners.delete(listener),
  }));
  return {
    change(patch: Partial<typeof screenState>) {
      Object.assign(screenState, patch);
      act(() => listeners.forEach((listener) => listener()));
    },
  };
}

function setPreferences(patch: Partial<Preferences>) {
  act(() => preferencesStore.setState(patch));
}

const layout = () => document.querySelector('[data-layout]')?.getAttribute('data-layout');
const region = (name: string) => document.querySelector(`[data-region="${name}"]`);

beforeEach(() => {
  Object.assign(slots, { search: false, outline: false, palette: false });
  localStorage.clear();
  preferencesStore.setState(initialPreferences, true);
  editorStore.setState({ ...initialEditor, ...INITIAL_EDITOR_STATE }, true);
  useFileSystemStore.setState(initialWorkspace, true);
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('the layout', () => {
  it.each<[number, string]>([
    [600, 'mobile'],
    [768, 'mobile'],
    [769, 'desktop'],
    [1280, 'desktop'],
  ])('a window %i px wide uses the %s layout', async (width, expected) => {
    fakeWindow({ width });
    render(<App />);
    expect(layout()).toBe(expected);
    if (expected === 'desktop') {
      expect(await screen.findByTestId('sidebar')).toBeTruthy();
      await waitFor(() => expect(region('editor')).not.toBeNull());
    } else {
      // With no note open: the welcome screen, and the sheet that holds the tree resting low.
      expect(await screen.findByRole('region', { name: 'Quick access' })).toBeTruthy();
      expect(region('welcome')).not.toBeNull();
    }
  });

  it('follows the window width live', () => {
    const window = fakeWindow({ width: 1024 });
    render(<App />);
    expect(layout()).toBe('desktop');
    window.change({ width: 700 });
    expect(layout()).toBe('mobile');
    window.change({ width: 900 });
    expect(layout()).toBe('desktop');
  });

  it('lays out the desktop from left to right: panel, editor column with status bar, to-do panel', async () => {
    fakeWindow({ width: 1280 });
    render(<App />);
    await waitFor(() => expect(region('todo')).not.toBeNull());
    const shell = document.querySelector('[data-layout="desktop"]')!;
    const columns = [...shell.children].map((c) => c.getAttribute('data-region') ?? c.className);
    expect(columns).toEqual(['left-panel', 'main-column', 'right-panel']);
    expect(region('left-panel')!.contains(screen.getByTestId('sidebar'))).toBe(true);
    expect(document.querySelector('.main-column footer.status-bar')).not.toBeNull();
    expect((region('left-panel') as HTMLElement).style.width).toBe('256px');
    expect((region('right-panel') as HTMLElement).style.width).toBe('320px');
  });

  it('shows search instead of the sidebar, and the outline beside the editor, when open', async () => {
    Object.assign(slots, { search: true, outline: true });
    fakeWindow({ width: 1280 });
    render(<App />);
    setPreferences({ searchPanelOpen: true, tocPanelOpen: true });
    await waitFor(() => expect(region('search')).not.toBeNull());
    expect(screen.queryByTestId('sidebar')).toBeNull();
    await waitFor(() => expect(region('outline')).not.toBeNull());
    const columns = [...document.querySelector('[data-layout="desktop"]')!.children].map(
      (c) => c.getAttribute('data-region') ?? c.className,
    );
    expect(columns).toEqual(['left-panel', 'outline-panel', 'main-column', 'right-panel']);
    // Each side column is a landmark with a name of its own.
    const landmarks = screen.getAllByRole('complementary').map((panel) => panel.getAttribute('aria-label'));
    expect(landmarks).toEqual(['Sidebar', 'Outline', 'To-do panel']);
  });

  it('keeps the sidebar and no outline column while those panels are not built, even if saved open', async () => {
    fakeWindow({ width: 1280 });
    render(<App />);
    setPreferences({ searchPanelOpen: true, tocPanelOpen: true });
    await waitFor(() => expect(region('editor')).not.toBeNull());
    expect(region('left-panel')!.contains(screen.getByTestId('sidebar'))).toBe(true);
    expect(region('search')).toBeNull();
    expect(region('outline-panel')).toBeNull();
    expect(region('palette')).toBeNull();
  });

  it('shows the rail for a collapsed left panel; a click on the rail opens the panel again', () => {
    fakeWindow({ width: 1280 });
    render(<App />);
    setPreferences({ leftPanelCollapsed: true, rightPanelCollapsed: true });
    expect(region('left-panel')).toBeNull();
    expect(region('right-panel')).toBeNull();
    const rail = region('collapsed-rail') as HTMLElement;
    expect(screen.getByRole('button', { name: 'Expand sidebar — Mirel' }).title).toBe('Mirel');
    // Each name is its tooltip, shortcut and all.
    expect(screen.getByRole('button', { name: 'Toggle to-do panel (Ctrl+])' }).title).toBe('Toggle to-do panel (Ctrl+])');
    expect(screen.getByRole('button', { name: 'Toggle sidebar (Ctrl+[)' }).title).toBe('Toggle sidebar (Ctrl+[)');
    // No palette yet, so no button that asks for it.
    expect(screen.queryByRole('button', { name: 'Open command palette' })).toBeNull();

    fireEvent.click(rail.querySelector('.collapsed-rail__filler')!);
    expect(preferencesStore.getState().leftPanelCollapsed).toBe(false);
    expect(region('collapsed-rail')).toBeNull();
  });

  it('rail: the to-do button toggles the right panel; the palette button opens the panel and asks for the palette', () => {
    slots.palette = true;
    fakeWindow({ width: 1280 });
    render(<App />);
    setPreferences({ leftPanelCollapsed: true });
    fireEvent.click(screen.getByRole('button', { name: 'Toggle to-do panel (Ctrl+])' }));
    expect(preferencesStore.getState()).toMatchObject({ rightPanelCollapsed: true, leftPanelCollapsed: true });

    const keys: KeyboardEvent[] = [];
    const listen = (event: KeyboardEvent) => keys.push(event);
    window.addEventListener('keydown', listen);
    fireEvent.click(screen.getByRole('button', { name: 'Open command palette' }));
    window.removeEventListener('keydown', listen);
    expect(preferencesStore.getState().leftPanelCollapsed).toBe(false);
    expect(keys.map((k) => [k.key, k.ctrlKey || k.metaKey])).toEqual([['p', true]]);
  });

  it('zen mode leaves only the editor', async () => {
    fakeWindow({ width: 1280 });
    render(<App />);
    setPreferences({ zenMode: true, tocPanelOpen: true });
    expect(region('left-panel')).toBeNull();
    expect(region('right-panel')).toBeNull();
    expect(region('outline-panel')).toBeNull();
    expect(document.querySelector('.status-bar')).toBeNull();
    await waitFor(() => expect(region('editor')).not.toBeNull());
  });

  it('collapses the to-do panel on a phone held sideways', () => {
    const window = fakeWindow({ width: 900 });
    render(<App />);
    expect(region('right-panel')).not.toBeNull();
    window.change({ landscapePhone: true });
    expect(preferencesStore.getState().rightPanelCollapsed).toBe(true);
    expect(region('right-panel')).toBeNull();
  });

  it('applies a changed theme preference to the page', () => {
    fakeWindow({ width: 1280 });
    render(<App />);
    setPreferences({ theme: 'light' });
    expect(document.documentElement.classList.contains('light')).toBe(true);
    expect(document.documentElement.classList.contains('dark')).toBe(false);
  });
});

describe('the status bar in the frame', () => {
  it('counts the waiting conflicts and opens the dialog from its button', async () => {
    fakeWindow({ width: 1280 });
    render(<App />);
    act(() =>
      useFileSystemStore.setState({
        saveConflicts: {
          a: { fileId: 'a', fileName: 'a.md', payload: 'x', staged: false },
          b: { fileId: 'b', fileName: 'b.md', payload: 'y', staged: false, discarding: true },
        },
      }),
    );
    fireEvent.click(await screen.findByRole('button', { name: 'Decide later' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    const badge = screen.getByRole('button', { name: '⚠ 1 conflict' });
    fireEvent.click(badge);
    expect(await screen.findByRole('dialog')).toBeTruthy();
  });
});
