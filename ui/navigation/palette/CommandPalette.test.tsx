// @vitest-environment jsdom
import 'fake-indexeddb/auto';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorStore, INITIAL_EDITOR_STATE } from '../../editor/editorStore';
import { eventBus, type EventName } from '../../shell/eventBus';
import { preferencesStore } from '../../shell/preferencesStore';
import { requestCommandPalette } from '../../shell/commandPalette';
import PaletteSlot from '../../shell/slots/PaletteSlot';
import { takePendingScroll } from '../../shell/pendingScroll';
import { ENCRYPTED_SENTINEL, useFileSystemStore } from '../../workspace/fileSystemStore';

const initialWorkspace = useFileSystemStore.getState();
const initialPreferences = preferencesStore.getState();
const initialEditor = editorStore.getState();

beforeAll(() => {
  // cmdk measures its list and scrolls the selected item into view; jsdom has neither.
  vi.stubGlobal(
    'ResizeObserver',
    class {
      observe() {}
      unobserve() {}
      disconnect() {}
    },
  );
  Element.prototype.scrollIntoView = () => {};
});

const root = (id: string, files: string[]) => ({
  id,
  name: id,
  source: 'local' as const,
  children: files.map((name) => ({ id: `${id}/${name}`, name, type: 'file' as const, parentId: id })),
});

beforeEach(() => {
  localStorage.clear();
  useFileSystemStore.setState(initialWorkspace, true);
  preferencesStore.setState(initialPreferences, true);
  editorStore.setState({ ...initialEditor, ...INITIAL_EDITOR_STATE }, true);
});

afterEach(() => {
  cleanup();
  takePendingScroll('A/plan.md');
});

const press = (key: string, modifiers: Partial<Pick<KeyboardEvent, 'ctrlKey' | 'shiftKey' | 'metaKey'>> = {}) =>
  act(() => {
    fireEvent.keyDown(document.activeElement ?? window, { key, ...modifiers });
  });

async function openPalette(): Promise<HTMLInputElement> {
  press('p', { ctrlKey: true });
  const input = await screen.findByPlaceholderText<HTMLInputElement>('Search files, commands...');
  await waitFor(() => expect(document.activeElement).toBe(input));
  return input;
}

async function type(text: string) {
  const input = await screen.findByPlaceholderText('Search files, commands...');
  fireEvent.change(input, { target: { value: text } });
}

const optionTexts = () => screen.queryAllByRole('option').map((option) => option.textContent);
const selectedText = () => screen.queryAllByRole('option').find((o) => o.getAttribute('aria-selected') === 'true')?.textContent;
const isOpen = () => screen.queryByRole('dialog', { name: 'Command palette' }) !== null;

function recordEvents(...names: EventName[]) {
  const seen: Array<[EventName, unknown]> = [];
  const stops = names.map((name) => eventBus.on(name, (payload) => seen.push([name, payload])));
  return { seen, stop: () => stops.forEach((stop) => stop()) };
}

