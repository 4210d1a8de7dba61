// @vitest-environment jsdom
import 'fake-indexeddb/auto';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { clear, get, keys } from 'idb-keyval';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorStore } from '../../editor/editorStore';
import { registerCloudService } from '../../services/fileServices';
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import { useLooseFilesStore } from '../../workspace/looseFilesStore';
import { ENTRY_DRAG_TYPE } from './dragAndDrop';
import { messages } from '../messages';
import { Sidebar } from './Sidebar';
import { MemoryFileService } from './testing/memoryFileService';

vi.mock('../slots/filledSlots', () => ({ filledSlots: { search: false, outline: false, palette: false } }));

const initialWorkspace = useFileSystemStore.getState();
const initialEditor = editorStore.getState();

let errors: ReturnType<typeof vi.spyOn>;
let successes: ReturnType<typeof vi.spyOn>;

beforeEach(async () => {
  localStorage.clear();
  await clear();
  useFileSystemStore.setState(initialWorkspace, true);
  editorStore.setState(initialEditor, true);
  useLooseFilesStore.setState({ looseFiles: [] });
  errors = vi.spyOn(toast, 'error').mockImplementation(() => 'toast');
  successes = vi.spyOn(toast, 'success').mockImplementation(() => 'toast');
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const file = (name: string, text = `text of ${name}`, type = '') => new File([text], name, { type });
const rowNames = () => [...document.querySelectorAll('[data-quick-file]')].map((row) => row.textContent);
const rowOf = (name: string) =>
  [...document.querySelectorAll<HTMLElement>('[data-quick-file]')].find((row) => row.textContent === name)!;

/** What a drag from outside the application carries: files, and nothing readable before the drop. */
function outsideDrag(files: File[]) {
  return { types: ['Files'], files, dropEffect: 'none', getData: () => '' };
}

/** A drag of entries: the payload is written on drag start and read on drop. */
function entryDrag() {
  const data = new Map<string, string>();
  return {
    get types() {
      return [...data.keys()];
    },
    files: [],
    dropEffect: 'none',
    effectAllowed: 'all',
    setData: (type: string, value: string) => void data.set(type, value),
    getData: (type: string) => data.get(type) ?? '',
  };
}

describe('the quick-files section', () => {
  it('creates from the empty state, lists in creation order, highlights the open one and closes', async () => {
    render(<Sidebar />);
    const actions = document.querySelector<HTMLElement>('.sidebar__empty-actions')!;
    expect(within(actions).getAllByRole('button').map((b) => b.textContent)).toEqual(
      expect.arrayContaining([messages.LOOSE_FILES_CREATE, messages.LOOSE_FILES_UPLOAD, messages.FILE_TREE_OPEN_FOLDER]),
    );
    expect(screen.queryByText(messages.LOOSE_FILES_SECTION)).toBeNull();

    fireEvent.click(within(actions).getByRole('button', { name: messages.LOOSE_FILES_CREATE }));
    await waitFor(() => expect(rowNames()).toEqual(['Untitled.md']));
    fireEvent.click(within(actions).getByRole('button', { name: messages.LOOSE_FILES_CREATE }));
    await waitFor(() => expect(rowNames()).toEqual(['Untitled.md', 'Untitled (1).md']));
    expect(screen.getByText(messages.LOOSE_FILES_SECTION)).toBeTruthy();
    expect(rowOf('Untitled (1).md').classList.contains('is-selected')).toBe(true);

    fireEvent.click(rowOf('Untitled.md'));
    await waitFor(() => expect(editorStore.getState().primaryFileName).toBe('Untitled.md'));
    fireEvent.keyDown(rowOf('Untitled (1).md'), { key: 'Enter' });
    await waitFor(() => expect(editorStore.getState().primaryFileName).toBe('Untitled (1).md'));
    fireEvent.click(rowOf('Untitled.md'));
    await waitFor(() => expect(editorStore.getState().primaryFileName).toBe('Untitled.md'));
    expect(rowOf('Untitled.md').classList.contains('is-selected')).toBe(true);

    const [first] = useLooseFilesStore.getState().looseFiles;
    fireEvent.click(within(rowOf('Untitled.md')).getByRole('button', { name: `${messages.LOOSE_FILES_CLOSE}: Untitled.md` }));
    await waitFor(() => expect(rowNames()).toEqual(['Untitled (1).md']));
    expect(await get(`loose:${first!.id}`)).toBeUndefined();
    expect(editorStore.getState().primaryFileId).toBeNull();
  });

  it('uploads the chosen note files and refuses a choice of none', async () => {
    render(<Sidebar />);
    const input = document.querySelector<HTMLInputElement>('[data-quick-file-upload]')!;
    expect(input.accept).toBe('.md,.txt,.html,.canvas');
    expect(input.multiple).toBe(true);

    fireEvent.change(input, { target: { files: [file('a.md'), file('pic.png', 'x', 'image/png')] } });
    await waitFor(() => expect(rowNames()).toEqual(['a.md']));
    fireEvent.change(input, { target: { files: [file('pic.png', 'x', 'image/png')] } });
    await waitFor(() => expect(errors).toHaveBeenCalledWith(messages.LOOSE_FILES_UNSUPPORTED));
    expect(rowNames()).toEqual(['a.md']);
  });
});

describe('files dropped on the sidebar from outside', () => {
  it('shows the drop overlay, imports the note files, and refuses a drop of none', async () => {
    render(<Sidebar />);
    const sidebar = document.querySelector<HTMLElement>('.sidebar')!;
    const notes = [file('one.md'), file('two.TXT'), file('pic.png', 'x', 'image/png')];

    fireEvent.dragEnter(sidebar, { dataTransfer: outsideDrag(notes) });
    expect(screen.getByText(messages.LOOSE_FILES_DROP_HERE)).toBeTruthy();
    expect(screen.getByText('.md, .txt, .html, .canvas')).toBeTruthy();
    fireEvent.drop(sidebar, { dataTransfer: outsideDrag(notes) });
    expect(screen.queryByText(messages.LOOSE_FILES_DROP_HERE)).toBeNull();
    await waitFor(() => expect(rowNames()).toEqual(['one.md', 'two.TXT']));
    expect(editorStore.getState().primaryFileName).toBe('two.TXT');

    fireEvent.drop(sidebar, { dataTransfer: outsideDrag([file('pic.png', 'x', 'image/png')]) });
    expect(errors).toHaveBeenCalledWith(messages.DND_UNSUPPORTED_TYPE);
    expect(rowNames()).toEqual(['one.md', 'two.TXT']);
  });
});

describe('a quick file dragged into a folder', () => {
  it('becomes a note there under a free name, and the quick file is gone', async () => {
    const drive = new MemoryFileService('google-drive');
    drive.seed('A', 'Alpha', { 'q.md': 'already here' });
    registerCloudService('google-drive', async () => drive);
    await act(() => useFileSystemStore.getState().addDriveDirectory('A', 'Alpha'));
    render(<Sidebar />);
    const record = (await act(() => useLooseFilesStore.getState().createLooseFile('q')))!;
    await act(() => useFileSystemStore.getState().saveFile(record.id, '# quick'));

    const drag = entryDrag();
    fireEvent.dragStart(rowOf('q.md'), { dataTransfer: drag });
    expect(rowOf('q.md').classList.contains('is-dragging')).toBe(true);
    expect(JSON.parse(drag.getData(ENTRY_DRAG_TYPE))).toEqual({ id: record.id, type: 'file', name: 'q.md', source: 'loose' });
    const rootHeader = document.querySelector<HTMLElement>('[data-root-id="A"]')!;
    fireEvent.dragOver(rootHeader, { dataTransfer: drag });
    fireEvent.drop(rootHeader, { dataTransfer: drag });

    await waitFor(() => expect(successes).toHaveBeenCalledWith(messages.LOOSE_FILES_MOVE_SUCCESS));
    expect(drive.entries.get('A/q.md')?.text).toBe('already here');
    expect(drive.entries.get('A/q (1).md')?.text).toBe('# quick');
    expect(rowNames()).toEqual([]);
    expect(await keys()).toEqual([]);
    expect(editorStore.getState().primaryFileId).toBe('A/q (1).md');
  });
});
