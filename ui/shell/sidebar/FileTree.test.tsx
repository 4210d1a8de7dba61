// @vitest-environment jsdom
// The tree against the real workspace store and editorStore. Folders live in memory
// services registered as the two cloud sources, so every action takes the store's own path.
import 'fake-indexeddb/auto';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorStore, INITIAL_EDITOR_STATE } from '../../editor/editorStore';
import { useTodoStore } from '../../todo/todoStore';
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import { eventBus } from '../eventBus';
import { preferencesStore } from '../preferencesStore';
import { ENTRY_DRAG_TYPE, type EntryDragPayload } from './dragAndDrop';
import { FileTree, ROW_HEIGHTS } from './FileTree';
import { registerMemoryClouds, spyOnToasts, type ToastSpies } from './testing/memoryClouds';
import type { MemoryFileService } from './testing/memoryFileService';

const initialWorkspace = useFileSystemStore.getState();
const initialEditor = editorStore.getState();
const initialPreferences = preferencesStore.getState();
const initialTodos = useTodoStore.getState();

let drive: MemoryFileService;
let onedrive: MemoryFileService;
let toasts: ToastSpies;

beforeEach(() => {
  localStorage.clear();
  useFileSystemStore.setState(initialWorkspace, true);
  editorStore.setState({ ...initialEditor, ...INITIAL_EDITOR_STATE }, true);
  preferencesStore.setState(initialPreferences, true);
  useTodoStore.setState(initialTodos, true);
  ({ drive, onedrive } = registerMemoryClouds());
  toasts = spyOnToasts();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const store = () => useFileSystemStore.getState();

/** Root "A" ("Alpha") on the Drive service, opened the way the user opens a folder. */
async function openAlpha(files: Record<string, string | null>) {
  drive.seed('A', 'Alpha', files);
  await act(() => store().addDriveDirectory('A', 'Alpha'));
}

/** Root "B" ("Beta") on the OneDrive service. */
async function openBeta(files: Record<string, string | null>) {
  onedrive.seed('B', 'Beta', files);
  await act(() => store().addOneDriveDirectory('B', 'Beta'));
}

function renderTree() {
  render(<FileTree emptyState={<p>nothing open</p>} />);
  return document.querySelector<HTMLElement>('[data-file-tree]')!;
}

const row = (id: string) => {
  const element = [...document.querySelectorAll<HTMLElement>('[role="treeitem"]')].find((r) => r.dataset.id === id);
  if (!element) throw new Error(`no row ${id}`);
  return element;
};
const rowIds = () => [...document.querySelectorAll<HTMLElement>('[role="treeitem"]')].map((r) => r.dataset.id);
const calls = (service: MemoryFileService, method: string) => service.calls.filter(([name]) => name === method);

describe('rows', () => {
  beforeEach(async () => {
    await openAlpha({ 'docs/plan.md': 'plan', 'docs/board.canvas': '{}', 'archive.tar.gz.md': '', '.md': '', 'todo.md': '' });
  });

  it('labels files without their last extension, indents by depth and marks canvases', async () => {
    renderTree();
    expect(rowIds()).toEqual(['A/docs', 'A/.md', 'A/archive.tar.gz.md', 'A/todo.md']);
    fireEvent.click(row('A/docs'));
    await waitFor(() => expect(rowIds()).toContain('A/docs/plan.md'));
    const label = (id: string) => row(id).querySelector('.tree-row__label')?.textContent;
    expect(label('A/.md')).toBe('.md');
    expect(label('A/archive.tar.gz.md')).toBe('archive.tar.gz');
    expect(label('A/docs/plan.md')).toBe('plan');
    expect(label('A/docs')).toBe('docs');
    expect(row('A/docs').style.paddingLeft).toBe('12px');
    expect(row('A/docs/plan.md').style.paddingLeft).toBe('28px');
    expect(row('A/docs/board.canvas').querySelector('.tree-row__icon--canvas')).not.toBeNull();
    expect(row('A/docs/plan.md').querySelector('svg')).toBeNull();
    expect(row('A/docs').getAttribute('aria-expanded')).toBe('true');
  });

  it('sizes rows by density and text size', () => {
    const tree = renderTree();
    expect(row('A/todo.md').style.height).toBe(`${ROW_HEIGHTS.dense}px`);
    expect(tree.className).toContain('file-tree--compact');
    act(() => {
      preferencesStore.getState().cycleSidebarDensity();
      preferencesStore.getState().cycleSidebarFontSize();
    });
    expect(row('A/todo.md').style.height).toBe(`${ROW_HEIGHTS.sparse}px`);
    expect(tree.className).toContain('file-tree--sparse');
    expect(tree.className).toContain('file-tree--large');
  });

  it('opens a file on a plain click: selected alone, loaded, then shown', async () => {
    renderTree();
    fireEvent.click(row('A/todo.md'));
    await waitFor(() => expect(editorStore.getState().primaryFileId).toBe('A/todo.md'));
    expect(editorStore.getState().primaryFileName).toBe('todo.md');
    expect(editorStore.getState().selectedFileIds).toEqual(['A/todo.md']);
    expect(store().fileContents['A/todo.md']).toBe('');
    expect(row('A/todo.md').className).toContain('is-selected');
    expect(row('A/todo.md').getAttribute('aria-selected')).toBe('true');
  });

  it('selects the file alone even when the split view shows it beside the primary note', async () => {
    renderTree();
    act(() => editorStore.getState().toggleSplit());
    fireEvent.click(row('A/todo.md'));
    await waitFor(() => expect(editorStore.getState().secondaryFileId).toBe('A/todo.md'));
    expect(editorStore.getState().selectedFileIds).toEqual(['A/todo.md']);
  });

  it('toggles the selection with Command or Control and spans visible files with Shift', async () => {
    renderTree();
    fireEvent.click(row('A/docs'));
    await waitFor(() => expect(rowIds()).toContain('A/docs/plan.md'));
    fireEvent.click(row('A/docs/board.canvas'), { ctrlKey: true });
    fireEvent.click(row('A/todo.md'), { shiftKey: true });
    // Folders are not part of the span: only the visible files between the two.
    expect(editorStore.getState().selectedFileIds).toEqual(['A/docs/board.canvas', 'A/docs/plan.md', 'A/.md', 'A/archive.tar.gz.md', 'A/todo.md']);
    fireEvent.click(row('A/.md'), { metaKey: true });
    expect(editorStore.getState().selectedFileIds).not.toContain('A/.md');
    expect(editorStore.getState().primaryFileId).toBeNull();
    expect(calls(drive, 'readFile')).toEqual([]);
  });

});

describe('root header', () => {
  it('collapses and expands a root’s folders from its header', async () => {
    await openAlpha({ 'docs/plan.md': '', 'other/x.md': '' });
    renderTree();
    const header = document.querySelector<HTMLElement>('[data-root-id="A"]')!;
    expect(header.textContent).toContain('ALPHA');
    fireEvent.click(header);
    await waitFor(() => expect(rowIds()).toEqual(expect.arrayContaining(['A/docs/plan.md', 'A/other/x.md'])));
    fireEvent.click(header);
    await waitFor(() => expect(rowIds()).not.toContain('A/docs/plan.md'));
    expect(rowIds()).not.toContain('A/other/x.md');
  });
});

describe('keyboard', () => {
  beforeEach(async () => {
    await openAlpha({ 'docs/plan.md': '', 'a.md': '' });
    await openBeta({ 'b.md': '' });
  });

  const focused = (tree: HTMLElement) => {
    const id = tree.getAttribute('aria-activedescendant');
    return id ? document.getElementById(id)?.dataset.id : undefined;
  };

  it('moves over the visible rows of every root and wraps at both ends', async () => {
    const tree = renderTree();
    tree.focus();
    fireEvent.keyDown(tree, { key: 'ArrowUp' });
    expect(focused(tree)).toBe('B/b.md');
    expect(row('B/b.md').className).toContain('is-focused');
    fireEvent.keyDown(tree, { key: 'ArrowDown' });
    expect(focused(tree)).toBe('A/docs');
    fireEvent.keyDown(tree, { key: 'ArrowRight' });
    await waitFor(() => expect(rowIds()).toContain('A/docs/plan.md'));
    fireEvent.keyDown(tree, { key: 'ArrowDown' });
    expect(focused(tree)).toBe('A/docs/plan.md');
    fireEvent.keyDown(tree, { key: 'Enter' });
    await waitFor(() => expect(editorStore.getState().primaryFileId).toBe('A/docs/plan.md'));
    fireEvent.keyDown(tree, { key: 'ArrowDown' });
    fireEvent.keyDown(tree, { key: 'ArrowDown' });
    expect(focused(tree)).toBe('B/b.md');
    fireEvent.keyDown(tree, { key: 'ArrowDown' });
    expect(focused(tree)).toBe('A/docs');
    fireEvent.keyDown(tree, { key: 'ArrowLeft' });
    expect(rowIds()).not.toContain('A/docs/plan.md');
    fireEvent.keyDown(tree, { key: 'Enter' });
    await waitFor(() => expect(rowIds()).toContain('A/docs/plan.md'));
  });

  it('leaves keys typed into a field inside the tree alone', async () => {
    const tree = renderTree();
    act(() => eventBus.emit('create-file', { dirId: 'A' }));
    const field = screen.getByPlaceholderText('filename.md');
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    expect(tree.getAttribute('aria-activedescendant')).toBeNull();
  });
});

describe('inline create field', () => {
  beforeEach(async () => {
    await openAlpha({ 'docs/plan.md': '', 'taken.md': '' });
  });

  async function createThrough(value: string, settle: (field: HTMLInputElement) => void) {
    renderTree();
    act(() => eventBus.emit('create-file', { dirId: 'A' }));
    const field = screen.getByPlaceholderText<HTMLInputElement>('filename.md');
    expect(field.value).toBe('Untitled');
    expect(document.activeElement).toBe(field);
    field.value = value;
    settle(field);
    await waitFor(() => expect(screen.queryByPlaceholderText('filename.md')).toBeNull());
  }

  it('keeps a name that has a dot: .env stays .env', async () => {
    // The note is created; a service that lists no unsupported names cannot open it after.
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await createThrough('.env', (field) => fireEvent.keyDown(field, { key: 'Enter' }));
    await waitFor(() => expect(calls(drive, 'createFile')).toEqual([['createFile', 'A', '.env']]));
  });

  it.each([
    ['notes', 'notes.md'],
    ['notes.txt', 'notes.txt'],
  ])('creates %s as %s and opens it', async (typed, created) => {
    await createThrough(typed, (field) => fireEvent.keyDown(field, { key: 'Enter' }));
    await waitFor(() => expect(editorStore.getState().primaryFileId).toBe(`A/${created}`));
    expect(calls(drive, 'createFile')).toEqual([['createFile', 'A', created]]);
    expect(editorStore.getState().primaryFileName).toBe(created);
    expect(rowIds()).toContain(`A/${created}`);
  });

  it('creates nothing for an empty name or on Escape, and commits when the field is left', async () => {
    await createThrough('', (field) => fireEvent.keyDown(field, { key: 'Enter' }));
    cleanup();
    await createThrough('kept', (field) => fireEvent.keyDown(field, { key: 'Escape' }));
    expect(calls(drive, 'createFile')).toEqual([]);
    cleanup();
    await createThrough('left', (field) => fireEvent.blur(field));
    await waitFor(() => expect(calls(drive, 'createFile')).toEqual([['createFile', 'A', 'left.md']]));
  });

  it('commits once when Enter is followed by the field losing focus', async () => {
    // One batch: the blur reaches the field before React takes it away.
    await createThrough('once', (field) =>
      act(() => {
        fireEvent.keyDown(field, { key: 'Enter' });
        fireEvent.blur(field);
      }),
    );
    await waitFor(() => expect(editorStore.getState().primaryFileId).toBe('A/once.md'));
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(calls(drive, 'createFile')).toEqual([['createFile', 'A', 'once.md']]);
  });

  it('selects the base name of a canvas and creates folders under a folder row, expanding it', async () => {
    renderTree();
    act(() => eventBus.emit('create-file', { dirId: 'A', defaultName: 'Untitled.canvas' }));
    const canvasField = screen.getByPlaceholderText<HTMLInputElement>('filename.md');
    expect([canvasField.selectionStart, canvasField.selectionEnd]).toEqual([0, 8]);
    fireEvent.keyDown(canvasField, { key: 'Escape' });

    fireEvent.contextMenu(row('A/docs'), { clientX: 20, clientY: 20 });
    fireEvent.click(screen.getByRole('menuitem', { name: 'New Folder' }));
    const folderField = await screen.findByPlaceholderText<HTMLInputElement>('folder name');
    expect([folderField.selectionStart, folderField.selectionEnd]).toEqual([0, 8]);
    await waitFor(() => expect(store().expandedFolders.has('A/docs')).toBe(true));
    // Directly under the folder row, one level deeper.
    const fieldRow = folderField.closest<HTMLElement>('.tree-row')!;
    expect(fieldRow.style.paddingLeft).toBe('28px');
    folderField.value = 'drafts';
    fireEvent.keyDown(folderField, { key: 'Enter' });
    await waitFor(() => expect(rowIds()).toContain('A/docs/drafts'));
    expect(calls(drive, 'createFolder')).toEqual([['createFolder', 'A/docs', 'drafts']]);
    expect(editorStore.getState().primaryFileId).toBeNull();
  });

  it('opens from the root header buttons, and the create-folder event', async () => {
    renderTree();
    const header = document.querySelector<HTMLElement>('[data-root-id="A"]')!;
    fireEvent.click(within(header).getByRole('button', { name: 'New Canvas (Ctrl+J)' }));
    expect(screen.getByPlaceholderText<HTMLInputElement>('filename.md').value).toBe('Untitled.canvas');
    act(() => eventBus.emit('create-folder', { dirId: 'A' }));
    expect(screen.getByPlaceholderText<HTMLInputElement>('folder name').value).toBe('Untitled');
    expect(screen.queryAllByRole('textbox')).toHaveLength(1);
  });
});

describe('context menu', () => {
  beforeEach(async () => {
    await openAlpha({ 'docs/plan.md': 'plan text', 'todo.md': '' });
  });

  const menuLabels = () => screen.getAllByRole('menuitem').map((item) => item.textContent);

  it('lists the items of a folder and of a file', () => {
    renderTree();
    fireEvent.contextMenu(row('A/docs'), { clientX: 10, clientY: 10 });
    // The tree's root "A" is a Drive folder: its entries open on their Drive pages.
    expect(menuLabels()).toEqual(['New File', 'New Folder', 'Rename', 'File Info', 'Open in Google Drive', 'Scan for Tasks', 'Lock Folder', 'Delete']);
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.contextMenu(row('A/todo.md'), { clientX: 10, clientY: 10 });
    // A plain Markdown note can be locked: that item follows Delete.
    expect(menuLabels()).toEqual(['Rename', 'Duplicate', 'File Info', 'Open in Google Drive', 'Scan for Tasks', 'Delete', 'Lock File']);
    expect(screen.getByRole('menuitem', { name: 'Delete' }).className).toContain('is-destructive');
  });

  it('opens at the pointer and keeps 8 px inside the window’s right and bottom edges', () => {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({
      width: 180,
      height: 140,
      top: 0,
      left: 0,
      right: 180,
      bottom: 140,
      x: 0,
      y: 0,
      toJSON: () => ({}),
    });
    renderTree();
    fireEvent.contextMenu(row('A/todo.md'), { clientX: 40, clientY: 50 });
    expect(screen.getByRole('menu').style).toMatchObject({ left: '40px', top: '50px' });
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.contextMenu(row('A/todo.md'), { clientX: window.innerWidth - 5, clientY: window.innerHeight - 5 });
    expect(screen.getByRole('menu').style).toMatchObject({
      left: `${window.innerWidth - 180 - 8}px`,
      top: `${window.innerHeight - 140 - 8}px`,
    });
  });

  it('closes on Escape, on any click and on a right-click outside it', async () => {
    renderTree();
    const tick = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    fireEvent.contextMenu(row('A/todo.md'), { clientX: 10, clientY: 10 });
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();

    fireEvent.contextMenu(row('A/todo.md'), { clientX: 10, clientY: 10 });
    await tick();
    fireEvent.click(document.body);
    expect(screen.queryByRole('menu')).toBeNull();

    fireEvent.contextMenu(row('A/todo.md'), { clientX: 10, clientY: 10 });
    await tick();
    fireEvent.contextMenu(screen.getByRole('menu'));
    expect(screen.queryByRole('menu')).not.toBeNull();
    fireEvent.contextMenu(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('renames inline with the base name selected, only when the name changed', async () => {
    renderTree();
    fireEvent.contextMenu(row('A/todo.md'), { clientX: 10, clientY: 10 });
    fireEvent.click(screen.getByRole('menuitem', { name: 'Rename' }));
    expect(screen.queryByRole('menu')).toBeNull();
    const field = within(row('A/todo.md')).getByRole<HTMLInputElement>('textbox');
    expect(field.value).toBe('todo.md');
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 4]);
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(calls(drive, 'renameFile')).toEqual([]);

    fireEvent.contextMenu(row('A/todo.md'), { clientX: 10, clientY: 10 });
    fireEvent.click(screen.getByRole('menuitem', { name: 'Rename' }));
    const again = within(row('A/todo.md')).getByRole<HTMLInputElement>('textbox');
    again.value = 'done.md';
    fireEvent.blur(again);
    await waitFor(() => expect(calls(drive, 'renameFile')).toEqual([['renameFile', 'A/todo.md', 'done.md']]));
    await waitFor(() => expect(row('A/todo.md').textContent).toBe('done'));
  });

  it('asks inline before deleting; No keeps the file, Yes deletes it', async () => {
    renderTree();
    const ask = () => {
      fireEvent.contextMenu(row('A/todo.md'), { clientX: 10, clientY: 10 });
      fireEvent.click(screen.getByRole('menuitem', { name: 'Delete' }));
      expect(row('A/todo.md').textContent).toContain('Delete “todo.md”?');
    };
    ask();
    fireEvent.click(within(row('A/todo.md')).getByRole('button', { name: 'No' }));
    expect(row('A/todo.md').textContent).toBe('todo');
    ask();
    fireEvent.click(within(row('A/todo.md')).getByRole('button', { name: 'Yes' }));
    await waitFor(() => expect(rowIds()).not.toContain('A/todo.md'));
    expect(calls(drive, 'deleteFile')).toEqual([['deleteFile', 'A/todo.md']]);
  });

  it('duplicates a file and opens the copy', async () => {
    renderTree();
    fireEvent.contextMenu(row('A/todo.md'), { clientX: 10, clientY: 10 });
    fireEvent.click(screen.getByRole('menuitem', { name: 'Duplicate' }));
    await waitFor(() => expect(editorStore.getState().primaryFileId).toBe('A/todo (copy).md'));
    expect(rowIds()).toContain('A/todo (copy).md');
  });

  it('scans a folder and a single note into the to-do list, then offers them as scanned', async () => {
    await act(() => drive.writeFile('A/docs/plan.md', '- [ ] plan it'));
    await act(() => drive.writeFile('A/todo.md', 'x\n- [x] done'));
    drive.seed('A', 'Alpha', { 'docs/deep/more.md': '- [~] go on' });
    renderTree();
    const scan = async (id: string) => {
      fireEvent.contextMenu(row(id), { clientX: 10, clientY: 10 });
      fireEvent.click(screen.getByRole('menuitem', { name: 'Scan for Tasks' }));
      await waitFor(() => expect(useTodoStore.getState().scannedIds.has(id)).toBe(true));
    };
    const tasks = () => useTodoStore.getState().getAllItems().map((task) => [task.id, task.folderPath, task.status]);

    await scan('A/docs');
    expect(tasks()).toEqual([
      ['A/docs/plan.md:1', 'docs', 'incomplete'],
      ['A/docs/deep/more.md:1', 'docs/deep', 'in-progress'],
    ]);
    await scan('A/todo.md');
    expect(tasks()).toContainEqual(['A/todo.md:2', 'A', 'completed']);

    for (const id of ['A/docs', 'A/todo.md']) {
      fireEvent.contextMenu(row(id), { clientX: 10, clientY: 10 });
      expect(screen.queryByRole('menuitem', { name: 'Scan for Tasks' })).toBeNull();
      expect(screen.getByRole<HTMLButtonElement>('menuitem', { name: '✓ Scanned' }).disabled).toBe(true);
      fireEvent.keyDown(window, { key: 'Escape' });
    }
  });

  it('shows file information from the service, with the size formatted', async () => {
    renderTree();
    fireEvent.click(row('A/docs'));
    await waitFor(() => expect(rowIds()).toContain('A/docs/plan.md'));
    fireEvent.contextMenu(row('A/docs/plan.md'), { clientX: 10, clientY: 10 });
    fireEvent.click(screen.getByRole('menuitem', { name: 'File Info' }));
    const dialog = await screen.findByRole('dialog', { name: 'File Info' });
    const value = (label: string) => within(dialog).getByText(label).nextElementSibling?.textContent;
    expect(value('Name')).toBe('plan.md');
    expect(value('Type')).toBe('File');
    expect(value('Size')).toBe('9 B');
    expect(within(dialog).queryByText('Path')).toBeNull();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });
});

describe('drag and drop', () => {
  function dataTransfer(payload?: EntryDragPayload) {
    const data = new Map<string, string>();
    if (payload) data.set(ENTRY_DRAG_TYPE, JSON.stringify(payload));
    return {
      get types() {
        return [...data.keys()];
      },
      getData: (type: string) => data.get(type) ?? '',
      setData: (type: string, value: string) => void data.set(type, value),
      dropEffect: 'none',
      effectAllowed: 'all',
    };
  }

  /** A whole drag from one row to a target element, through the tree's own drag start. */
  function drag(source: HTMLElement, target: HTMLElement) {
    const transfer = dataTransfer();
    fireEvent.dragStart(source, { dataTransfer: transfer });
    fireEvent.dragEnter(target, { dataTransfer: transfer });
    fireEvent.dragOver(target, { dataTransfer: transfer });
    fireEvent.drop(target, { dataTransfer: transfer });
    fireEvent.dragEnd(source, { dataTransfer: transfer });
    return transfer;
  }

  beforeEach(async () => {
    await openAlpha({ 'docs/plan.md': '', 'inbox/x.md': '', 'top.md': 'top' });
  });

  it('puts the entry on the drag as the move payload', () => {
    renderTree();
    const transfer = dataTransfer();
    fireEvent.dragStart(row('A/top.md'), { dataTransfer: transfer });
    expect(JSON.parse(transfer.getData(ENTRY_DRAG_TYPE))).toEqual({
      id: 'A/top.md',
      type: 'file',
      name: 'top.md',
      rootDirectoryId: 'A',
    });
    expect(transfer.effectAllowed).toBe('move');
  });

  it('moves into another folder of the same root, expands it and says so', async () => {
    renderTree();
    drag(row('A/top.md'), row('A/docs'));
    await waitFor(() => expect(toasts.success).toHaveBeenCalledWith('Moved "top.md" to "docs"'));
    expect(calls(drive, 'moveFile')).toEqual([['moveFile', 'A/top.md', 'A/docs']]);
    expect(store().expandedFolders.has('A/docs')).toBe(true);
    expect(rowIds()).toContain('A/docs/top.md');
  });

  it('asks the store to move onto the folder the entry is in, and shows nothing when it did not', async () => {
    renderTree();
    fireEvent.click(row('A/docs'));
    await waitFor(() => expect(rowIds()).toContain('A/docs/plan.md'));
    const moveFile = vi.spyOn(store(), 'moveFile');
    drag(row('A/docs/plan.md'), row('A/docs'));
    await waitFor(() => expect(moveFile).toHaveBeenCalledWith('A/docs/plan.md', 'A/docs'));
    await expect(moveFile.mock.results[0].value).resolves.toBe(false);
    expect(toasts.success).not.toHaveBeenCalled();
    expect(calls(drive, 'moveFile')).toEqual([]);
  });

  it('does nothing when a root’s direct entry is dropped on its own root header', async () => {
    renderTree();
    const moveFile = vi.spyOn(store(), 'moveFile');
    drag(row('A/top.md'), document.querySelector<HTMLElement>('[data-root-id="A"]')!);
    await act(() => Promise.resolve());
    expect(moveFile).not.toHaveBeenCalled();
    expect(toasts.success).not.toHaveBeenCalled();
  });

  it('moves a nested entry to the root when dropped on the root header', async () => {
    renderTree();
    fireEvent.click(row('A/inbox'));
    await waitFor(() => expect(rowIds()).toContain('A/inbox/x.md'));
    drag(row('A/inbox/x.md'), document.querySelector<HTMLElement>('[data-root-id="A"]')!);
    await waitFor(() => expect(toasts.success).toHaveBeenCalledWith('Moved "x.md" to root'));
    expect(rowIds()).toContain('A/x.md');
  });

  it('takes a drop anywhere in the scroll area as a drop on the only root', async () => {
    const tree = renderTree();
    fireEvent.click(row('A/inbox'));
    await waitFor(() => expect(rowIds()).toContain('A/inbox/x.md'));
    drag(row('A/inbox/x.md'), tree);
    await waitFor(() => expect(calls(drive, 'moveFile')).toEqual([['moveFile', 'A/inbox/x.md', 'A']]));
  });

  it('asks move or copy for a drop from another root, and copies when told to', async () => {
    await openBeta({ 'shelf/keep.md': '' });
    const tree = renderTree();
    drag(row('A/top.md'), row('B/shelf'));
    const dialog = await screen.findByRole('dialog', { name: 'Move or copy?' });
    expect(dialog.textContent).toContain('top.md');
    expect(within(dialog).getByText('Alpha')).toBeTruthy();
    expect(within(dialog).getByText('shelf')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Copy' }));
    await waitFor(() => expect(toasts.success).toHaveBeenCalledWith('Copied "top.md" to "shelf"'));
    expect(calls(onedrive, 'createFile')).toEqual([['createFile', 'B/shelf', 'top.md']]);
    expect(onedrive.entries.get('B/shelf/top.md')?.text).toBe('top');
    expect(drive.entries.has('A/top.md')).toBe(true);
    expect(store().expandedFolders.has('B/shelf')).toBe(true);
    // A drop on the scroll area means nothing while two roots are open.
    drag(row('A/top.md'), tree);
    await act(() => Promise.resolve());
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('cancels the move-or-copy dialog without touching anything', async () => {
    await openBeta({});
    renderTree();
    drag(row('A/top.md'), document.querySelector<HTMLElement>('[data-root-id="B"]')!);
    const dialog = await screen.findByRole('dialog', { name: 'Move or copy?' });
    expect(within(dialog).getByText('Beta')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(onedrive.calls.filter(([name]) => name !== 'addDirectoryById')).toEqual([]);
  });

  it('reports a failed move with the store’s message', async () => {
    renderTree();
    vi.spyOn(store(), 'moveFile').mockRejectedValue(new Error('disk full'));
    drag(row('A/top.md'), row('A/docs'));
    await waitFor(() => expect(toasts.error).toHaveBeenCalledWith('Move failed: disk full'));
  });

  it('highlights the target while the pointer is over it or its children, counting per target', () => {
    renderTree();
    const transfer = dataTransfer();
    const docs = row('A/docs');
    const label = docs.querySelector('.tree-row__label')!;
    fireEvent.dragStart(row('A/top.md'), { dataTransfer: transfer });
    fireEvent.dragEnter(docs, { dataTransfer: transfer });
    expect(docs.className).toContain('is-drop-target');
    fireEvent.dragEnter(label, { dataTransfer: transfer });
    fireEvent.dragLeave(docs, { dataTransfer: transfer });
    expect(docs.className).toContain('is-drop-target');
    // Onto the root's block: the folder goes dark, the root's rows take the tint.
    fireEvent.dragEnter(row('A/inbox'), { dataTransfer: transfer });
    fireEvent.dragLeave(label, { dataTransfer: transfer });
    expect(docs.className).not.toContain('is-drop-target');
    expect(row('A/inbox').className).toContain('is-drop-target');
    // The dragged entry's own root takes nothing: top.md already lies there.
    fireEvent.dragEnter(document.querySelector('[data-root-id="A"]')!, { dataTransfer: transfer });
    expect(document.querySelector('[data-root-id="A"]')!.className).not.toContain('is-drop-target');
    fireEvent.dragEnd(row('A/top.md'), { dataTransfer: transfer });
    expect(document.querySelectorAll('.is-drop-target, .is-in-drop-block')).toHaveLength(0);
  });
});

describe('a folder of 5,000 notes', () => {
  it('expands to a window of rows, and scrolling brings the rows in view', async () => {
    const files: Record<string, string> = {};
    for (let i = 0; i < 5000; i++) files[`big/note ${String(i).padStart(4, '0')}.md`] = '';
    await openAlpha(files);
    const tree = renderTree();
    const started = performance.now();
    fireEvent.click(row('A/big'));
    await waitFor(() => expect(rowIds()).toContain('A/big/note 0000.md'));
    const elapsed = performance.now() - started;
    const drawn = rowIds().length;
    expect(drawn).toBeLessThan(80);
    console.info(`[sidebar] 5,000 notes: ${drawn} rows drawn, ${elapsed.toFixed(0)} ms from click to rows in jsdom`);

    tree.scrollTop = 2500 * ROW_HEIGHTS.dense;
    fireEvent.scroll(tree);
    expect(rowIds()).toContain('A/big/note 2500.md');
    expect(rowIds()).not.toContain('A/big/note 0000.md');
    expect(rowIds().length).toBeLessThan(80);
    const list = tree.querySelector<HTMLElement>('.file-tree__list')!;
    expect(parseInt(list.style.height, 10)).toBeGreaterThan(5000 * ROW_HEIGHTS.dense);

    // Keyboard focus travels to rows that were not drawn, and they are brought into view.
    tree.focus();
    fireEvent.keyDown(tree, { key: 'ArrowUp' });
    expect(document.getElementById(tree.getAttribute('aria-activedescendant')!)?.dataset.id).toBe('A/big/note 4999.md');
    expect(tree.scrollTop).toBeGreaterThan(4990 * ROW_HEIGHTS.dense);
  });
});

describe('empty and loading', () => {
  it('shows the empty state without roots and a spinner while restoring', () => {
    renderTree();
    expect(screen.getByText('nothing open')).toBeTruthy();
    act(() => useFileSystemStore.setState({ isLoading: true }));
    expect(screen.queryByText('nothing open')).toBeNull();
    expect(screen.getByRole('status')).toBeTruthy();
  });

  it('shows the transfer indicator in place of the target root’s rows', async () => {
    await openAlpha({ 'top.md': '' });
    renderTree();
    act(() => useFileSystemStore.setState({ transferring: { targetDirId: 'A' } }));
    expect(screen.getByRole('status').textContent).toBe('Transferring…');
    expect(rowIds()).toEqual([]);
  });
});