describe('the search over notes held in memory', () => {
  beforeEach(() => {
    useFileSystemStore.setState({
      directories: [root('A', ['plan.md', 'locked.md', 'open-secret.md', 'raw.md'])],
      fileContents: {
        'A/plan.md': '# Plan\n\nThe Budget for spring\nno match here\n',
        'A/locked.md': ENCRYPTED_SENTINEL,
        'A/open-secret.md': 'secret\nbudget of the secret',
        'A/raw.md': 'mirel-enc-v2:budgetbudget',
      },
      encryptedFiles: new Set(['A/locked.md', 'A/open-secret.md']),
      sessionKeys: { 'A/open-secret.md': 'pw' },
    });
  });

  it('lists matching lines of unlocked notes only, and Enter opens the first with the caret waiting for its line', async () => {
    render(<PaletteSlot />);
    await openPalette();
    await type('budget');
    await waitFor(() => expect(optionTexts().slice(0, 2)).toEqual(['plan.md:3The Budget for spring', 'open-secret.md:2budget of the secret']));
    expect(screen.getByText('Search results')).toBeTruthy();
    expect(optionTexts().join('\n')).not.toMatch(/locked|raw/);

    await waitFor(() => expect(selectedText()).toBe('plan.md:3The Budget for spring'));
    const events = recordEvents('scroll-to-line');
    press('Enter');
    events.stop();
    expect(isOpen()).toBe(false);
    expect(editorStore.getState()).toMatchObject({ primaryFileId: 'A/plan.md', primaryFileName: 'plan.md' });
    expect(events.seen).toEqual([['scroll-to-line', { fileId: 'A/plan.md', lineNumber: 3 }]]);
    // An editor still loading the note takes the line once the text is in.
    expect(takePendingScroll('A/plan.md')).toBe(3);
  });

  it('shows no line results for a one-character query', async () => {
    render(<PaletteSlot />);
    await openPalette();
    await type('b');
    await waitFor(() => expect(screen.queryByText('Search results')).toBeNull());
    expect(optionTexts().some((text) => text?.includes('spring'))).toBe(false);
  });

  it('keeps the query and its results across closing and reopening', async () => {
    render(<PaletteSlot />);
    await openPalette();
    await type('spring');
    await screen.findByText('The Budget for spring');
    press('Escape');
    expect(isOpen()).toBe(false);
    const input = await openPalette();
    expect(input.value).toBe('spring');
    expect(await screen.findByText('The Budget for spring')).toBeTruthy();
    // Command+P closes it again, and a click on the backdrop too.
    press('p', { ctrlKey: true });
    expect(isOpen()).toBe(false);
    await openPalette();
    fireEvent.mouseDown(document.querySelector('.palette-layer')!);
    expect(isOpen()).toBe(false);
  });
});

