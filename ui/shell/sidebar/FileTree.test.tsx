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
  const element = [...document.querySelectorAll<HTMLElement>('[role="treeitem"][data-id]')].find((r) => r.dataset.id === id);
  if (!element) throw new Error(`no row ${id}`);
  return element;
};
const rowIds = () => [...document.querySelectorAll<HTMLElement>('[role="treeitem"][data-id]')].map((r) => r.dataset.id);
/** The tree item with the keyboard focus: a row's id, or "root:" and a folder header's id. */
const focusedItem = () => {
  const active = document.activeElement as HTMLElement | null;
  if (active?.dataset.id) return active.dataset.id;
  if (active?.dataset.rootId) return `root:${active.dataset.rootId}`;
  return active?.tagName;
};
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
    await openAlpha({ 'docs/plan.md': '', 'docs/notes.md': '', 'a.md': '', 'apple.md': '', 'banana.md': '' });
    await openBeta({ 'b.md': '' });
  });

  // A clock for type-ahead: a step either follows the previous one at once or after a pause.
  let clock = 0;
  beforeEach(() => {
    clock = 10_000;
    vi.spyOn(performance, 'now').mockImplementation(() => clock);
  });

  interface Step {
    key: string;
    shift?: boolean;
    /** Typed 100 ms after the previous key, inside the type-ahead window. */
    quick?: boolean;
    focus: string;
    /** The rows drawn after the key, when it changes them. */
    rows?: string[];
  }
  const collapsed = ['A/docs', 'A/a.md', 'A/apple.md', 'A/banana.md', 'B/b.md'];
  const expanded = ['A/docs', 'A/docs/notes.md', 'A/docs/plan.md', 'A/a.md', 'A/apple.md', 'A/banana.md', 'B/b.md'];
  const steps: Step[] = [
    { key: 'ArrowDown', focus: 'A/docs' },
    { key: 'ArrowRight', focus: 'A/docs', rows: expanded },
    { key: 'ArrowRight', focus: 'A/docs/notes.md' },
    // A note has nothing to open: Right stays.
    { key: 'ArrowRight', focus: 'A/docs/notes.md' },
    { key: 'ArrowLeft', focus: 'A/docs' },
    { key: 'ArrowLeft', focus: 'A/docs', rows: collapsed },
    // A root's direct entry goes up to the folder's header.
    { key: 'ArrowLeft', focus: 'root:A' },
    { key: 'ArrowLeft', focus: 'root:A' },
    { key: 'End', focus: 'B/b.md' },
    { key: 'ArrowDown', focus: 'root:A' },
    { key: 'ArrowUp', focus: 'B/b.md' },
    { key: 'ArrowUp', focus: 'root:B' },
    { key: 'Home', focus: 'root:A' },
    // A header's first entry is one step right.
    { key: 'ArrowRight', focus: 'A/docs' },
    { key: 'b', focus: 'A/banana.md' },
    // The same letter again, quickly: on to the next name with it, headers included.
    { key: 'b', quick: true, focus: 'root:B' },
    { key: 'b', quick: true, focus: 'B/b.md' },
    { key: 'a', focus: 'root:A' },
    { key: 'p', quick: true, focus: 'A/apple.md' },
    // After a pause a letter starts a new search, from the next item on.
    { key: 'a', focus: 'root:A' },
    // A name nothing starts with leaves the focus where it is.
    { key: 'x', focus: 'root:A' },
  ];

  it('moves over headers and rows with arrows, Home, End and typed names', async () => {
    const tree = renderTree();
    act(() => tree.focus());
    expect(focusedItem()).toBe('root:A');
    for (const [index, step] of steps.entries()) {
      clock += step.quick ? 100 : 1000;
      fireEvent.keyDown(document.activeElement!, { key: step.key, shiftKey: step.shift ?? false });
      const label = `step ${index + 1}: ${step.key}`;
      if (step.rows) await waitFor(() => expect(rowIds(), label).toEqual(step.rows));
      await waitFor(() => expect(focusedItem(), label).toBe(step.focus));
      // One item takes Tab: the focused one, with the focus ring while keys move it.
      const tabbable = [...tree.querySelectorAll<HTMLElement>('[role="tree"] [tabindex="0"]')].filter((e) => e.getAttribute('role') === 'treeitem');
      expect(tabbable, label).toEqual([document.activeElement]);
      expect(document.activeElement!.className, label).toContain('is-focused');
    }
  });

  it('Enter opens a note, folds a folder and folds a header’s folders', async () => {
    const tree = renderTree();
    act(() => tree.focus());
    fireEvent.keyDown(document.activeElement!, { key: 'End' });
    fireEvent.keyDown(document.activeElement!, { key: 'Enter' });
    await waitFor(() => expect(editorStore.getState().primaryFileId).toBe('B/b.md'));
    expect(editorStore.getState().selectedFileIds).toEqual(['B/b.md']);
    expect(row('B/b.md').getAttribute('aria-selected')).toBe('true');
    fireEvent.keyDown(document.activeElement!, { key: 'Home' });
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    fireEvent.keyDown(document.activeElement!, { key: 'Enter' });
    await waitFor(() => expect(rowIds()).toContain('A/docs/plan.md'));
    expect(row('A/docs').getAttribute('aria-expanded')).toBe('true');
    fireEvent.keyDown(document.activeElement!, { key: 'Home' });
    fireEvent.keyDown(document.activeElement!, { key: 'Enter' });
    await waitFor(() => expect(rowIds()).not.toContain('A/docs/plan.md'));
    expect(focusedItem()).toBe('root:A');
  });

  it('leaves the shell’s single-key shortcuts to the shell when no name is being typed', async () => {
    const created: unknown[] = [];
    const off = eventBus.on('create-file', (payload) => created.push(payload));
    const tree = renderTree();
    act(() => tree.focus());
    fireEvent.keyDown(document.activeElement!, { key: 'k' });
    expect(created).toEqual([{ dirId: 'A' }]);
    off();
  });

  it('Tab comes back to the open note, and the shell’s focus key lands there too', async () => {
    const tree = renderTree();
    fireEvent.click(row('A/apple.md'));
    await waitFor(() => expect(editorStore.getState().primaryFileId).toBe('A/apple.md'));
    act(() => (document.activeElement as HTMLElement).blur());
    // Opened from elsewhere (the palette, the to-do list): the tree's tab stop follows.
    act(() => editorStore.getState().openFile('A/banana.md', 'banana.md'));
    expect(row('A/banana.md').tabIndex).toBe(0);
    expect(row('A/apple.md').tabIndex).toBe(-1);
    act(() => tree.focus());
    expect(focusedItem()).toBe('A/banana.md');
  });

  it.each([
    ['Shift+F10', { key: 'F10', shiftKey: true }],
    ['the context-menu key', { key: 'ContextMenu' }],
  ])('%s opens the row’s menu with its first item focused; Escape gives the focus back', async (_name, press) => {
    const tree = renderTree();
    act(() => tree.focus());
    fireEvent.keyDown(document.activeElement!, { key: 'End' });
    expect(focusedItem()).toBe('B/b.md');
    fireEvent.keyDown(document.activeElement!, press);
    const menu = screen.getByRole('menu');
    expect(document.activeElement).toBe(within(menu).getByRole('menuitem', { name: 'Rename' }));
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    await waitFor(() => expect(focusedItem()).toBe('B/b.md'));
  });

  it('hands the focus to the next row when the focused one is deleted, and keeps it on a renamed one', async () => {
    const tree = renderTree();
    act(() => tree.focus());
    const chooseFromMenu = async (name: string) => {
      fireEvent.keyDown(document.activeElement!, { key: 'ContextMenu' });
      fireEvent.click(within(screen.getByRole('menu')).getByRole('menuitem', { name }));
    };
    // On apple.md: delete it, the focus goes on to banana.md at its place.
    fireEvent.keyDown(document.activeElement!, { key: 'a' });
    clock += 100;
    fireEvent.keyDown(document.activeElement!, { key: 'p' });
    expect(focusedItem()).toBe('A/apple.md');
    await chooseFromMenu('Delete');
    fireEvent.click(within(row('A/apple.md')).getByRole('button', { name: 'Yes' }));
    await waitFor(() => expect(rowIds()).not.toContain('A/apple.md'));
    await waitFor(() => expect(focusedItem()).toBe('A/banana.md'));

    await chooseFromMenu('Rename');
    const field = within(row('A/banana.md')).getByRole<HTMLInputElement>('textbox');
    field.value = 'cherry.md';
    fireEvent.keyDown(field, { key: 'Enter' });
    // This service keeps an entry's id through a rename.
    await waitFor(() => expect(row('A/banana.md').textContent).toBe('cherry'));
    await waitFor(() => expect(focusedItem()).toBe('A/banana.md'));
    expect(calls(drive, 'renameFile')).toEqual([['renameFile', 'A/banana.md', 'cherry.md']]);
  });

  it('leaves keys typed into a field inside the tree alone', async () => {
    renderTree();
    act(() => eventBus.emit('create-file', { dirId: 'A' }));
    const field = screen.getByPlaceholderText('filename.md');
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    fireEvent.keyDown(field, { key: 'b' });
    expect(document.activeElement).toBe(field);
  });
});

