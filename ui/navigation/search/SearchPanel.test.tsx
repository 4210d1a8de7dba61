// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorStore, INITIAL_EDITOR_STATE } from '../../editor/editorStore';
import type { FileService } from '../../services/fileService';
import { eventBus, type EventPayloads } from '../../shell/eventBus';
import { messages } from '../../shell/messages';
import { preferencesStore } from '../../shell/preferencesStore';
import { MemoryFileService } from '../../shell/sidebar/testing/memoryFileService';
import { takePendingScroll } from '../../shell/pendingScroll';
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import SearchPanel from './SearchPanel';
import { searchTexts } from './searchTexts';

let service: FileService;
vi.mock('../../services/fileServices', async (original) => ({
  ...(await original<typeof import('../../services/fileServices')>()),
  localFileService: () => service,
}));

const initialWorkspace = useFileSystemStore.getState();
const initialPreferences = preferencesStore.getState();
const initialEditor = editorStore.getState();

let drive: MemoryFileService;

beforeEach(() => {
  localStorage.clear();
  useFileSystemStore.setState(initialWorkspace, true);
  preferencesStore.setState({ ...initialPreferences, searchPanelOpen: true }, true);
  editorStore.setState({ ...initialEditor, ...INITIAL_EDITOR_STATE }, true);
  drive = new MemoryFileService('local');
  service = drive;
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function openFolder(files: Record<string, string | null>) {
  drive.seed('A', 'Alpha', files);
  const root = await drive.addDirectoryById('A', 'Alpha');
  useFileSystemStore.setState({ directories: [root] });
}

const field = () => screen.getByRole('textbox', { name: messages.SEARCH_PLACEHOLDER });
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });
const rows = () => [...document.querySelectorAll('.search-result')].map((row) => row.textContent);
const headings = () => [...document.querySelectorAll('.search-group__heading')].map((h) => h.textContent);
const footer = () => document.querySelector('.search-panel__footer')?.textContent ?? null;

/** Holds every read of the drive until the test calls its gate, one gate per read in order. */
function holdReads(): Array<() => void> {
  const gates: Array<() => void> = [];
  const read = drive.readFile.bind(drive);
  vi.spyOn(drive, 'readFile').mockImplementation(async (id) => {
    await new Promise<void>((open) => gates.push(open));
    return read(id);
  });
  return gates;
}

describe('search panel', () => {
  it('tells what to do before there is anything to search', async () => {
    render(<SearchPanel />);
    expect(screen.getByText(messages.SEARCH_NO_DIRS)).toBeTruthy();
    await act(() => openFolder({ 'a.md': 'text' }));
    expect(screen.getByText(messages.SEARCH_HINT)).toBeTruthy();
    type('t');
    expect(screen.getByText(searchTexts.MIN_LENGTH_HINT)).toBeTruthy();
    expect(screen.getByText(messages.SEARCH_HINT)).toBeTruthy();
    expect(footer()).toBeNull();
  });

  it('lists matching lines grouped by note, with their count', async () => {
    await openFolder({
      'plan.md': '# Plan\nbuy milk\nnothing\nMILK again, milk',
      'Work/list.md': 'oat milk',
      'other.md': 'no match',
    });
    render(<SearchPanel />);
    type('milk');
    await waitFor(() => expect(footer()).toBe('3 matches'));
    expect(headings()).toEqual(['Work/list.md1', 'Alpha/plan.md2']);
    expect(rows()).toEqual(['1oat milk', '2buy milk', '4MILK again, milk']);
    expect(screen.getByTitle('Alpha/plan.md')).toBeTruthy();

    type('oat');
    await waitFor(() => expect(footer()).toBe('1 match'));
    type('nowhere');
    await waitFor(() => expect(screen.getByText(messages.SEARCH_NO_RESULTS)).toBeTruthy());
    expect(footer()).toBeNull();
  });

  it('says when it stopped at 100 results', async () => {
    await openFolder({ 'many.md': Array.from({ length: 150 }, (_, i) => `hit ${i}`).join('\n') });
    render(<SearchPanel />);
    type('hit');
    await waitFor(() => expect(footer()).toBe(messages.SEARCH_RESULT_COUNT_CAP));
    expect(rows()).toHaveLength(100);
  });

  it('searches once typing pauses, and never shows a search that a later keystroke overtook', async () => {
    await openFolder({ 'a.md': 'alpha line\nbeta line' });
    const gates = holdReads();
    render(<SearchPanel />);
    type('al');
    type('alp');
    type('alph');
    await waitFor(() => expect(gates).toHaveLength(1));
    // One search for the last text typed, not one per keystroke.
    expect(drive.readFile).toHaveBeenCalledTimes(1);
    expect(document.querySelector('.search-field__spinner')).not.toBeNull();

    type('beta');
    await waitFor(() => expect(gates).toHaveLength(2));
    // The overtaken search now gets its text; it must not show "alpha".
    await act(async () => gates[0]!());
    await act(async () => gates[1]!());
    await waitFor(() => expect(rows()).toEqual(['2beta line']));
    expect(document.querySelector('.search-field__spinner')).toBeNull();
  });

  it('a query cut below two characters clears the results and stops the search in flight', async () => {
    await openFolder({ 'a.md': 'alpha' });
    const gates = holdReads();
    render(<SearchPanel />);
    type('alpha');
    await waitFor(() => expect(gates).toHaveLength(1));
    type('a');
    await act(async () => gates[0]!());
    expect(rows()).toEqual([]);
    expect(document.querySelector('.search-field__spinner')).toBeNull();
    expect(screen.getByText(searchTexts.MIN_LENGTH_HINT)).toBeTruthy();
  });

  it('opens the chosen note and moves its caret to the line a moment later', async () => {
    await openFolder({ 'plan.md': 'one\ntwo\nthree target' });
    const seen: EventPayloads['scroll-to-line'][] = [];
    const off = eventBus.on('scroll-to-line', (payload) => seen.push(payload));
    try {
      render(<SearchPanel />);
      type('target');
      await waitFor(() => expect(rows()).toEqual(['3three target']));
      fireEvent.click(screen.getByText('three target'));
      expect(editorStore.getState()).toMatchObject({ primaryFileId: 'A/plan.md', primaryFileName: 'plan.md' });
      // An editor still loading the note finds the line waiting for it.
      expect(takePendingScroll('A/plan.md')).toBe(3);
      expect(seen).toEqual([]);
      await waitFor(() => expect(seen).toEqual([{ fileId: 'A/plan.md', lineNumber: 3 }]));
    } finally {
      off();
    }
  });

  it('Escape and the close button close it; the clear button empties the query; the focus request focuses the field', async () => {
    await openFolder({ 'a.md': 'alpha' });
    render(<SearchPanel />);
    await waitFor(() => expect(document.activeElement).toBe(field()));
    type('alpha');
    await waitFor(() => expect(rows()).toEqual(['1alpha']));

    field().blur();
    act(() => eventBus.emit('focus-search-input'));
    expect(document.activeElement).toBe(field());

    fireEvent.click(screen.getByRole('button', { name: searchTexts.CLEAR }));
    expect((field() as HTMLInputElement).value).toBe('');
    expect(rows()).toEqual([]);
    expect(document.activeElement).toBe(field());

    fireEvent.keyDown(field(), { key: 'Escape' });
    expect(preferencesStore.getState().searchPanelOpen).toBe(false);
    fireEvent.click(within(document.querySelector('header')!).getByRole('button', { name: messages.SEARCH_PANEL_CLOSE }));
    expect(preferencesStore.getState().searchPanelOpen).toBe(true);
  });
});
