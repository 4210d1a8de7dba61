import { describe, expect, it } from 'vitest';
import type { TodoFilterStatus, TodoSortOrder } from '../shell/preferencesStore';
import { parseTodos, type TodoItem } from './todoParser';
import { rangeInView } from '../shell/windowing';
import { flattenGroups, layoutRows, type TodoRow } from './todoRows';
import {
  filterTasks,
  folderPathsOf,
  formatDueDate,
  groupTasks,
  isOverdue,
  leadingSegment,
  pendingCount,
  subtasksByParent,
  toggleFilterEntry,
  type RootRef,
  type TodoFilterChoice,
} from './todoView';

/** An index built the way scans build it: notes parsed one after another. */
function index(notes: Array<[fileId: string, fileName: string, folderPath: string, lines: string[]]>): TodoItem[] {
  return notes.flatMap(([id, name, path, lines]) => parseTodos(lines.join('\n'), id, name, path));
}

const ROOTS: RootRef[] = [
  { id: 'r-notes', name: 'Notes', source: 'local' },
  { id: 'r-work', name: 'Work', source: 'google-drive' },
];

const TASKS = index([
  ['n/plan.md', 'plan.md', 'Notes', ['- [ ] Buy milk', '  - [x] Check fridge', '- [x] Pay rent', '  - [ ] Find receipt', '- [~] Write list']],
  ['n/sub/deep.md', 'deep.md', 'Notes/Sub', ['- [ ] Call MOM back']],
  ['w/a.md', 'a.md', 'Work', ['- [ ] Ship release', '- [x] Send invoice']],
  ['open.md', 'open.md', '', ['- [ ] Opened in the editor']],
]);

const texts = (tasks: TodoItem[]) => tasks.map((task) => task.text);
const choice = (patch: Partial<TodoFilterChoice>): TodoFilterChoice => ({
  statuses: [],
  search: '',
  sourceIds: [],
  folderPaths: [],
  ...patch,
});

describe('which tasks are listed', () => {
  it.each<[string, Partial<TodoFilterChoice>, string[]]>([
    [
      'no state chosen: everything not completed, sub-tasks included',
      {},
      ['Buy milk', 'Find receipt', 'Write list', 'Call MOM back', 'Ship release', 'Opened in the editor'],
    ],
    ['"Done" alone: the completed tasks', { statuses: ['completed'] }, ['Check fridge', 'Pay rent', 'Send invoice']],
    [
      '"Incomplete" and "In Progress": everything not completed',
      { statuses: ['incomplete', 'in-progress'] },
      ['Buy milk', 'Find receipt', 'Write list', 'Call MOM back', 'Ship release', 'Opened in the editor'],
    ],
    ['"In Progress" alone', { statuses: ['in-progress'] }, ['Write list']],
    ['search: trimmed and without regard to case', { search: '  mom ' }, ['Call MOM back']],
    ['search among the chosen states only', { search: 'pay', statuses: [] }, []],
    [
      'a source: its root and every folder below it, never the editor’s "/"',
      { sourceIds: ['r-notes'] },
      ['Buy milk', 'Find receipt', 'Write list', 'Call MOM back'],
    ],
    ['a source id of a folder no longer open matches nothing', { sourceIds: ['gone'] }, []],
    ['folders: exact paths only', { folderPaths: ['Notes'] }, ['Buy milk', 'Find receipt', 'Write list']],
    ['the empty folder path is a folder of its own', { folderPaths: [''] }, ['Opened in the editor']],
    ['all filters together', { statuses: ['completed'], sourceIds: ['r-work'], search: 'INVOICE' }, ['Send invoice']],
  ])('%s', (_name, patch, expected) => {
    expect(texts(filterTasks(TASKS, choice(patch), ROOTS))).toEqual(expected);
  });

  it.each([
    ['Notes/Sub/Deeper', 'Notes'],
    ['Notes', 'Notes'],
    ['', ''],
    ['/odd', '/odd'],
  ])('the root of folder path "%s" is "%s"', (path, root) => {
    expect(leadingSegment(path)).toBe(root);
  });

  it('counts every task not completed for the badge, sub-tasks and tasks in progress too', () => {
    expect(pendingCount(TASKS)).toBe(6);
  });

  it('offers each folder path once, ordered by character codes', () => {
    expect(folderPathsOf(TASKS)).toEqual(['', 'Notes', 'Notes/Sub', 'Work']);
  });
});

const collator = new Intl.Collator('en');

/** Folder path → note name → task texts, in display order. */
function shape(tasks: TodoItem[], order: TodoSortOrder = 'by-file') {
  return groupTasks(tasks, order, collator).map((folder) => [
    folder.folderPath,
    folder.notes.map((note) => [note.fileName, texts(note.tasks)]),
  ]);
}