describe('roles', () => {
  /** Every element the tree holds directly, by role: nothing but items may stand there. */
  const treeChildRoles = () => [...screen.getByRole('tree').children].map((child) => child.getAttribute('role'));

  it('holds only items, with levels, places and states, whatever it shows', async () => {
    await openAlpha({ 'docs/plan.md': '', 'docs/notes.md': '', 'top.md': '' });
    await openBeta({ 'b.md': '' });
    renderTree();
    fireEvent.click(row('A/docs'));
    await waitFor(() => expect(rowIds()).toContain('A/docs/plan.md'));
    const aria = (element: HTMLElement) =>
      ['aria-level', 'aria-posinset', 'aria-setsize', 'aria-expanded'].map((name) => element.getAttribute(name));
    expect(aria(document.querySelector<HTMLElement>('[data-root-id="B"]')!)).toEqual(['1', '2', '2', 'true']);
    expect(aria(row('A/docs'))).toEqual(['2', '1', '2', 'true']);
    expect(aria(row('A/docs/plan.md'))).toEqual(['3', '2', '2', null]);
    expect(aria(row('A/top.md'))).toEqual(['2', '2', '2', null]);
    expect(screen.getByRole('tree', { name: 'Folders' })).toBeTruthy();
    expect(new Set(treeChildRoles())).toEqual(new Set(['treeitem']));

    // With the name field, with a row being renamed, and with a transfer running.
    act(() => eventBus.emit('create-file', { dirId: 'A' }));
    expect(screen.getByRole('treeitem', { name: 'filename.md' })).toBeTruthy();
    expect(new Set(treeChildRoles())).toEqual(new Set(['treeitem']));
    fireEvent.keyDown(screen.getByRole('textbox'), { key: 'Escape' });
    fireEvent.contextMenu(row('A/top.md'), { clientX: 10, clientY: 10 });
    fireEvent.click(screen.getByRole('menuitem', { name: 'Rename' }));
    expect(within(row('A/top.md')).getByRole('textbox')).toBeTruthy();
    expect(new Set(treeChildRoles())).toEqual(new Set(['treeitem']));
    act(() => useFileSystemStore.setState({ transferring: { targetDirId: 'B' } }));
    expect(screen.getByRole('status').textContent).toBe('Transferring…');
    expect(new Set(treeChildRoles())).toEqual(new Set(['treeitem']));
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

    // Drawn rows tell their real place among the folder's 5,000 entries.
    const far = row('A/big/note 2500.md');
    expect([far.getAttribute('aria-posinset'), far.getAttribute('aria-setsize'), far.getAttribute('aria-level')]).toEqual(['2501', '5000', '3']);

    // Keyboard focus travels to rows that were not drawn, and they are brought into view.
    act(() => tree.focus());
    fireEvent.keyDown(document.activeElement!, { key: 'End' });
    expect(focusedItem()).toBe('A/big/note 4999.md');
    expect(row('A/big/note 4999.md').getAttribute('aria-posinset')).toBe('5000');
    expect(tree.scrollTop).toBeGreaterThan(4990 * ROW_HEIGHTS.dense);
    fireEvent.keyDown(document.activeElement!, { key: 'Home' });
    expect(focusedItem()).toBe('root:A');
    expect(tree.scrollTop).toBeLessThan(ROW_HEIGHTS.dense);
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