describe('files and commands', () => {
  it('offers the notes of both panes, and a click opens the one chosen', async () => {
    editorStore.setState({
      primaryFileId: 'A/one.md',
      primaryFileName: 'one.md',
      secondaryFileId: 'A/two.md',
      secondaryFileName: 'two.md',
      splitMode: false,
    });
    render(<PaletteSlot />);
    await openPalette();
    expect(screen.getByText('FILES')).toBeTruthy();
    expect(optionTexts().slice(0, 3)).toEqual(['one.md', 'two.md', 'Search Files']);
    fireEvent.click(screen.getByRole('option', { name: 'two.md' }));
    expect(isOpen()).toBe(false);
    expect(editorStore.getState().primaryFileId).toBe('A/two.md');
  });

  it('runs a command from the keyboard alone: arrows to it, Enter runs it', async () => {
    render(<PaletteSlot />);
    await openPalette();
    await waitFor(() => expect(selectedText()).toBe('Search Files'));
    press('ArrowDown');
    press('ArrowDown');
    press('ArrowDown');
    expect(selectedText()).toBe('Toggle To-Do Panel');
    press('Enter');
    expect(isOpen()).toBe(false);
    expect(preferencesStore.getState().rightPanelCollapsed).toBe(true);
  });

  it.each<[string, string, () => unknown, unknown]>([
    ['zen', 'Enter Zen Mode', () => preferencesStore.getState().zenMode, true],
    ['outline', 'Toggle Outline', () => preferencesStore.getState().tocPanelOpen, true],
    ['search files', 'Search Files', () => preferencesStore.getState().searchPanelOpen, true],
    ['theme', 'Toggle Dark / Light Mode', () => preferencesStore.getState().theme, 'light'],
  ])('typing %s selects %s first, and Enter toggles its preference', async (query, label, read, expected) => {
    render(<PaletteSlot />);
    await openPalette();
    await type(query);
    await waitFor(() => expect(selectedText()).toBe(label));
    press('Enter');
    expect(read()).toEqual(expected);
  });

  it.each<[string, string, Array<[EventName, unknown]>]>([
    ['New Canvas', 'canvas', [['create-file', { dirId: 'A', defaultName: 'Untitled.canvas' }]]],
    ['Lock File', 'lock file', [['encrypt-file', {}]]],
  ])('%s asks for its work on the event bus', async (label, query, expected) => {
    useFileSystemStore.setState({ directories: [root('A', []), root('B', [])] });
    editorStore.setState({ primaryFileId: 'A/n.md', primaryFileName: 'n.md' });
    render(<PaletteSlot />);
    await openPalette();
    await type(query);
    await waitFor(() => expect(selectedText()).toBe(label));
    const events = recordEvents('create-file', 'encrypt-file');
    press('Enter');
    events.stop();
    expect(events.seen).toEqual(expected);
  });

  it('Lock All Files locks everything through the workspace', async () => {
    const lockAllFiles = vi.fn(async () => {});
    useFileSystemStore.setState({ folderSessionKeys: { A: 'pw' }, lockAllFiles });
    render(<PaletteSlot />);
    await openPalette();
    fireEvent.click(screen.getByRole('option', { name: 'Lock All Files' }));
    expect(lockAllFiles).toHaveBeenCalledTimes(1);
  });

  it.each<[string, Partial<Pick<KeyboardEvent, 'ctrlKey' | 'metaKey' | 'altKey'>>, string]>([
    ['End', {}, 'Lock All Files'],
    ['ArrowDown', { metaKey: true }, 'Lock All Files'],
    ['Home', {}, 'one.md'],
    ['ArrowUp', { metaKey: true }, 'one.md'],
    ['ArrowUp', { altKey: true }, 'one.md'],
    ['j', { ctrlKey: true }, 'Toggle Outline'],
    ['n', { ctrlKey: true }, 'Toggle Outline'],
    ['k', { ctrlKey: true }, 'one.md'],
  ])('%s %o from the first command selects %s', async (key, modifiers, expected) => {
    editorStore.setState({ primaryFileId: 'A/one.md', primaryFileName: 'one.md' });
    useFileSystemStore.setState({ folderSessionKeys: { A: 'pw' } });
    render(<PaletteSlot />);
    await openPalette();
    await waitFor(() => expect(selectedText()).toBe('one.md'));
    press('ArrowDown');
    expect(selectedText()).toBe('Search Files');
    press(key, modifiers);
    expect(selectedText()).toBe(expected);
  });

  it('does not wrap around at either end', async () => {
    render(<PaletteSlot />);
    await openPalette();
    await waitFor(() => expect(selectedText()).toBe('Search Files'));
    press('ArrowUp');
    expect(selectedText()).toBe('Search Files');
    press('End');
    press('ArrowDown');
    expect(selectedText()).toBe('Enter Zen Mode');
  });

  it('says so when nothing matches', async () => {
    render(<PaletteSlot />);
    await openPalette();
    await type('qqqq');
    expect(await screen.findByText('No results found')).toBeTruthy();
    expect(optionTexts()).toEqual([]);
  });
});

describe('keys of the whole window', () => {
  it('Command+Shift+J toggles zen mode, with the palette open or closed', async () => {
    render(<PaletteSlot />);
    press('J', { ctrlKey: true, shiftKey: true });
    expect(preferencesStore.getState().zenMode).toBe(true);
    await openPalette();
    press('j', { metaKey: true, shiftKey: true });
    expect(preferencesStore.getState().zenMode).toBe(false);
    expect(isOpen()).toBe(true);
  });

  it('opens on the request the sidebar’s button sends', async () => {
    render(<PaletteSlot />);
    act(() => requestCommandPalette());
    expect(await screen.findByRole('dialog', { name: 'Command palette' })).toBeTruthy();
  });

  it('hands the focus back to where it was when closed', async () => {
    render(
      <>
        <button type="button">before</button>
        <PaletteSlot />
      </>,
    );
    const before = screen.getByRole('button', { name: 'before' });
    before.focus();
    await openPalette();
    press('Escape');
    expect(document.activeElement).toBe(before);
  });
});