describe('grouping and order', () => {
  it('groups top-level tasks by folder and note, in the locale’s order, tasks by line', () => {
    const tasks = index([
      ['z.md', 'zeta.md', 'b', ['- [ ] z1']],
      ['B.md', 'Banana.md', 'a', ['- [ ] b1']],
      ['a.md', 'apple.md', 'a', ['- [ ] a1', '- [ ] a2']],
      ['c.md', 'c.md', 'a/c', ['- [ ] c1']],
      ['e.md', 'e.md', '', ['- [ ] e1']],
    ]);
    // Reversed: names and line numbers decide, not the order in which tasks arrived.
    expect(shape([...tasks].reverse())).toEqual([
      ['', [['e.md', ['e1']]]],
      ['a', [['apple.md', ['a1', 'a2']], ['Banana.md', ['b1']]]],
      ['a/c', [['c.md', ['c1']]]],
      ['b', [['zeta.md', ['z1']]]],
    ]);
  });

  it('lists sub-tasks only under their top-level task, never as groups of their own', () => {
    const listed = filterTasks(TASKS, choice({ statuses: ['incomplete'] }), ROOTS);
    // "Find receipt" is listed, but its task "Pay rent" is completed and filtered out.
    expect(texts(listed)).toContain('Find receipt');
    expect(shape(listed)).toEqual([
      ['', [['open.md', ['Opened in the editor']]]],
      ['Notes', [['plan.md', ['Buy milk']]]],
      ['Notes/Sub', [['deep.md', ['Call MOM back']]]],
      ['Work', [['a.md', ['Ship release']]]],
    ]);
  });

  it('keeps two notes of the same name in one folder apart', () => {
    const tasks = index([
      ['one/README.md', 'README.md', '', ['- [ ] first', 'x', '- [ ] third']],
      ['two/README.md', 'README.md', '', ['x', '- [ ] second']],
    ]);
    expect(shape(tasks)).toEqual([['', [['README.md', ['first', 'third']], ['README.md', ['second']]]]]);
  });

  const DATED = index([
    ['late.md', 'a-late.md', 'Notes', ['- [ ] undated', '- [ ] june 📅 2025-06-01', '- [ ] march 📅 2025-03-01']],
    ['soon.md', 'b-soon.md', 'Notes', ['- [ ] january 📅 2025-01-10', '- [ ] also undated']],
    ['other.md', 'other.md', 'Archive', ['- [ ] december 📅 2025-12-24']],
  ]);

  it.each<[TodoSortOrder, unknown]>([
    [
      'by-file',
      [
        ['Archive', [['other.md', ['december 📅 2025-12-24']]]],
        ['Notes', [['a-late.md', ['undated', 'june 📅 2025-06-01', 'march 📅 2025-03-01']], ['b-soon.md', ['january 📅 2025-01-10', 'also undated']]]],
      ],
    ],
    [
      'by-due-date-asc',
      [
        ['Notes', [['b-soon.md', ['january 📅 2025-01-10', 'also undated']], ['a-late.md', ['march 📅 2025-03-01', 'june 📅 2025-06-01', 'undated']]]],
        ['Archive', [['other.md', ['december 📅 2025-12-24']]]],
      ],
    ],
    [
      'by-due-date-desc',
      [
        ['Archive', [['other.md', ['december 📅 2025-12-24']]]],
        ['Notes', [['a-late.md', ['june 📅 2025-06-01', 'march 📅 2025-03-01', 'undated']], ['b-soon.md', ['january 📅 2025-01-10', 'also undated']]]],
      ],
    ],
  ])('%s: tasks by their due dates, undated last, groups led by their most pressing task', (order, expected) => {
    expect(shape(DATED, order)).toEqual(expected);
  });

  it('places undated groups after dated ones in both due-date orders, then by name', () => {
    const tasks = index([
      ['a.md', 'a.md', 'A', ['- [ ] plain']],
      ['b.md', 'b.md', 'B', ['- [ ] dated 📅 2025-01-01']],
      ['c.md', 'c.md', 'C', ['- [ ] plain too']],
    ]);
    for (const order of ['by-due-date-asc', 'by-due-date-desc'] as const) {
      expect(shape(tasks, order).map(([folder]) => folder)).toEqual(['B', 'A', 'C']);
    }
  });
});

