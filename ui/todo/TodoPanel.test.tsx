// @vitest-environment jsdom
import 'fake-indexeddb/auto';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { editorStore, INITIAL_EDITOR_STATE } from '../editor/editorStore';
import { registerCloudService } from '../services/fileServices';
import { eventBus, type EventPayloads } from '../shell/eventBus';
import { preferencesStore } from '../shell/preferencesStore';
import { MemoryFileService } from '../shell/sidebar/testing/memoryFileService';
import { useFileSystemStore } from '../workspace/fileSystemStore';
import { takePendingScroll } from '../shell/pendingScroll';
import TodoPanel from './TodoPanel';
import { useTodoStore } from './todoStore';

const initialWorkspace = useFileSystemStore.getState();
const initialPreferences = preferencesStore.getState();
const initialEditor = editorStore.getState();

let drive: MemoryFileService;
let errors: MockInstance;

const PLAN = ['# Plan', '- [ ] Buy milk 📅 2025-03-05', '  - [x] Check the fridge', '- [~] Write the list', '- [x] Pay rent'].join('\n');

beforeEach(() => {
  localStorage.clear();
  useFileSystemStore.setState(initialWorkspace, true);
  preferencesStore.setState(initialPreferences, true);
  editorStore.setState({ ...initialEditor, ...INITIAL_EDITOR_STATE }, true);
  useTodoStore.setState({ items: new Map(), scannedIds: new Set(), isScanning: false });
  drive = new MemoryFileService('google-drive');
  registerCloudService('google-drive', async () => drive);
  errors = vi.spyOn(toast, 'error').mockImplementation(() => 'toast');
  vi.spyOn(toast, 'info').mockImplementation(() => 'toast');
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function openAlpha(files: Record<string, string | null> = { 'plan.md': PLAN, 'Work/ship.md': '- [ ] Ship it' }) {
  drive.seed('A', 'Alpha', files);
  await act(() => useFileSystemStore.getState().addDriveDirectory('A', 'Alpha'));
}

const button = (name: string) => screen.getByRole('button', { name });
const scanButton = () => button('Scan for tasks "Alpha"');
const rowOf = (text: string) => screen.getByText(text).closest<HTMLElement>('.todo-row')!;
const listedTexts = () => [...document.querySelectorAll('.todo-row__text')].map((t) => t.textContent);
const reads = () => drive.calls.filter(([method]) => method === 'readFile' || method === 'listDirectory');

async function scanAlpha() {
  fireEvent.click(scanButton());
  await waitFor(() => expect(screen.queryByText('Scan for tasks "Alpha"')).toBeNull());
}

describe('scan prompt', () => {
  it('offers each unscanned root; Skip marks it scanned without reading anything', async () => {
    await openAlpha();
    render(<TodoPanel />);
    expect(scanButton()).toBeTruthy();
    expect(screen.getByText('No tasks found')).toBeTruthy();

    fireEvent.click(button('Skip'));
    expect(screen.queryByText('Scan for tasks "Alpha"')).toBeNull();
    expect(useTodoStore.getState().isScanned('A')).toBe(true);
    expect(reads()).toEqual([]);
  });

  it('scans the root, showing "Scanning…" on a disabled button meanwhile, then lists its tasks by folder and note', async () => {
    await openAlpha();
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const read = drive.readFile.bind(drive);
    vi.spyOn(drive, 'readFile').mockImplementation(async (id) => {
      await held;
      return read(id);
    });
    render(<TodoPanel />);
    fireEvent.click(scanButton());
    const running = await screen.findByRole('button', { name: 'Scanning…' });
    expect((running as HTMLButtonElement).disabled).toBe(true);

    release();
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Scanning…' })).toBeNull());
    expect(screen.queryByText('Scan for tasks "Alpha"')).toBeNull();
    // Active tasks only; a shown task brings all its sub-tasks, completed ones too.
    expect(listedTexts()).toEqual(['Buy milk 📅 2025-03-05', 'Check the fridge', 'Write the list', 'Ship it']);
    expect([...document.querySelectorAll('.todo-folder')].map((f) => f.textContent)).toEqual(['Alpha', 'Alpha/Work']);
    expect([...document.querySelectorAll('.todo-note')].map((n) => n.textContent)).toEqual(['Alpha/plan.md2', 'Alpha/Work/ship.md1']);
    // Incomplete and in progress, sub-tasks included, whatever is filtered.
    expect(document.querySelector('.todo-header__badge')!.textContent).toBe('3');
    expect(within(rowOf('Buy milk 📅 2025-03-05')).getByText('Mar 5, 2025').className).toContain('is-overdue');
    expect(within(rowOf('Buy milk 📅 2025-03-05')).getByRole('button', { name: 'Mark in progress' })).toBeTruthy();
  });
});

describe('a task row', () => {
  beforeEach(async () => {
    await openAlpha();
    render(<TodoPanel />);
    await scanAlpha();
  });

  it('ticks the task into the note and shows its next state', async () => {
    const row = rowOf('Write the list');
    fireEvent.click(within(row).getByRole('button', { name: 'Mark complete' }));
    await waitFor(() => expect(drive.entries.get('A/plan.md')!.text).toContain('- [x] Write the list'));
    expect(drive.entries.get('A/plan.md')!.text).toBe(PLAN.replace('[~] Write', '[x] Write'));
    // Completed top-level tasks leave the active list; the badge follows.
    await waitFor(() => expect(screen.queryByText('Write the list')).toBeNull());
    expect(document.querySelector('.todo-header__badge')!.textContent).toBe('2');

    fireEvent.click(button('Done'));
    fireEvent.click(within(rowOf('Write the list')).getByRole('button', { name: 'Mark incomplete' }));
    await waitFor(() => expect(drive.entries.get('A/plan.md')!.text).toContain('- [ ] Write the list'));
    expect(errors).not.toHaveBeenCalled();
  });

  it('opens the note and asks the editor to scroll to the task’s line', () => {
    const seen: EventPayloads['scroll-to-line'][] = [];
    const off = eventBus.on('scroll-to-line', (payload) => seen.push(payload));
    fireEvent.click(screen.getByTitle('plan.md:4'));
    off();
    expect(editorStore.getState()).toMatchObject({ primaryFileId: 'A/plan.md', primaryFileName: 'plan.md' });
    expect(seen).toEqual([{ fileId: 'A/plan.md', lineNumber: 4 }]);
    // No editor has the note yet: the line waits for the one that loads it.
    expect(takePendingScroll('A/plan.md')).toBe(4);
  });

  it('folds a note’s tasks and a task’s sub-tasks', () => {
    fireEvent.click(button('Collapse sub-tasks'));
    expect(screen.queryByText('Check the fridge')).toBeNull();
    fireEvent.click(button('Expand sub-tasks'));
    expect(screen.getByText('Check the fridge')).toBeTruthy();

    const note = screen.getByRole('treeitem', { name: /^Alpha\/plan\.md/ });
    fireEvent.click(note);
    expect(note.getAttribute('aria-expanded')).toBe('false');
    expect(listedTexts()).toEqual(['Ship it']);
    fireEvent.click(note);
    expect(listedTexts()).toHaveLength(4);
  });
});

describe('filters', () => {
  beforeEach(async () => {
    await openAlpha();
    render(<TodoPanel />);
    await scanAlpha();
  });

  it('searches from the header; Escape closes the field and forgets the text', async () => {
    fireEvent.click(button('Search tasks'));
    const field = screen.getByPlaceholderText('Search tasks…');
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: '  SHIP ' } });
    await waitFor(() => expect(listedTexts()).toEqual(['Ship it']));

    // The close button empties the text first, and closes the field on a second click.
    fireEvent.click(button('Close search'));
    expect(preferencesStore.getState().todoSearchQuery).toBe('');
    expect(screen.getByPlaceholderText('Search tasks…')).toBeTruthy();
    fireEvent.change(field, { target: { value: 'milk' } });
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(screen.queryByPlaceholderText('Search tasks…')).toBeNull();
    expect(preferencesStore.getState().todoSearchQuery).toBe('');
    await waitFor(() => expect(listedTexts()).toHaveLength(4));
  });

  it('chooses states with the toggle buttons; Active empties the choice', () => {
    const active = button('Active');
    expect(active.getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(button('Done'));
    expect(listedTexts()).toEqual(['Pay rent']);
    fireEvent.click(button('In Progress'));
    expect(listedTexts()).toEqual(['Write the list', 'Pay rent']);
    expect(active.getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(active);
    expect(preferencesStore.getState().todoFilters).toEqual([]);
    expect(listedTexts()).toHaveLength(4);
  });

  it('filters by folder and source in the advanced filters', () => {
    fireEvent.click(button('Advanced filters'));
    expect(button('Advanced filters').className).toContain('is-active');
    const [sort, sources, folders] = [...document.querySelectorAll<HTMLElement>('.todo-filter-section')];
    const box = (section: HTMLElement, label: string) =>
      within(section).getByRole('checkbox', { name: label }) as HTMLInputElement;

    // The only root: its box cannot be cleared.
    expect(within(sources!).getByText('☁')).toBeTruthy();
    fireEvent.click(box(sources!, 'Alpha'));
    expect(preferencesStore.getState().todoSourceFilter).toEqual([]);
    expect(box(sources!, 'Alpha').checked).toBe(true);

    fireEvent.click(box(folders!, 'Alpha/Work'));
    expect(preferencesStore.getState().todoFolderFilter).toEqual(['Alpha']);
    expect(box(folders!, 'Alpha/Work').checked).toBe(false);
    expect(listedTexts()).toEqual(['Buy milk 📅 2025-03-05', 'Check the fridge', 'Write the list']);

    fireEvent.click(within(sort!).getByRole('button', { name: 'Due date ↓' }));
    expect(preferencesStore.getState().todoSortOrder).toBe('by-due-date-desc');
    fireEvent.click(within(folders!).getByRole('button', { name: 'Folders' }));
    expect(within(folders!).queryByRole('checkbox')).toBeNull();
    // Folded sections stay folded while the panel is shown, even across closing the bar.
    fireEvent.click(button('Advanced filters'));
    fireEvent.click(button('Advanced filters'));
    expect(screen.getByRole('button', { name: 'Folders' }).getAttribute('aria-expanded')).toBe('false');
    expect(screen.getByRole('button', { name: 'Sources' }).getAttribute('aria-expanded')).toBe('true');
  });
});

describe('keyboard', () => {
  /** The row with the keyboard focus: a task's text, or a note's name. */
  const focusedRow = () => {
    const active = document.activeElement as HTMLElement | null;
    if (active?.getAttribute('role') !== 'treeitem') return active?.tagName;
    return active.querySelector('.todo-row__text, .todo-note__name')?.textContent;
  };
  const press = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
  /** Tab into the list: the one row it reaches. */
  const tabIn = () => {
    const stops = [...screen.getByRole('tree').querySelectorAll<HTMLElement>('[tabindex="0"]')];
    expect(stops).toHaveLength(1);
    act(() => stops[0]!.focus());
  };

  beforeEach(async () => {
    await openAlpha();
    render(<TodoPanel />);
    await scanAlpha();
  });

  const steps: [key: string, focused: string, listed?: string[]][] = [
    ['ArrowDown', 'Buy milk 📅 2025-03-05'],
    // A task with sub-tasks: Right goes to the first one, Left back up, then folds them.
    ['ArrowRight', 'Check the fridge'],
    ['ArrowRight', 'Check the fridge'],
    ['ArrowLeft', 'Buy milk 📅 2025-03-05'],
    ['ArrowLeft', 'Buy milk 📅 2025-03-05', ['Buy milk 📅 2025-03-05', 'Write the list', 'Ship it']],
    ['ArrowRight', 'Buy milk 📅 2025-03-05', ['Buy milk 📅 2025-03-05', 'Check the fridge', 'Write the list', 'Ship it']],
    ['End', 'Ship it'],
    ['ArrowDown', 'Ship it'],
    // Up to the note, which folds and unfolds like a sub-task list.
    ['ArrowLeft', 'Alpha/Work/ship.md'],
    ['ArrowLeft', 'Alpha/Work/ship.md', ['Buy milk 📅 2025-03-05', 'Check the fridge', 'Write the list']],
    ['ArrowUp', 'Write the list'],
    ['ArrowDown', 'Alpha/Work/ship.md'],
    ['Enter', 'Alpha/Work/ship.md', ['Buy milk 📅 2025-03-05', 'Check the fridge', 'Write the list', 'Ship it']],
    ['Home', 'Alpha/plan.md'],
    ['ArrowUp', 'Alpha/plan.md'],
    [' ', 'Alpha/plan.md', ['Ship it']],
    ['ArrowRight', 'Alpha/plan.md', ['Buy milk 📅 2025-03-05', 'Check the fridge', 'Write the list', 'Ship it']],
    ['ArrowRight', 'Buy milk 📅 2025-03-05'],
  ];

  it('moves over notes, tasks and sub-tasks, folding with Left, Right, Enter and Space', () => {
    tabIn();
    expect(focusedRow()).toBe('Alpha/plan.md');
    for (const [index, [key, focused, listed]] of steps.entries()) {
      press(key);
      const step = `step ${index + 1}: ${JSON.stringify(key)}`;
      expect(focusedRow(), step).toBe(focused);
      if (listed) expect(listedTexts(), step).toEqual(listed);
      expect((document.activeElement as HTMLElement).tabIndex, step).toBe(0);
      expect(document.activeElement!.className, step).toContain('is-focused');
    }
  });

  it('Space ticks the focused task into its note; a task that leaves the list hands the focus on', async () => {
    tabIn();
    press('ArrowDown');
    press(' ');
    await waitFor(() => expect(drive.entries.get('A/plan.md')!.text).toContain('- [~] Buy milk'));
    expect(screen.getByRole('treeitem', { name: /^Buy milk/ }).getAttribute('aria-checked')).toBe('mixed');
    expect(focusedRow()).toBe('Buy milk 📅 2025-03-05');

    press('ArrowDown');
    press('ArrowDown');
    expect(focusedRow()).toBe('Write the list');
    press(' ');
    // Completed, it leaves the active list: the next row takes the focus, not the page.
    await waitFor(() => expect(listedTexts()).not.toContain('Write the list'));
    expect(drive.entries.get('A/plan.md')!.text).toBe(PLAN.replace('[ ] Buy', '[~] Buy').replace('[~] Write', '[x] Write'));
    await waitFor(() => expect(focusedRow()).toBe('Alpha/Work/ship.md'));
  });

  it('Enter goes to the focused task’s line', () => {
    const seen: EventPayloads['scroll-to-line'][] = [];
    const off = eventBus.on('scroll-to-line', (payload) => seen.push(payload));
    tabIn();
    press('End');
    press('Enter');
    off();
    expect(editorStore.getState()).toMatchObject({ primaryFileId: 'A/Work/ship.md', primaryFileName: 'ship.md' });
    expect(seen).toEqual([{ fileId: 'A/Work/ship.md', lineNumber: 1 }]);
  });

  it('is a tree of items named by their text, checked as their tasks stand', () => {
    const tree = screen.getByRole('tree', { name: 'Tasks' });
    // Besides items, only the folder headings, hidden from assistive technology.
    for (const child of tree.children) {
      if (child.getAttribute('role') !== 'treeitem') expect(child.getAttribute('aria-hidden')).toBe('true');
    }
    const item = (name: string | RegExp) => screen.getByRole('treeitem', { name });
    const aria = (element: HTMLElement) =>
      ['aria-level', 'aria-posinset', 'aria-setsize', 'aria-checked', 'aria-expanded'].map((name) => element.getAttribute(name));
    expect(aria(item(/^Alpha\/plan\.md/))).toEqual(['1', '1', '2', null, 'true']);
    expect(aria(item(/^Alpha\/Work\/ship\.md/))).toEqual(['1', '2', '2', null, 'true']);
    expect(aria(item('Buy milk 📅 2025-03-05 Mar 5, 2025'))).toEqual(['2', '1', '2', 'false', 'true']);
    expect(aria(item('Check the fridge'))).toEqual(['3', '1', '1', 'true', null]);
    expect(aria(item('Write the list'))).toEqual(['2', '2', '2', 'mixed', null]);
    // Each box says what a click does and which task it ticks.
    const box = within(item('Write the list')).getByRole('button', { name: 'Mark complete' });
    expect(box.getAttribute('aria-describedby')).toBe(item('Write the list').querySelector('.todo-row__text')!.id);

  });
});

describe('a note of 2,000 tasks', () => {
  it('draws a window of rows that tell their real place, and the keyboard reaches the far end', async () => {
    const lines = Array.from({ length: 2000 }, (_, i) => `- [ ] task ${String(i + 1).padStart(4, '0')}`);
    await openAlpha({ 'long.md': lines.join('\n') });
    render(<TodoPanel />);
    await scanAlpha();
    const items = () => screen.getAllByRole('treeitem');
    expect(items().length).toBeLessThan(80);
    const stop = screen.getByRole('tree').querySelector<HTMLElement>('[tabindex="0"]')!;
    act(() => stop.focus());
    fireEvent.keyDown(stop, { key: 'End' });
    const last = document.activeElement as HTMLElement;
    expect(last.getAttribute('aria-label') ?? last.textContent).toContain('task 2000');
    expect([last.getAttribute('aria-posinset'), last.getAttribute('aria-setsize'), last.getAttribute('aria-level')]).toEqual(['2000', '2000', '2']);
    expect(document.querySelector<HTMLElement>('[data-todo-list]')!.scrollTop).toBeGreaterThan(1990 * 30);
    expect(items().length).toBeLessThan(80);
  });
});