describe('rows of the list', () => {
  const tasks = index([
    ['p.md', 'p.md', 'N', ['- [ ] parent', '  - [x] done child', '  - [ ] open child', '- [ ] single 📅 2025-01-01']],
    ['q.md', 'q.md', 'N', ['- [ ] other']],
  ]);
  const groups = groupTasks(filterTasks(tasks, choice({}), []), 'by-file', collator);
  const subtasks = subtasksByParent(tasks);
  const summary = (rows: TodoRow[]) =>
    rows.map((row) => {
      if (row.kind === 'folder') return `folder ${row.folderPath}`;
      if (row.kind === 'note') return `note ${row.note.fileName}${row.collapsed ? ' (folded)' : ''}`;
      if (row.kind === 'task') return `task ${row.task.text} [${row.subtaskCount}${row.subtasksCollapsed ? ', folded' : ''}]`;
      return `sub ${row.task.text}`;
    });

  it.each<[string, string[], string[], string[]]>([
    [
      'all expanded: every sub-task under its task, whatever its state',
      [],
      [],
      ['folder N', 'note p.md', 'task parent [2]', 'sub done child', 'sub open child', 'task single 📅 2025-01-01 [0]', 'note q.md', 'task other [0]'],
    ],
    ['a folded note hides its tasks', ['p.md'], [], ['folder N', 'note p.md (folded)', 'note q.md', 'task other [0]']],
    [
      'folded sub-tasks',
      [],
      ['p.md:1'],
      ['folder N', 'note p.md', 'task parent [2, folded]', 'task single 📅 2025-01-01 [0]', 'note q.md', 'task other [0]'],
    ],
  ])('%s', (_name, notes, folded, expected) => {
    expect(summary(flattenGroups(groups, subtasks, new Set(notes), new Set(folded)))).toEqual(expected);
  });

  it('gives dated tasks their taller rows and finds the rows in view', () => {
    const rows = flattenGroups(groups, subtasks, new Set(), new Set());
    const layout = layoutRows(rows, { folder: 20, folderGap: 5, note: 10, task: 30, datedTask: 44 });
    expect([...layout.heights]).toEqual([20, 10, 30, 30, 30, 44, 10, 30]);
    expect([...layout.tops]).toEqual([0, 20, 30, 60, 90, 120, 164, 174]);
    expect(layout.total).toBe(204);
    // Half-open: a row ending exactly at `from` is out, one starting exactly at `to` is out.
    expect(rangeInView(layout, 60, 120)).toEqual([3, 5]);
    expect(rangeInView(layout, 59, 121)).toEqual([2, 6]);
    expect(rangeInView(layout, -400, 0)).toEqual([0, 0]);
    expect(rangeInView(layout, 190, 1000)).toEqual([7, 8]);
  });

  it('puts the gap above every folder heading but the first', () => {
    const two = groupTasks(index([['a', 'a.md', 'A', ['- [ ] a']], ['b', 'b.md', 'B', ['- [ ] b']]]), 'by-file', collator);
    const layout = layoutRows(flattenGroups(two, new Map(), new Set(), new Set()), {
      folder: 20,
      folderGap: 5,
      note: 10,
      task: 30,
      datedTask: 44,
    });
    expect([...layout.tops]).toEqual([0, 20, 30, 65, 85, 95]);
  });
});

describe('source and folder boxes', () => {
  it.each<[string, string[], string, string[], string[]]>([
    ['one root: clicking its box leaves the filter empty', [], 'A', ['A'], []],
    ['two roots, none chosen: clicking the first leaves the second', [], 'A', ['A', 'B'], ['B']],
    ['clicking the last unchecked box makes the filter empty again', ['B'], 'A', ['A', 'B'], []],
    ['clicking a checked box removes it', ['A', 'B'], 'B', ['A', 'B', 'C'], ['A']],
    ['removing the only entry means all again', ['A'], 'A', ['A', 'B'], []],
    ['adding one of three', ['A'], 'C', ['A', 'B', 'C'], ['A', 'C']],
    ['entries no longer offered do not count towards all', ['gone'], 'A', ['A', 'B'], ['B']],
    ['…nor make a partial choice complete', ['gone', 'B'], 'C', ['A', 'B', 'C'], ['B', 'C']],
  ])('%s', (_name, filter, clicked, all, expected) => {
    expect(toggleFilterEntry(filter, clicked, all)).toEqual(expected);
  });
});

describe('due dates', () => {
  const dueTask = (status: TodoFilterStatus, due: Date): TodoItem => ({
    ...parseTodos('- [ ] t', 'f', 'f.md', '')[0]!,
    status,
    completed: status === 'completed',
    inProgress: status === 'in-progress',
    dueDate: due,
  });
  const day = (offset: number) => {
    const date = new Date();
    date.setHours(0, 0, 0, 0);
    date.setDate(date.getDate() + offset);
    return date;
  };

  it.each([
    [new Date(2025, 2, 5), 'Mar 5, 2025'],
    [new Date(2024, 11, 31), 'Dec 31, 2024'],
    [new Date(2026, 0, 1), 'Jan 1, 2026'],
  ])('writes %s as "%s"', (date, text) => {
    expect(formatDueDate(date)).toBe(text);
  });

  it.each<[string, TodoFilterStatus, number, boolean]>([
    ['not started and due yesterday', 'incomplete', -1, true],
    ['not started and due today (from midnight on)', 'incomplete', 0, true],
    ['not started and due tomorrow', 'incomplete', 1, false],
    ['in progress and due yesterday', 'in-progress', -1, false],
    ['completed and due yesterday', 'completed', -1, false],
  ])('a task %s (%s, due on day %i) is overdue: %s', (_name, status, offset, overdue) => {
    expect(isOverdue(dueTask(status, day(offset)), Date.now())).toBe(overdue);
  });
});
