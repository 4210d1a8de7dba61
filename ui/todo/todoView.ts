// What the to-do list shows: which tasks pass the filters, how they are grouped by folder
// and note, and in what order. Pure functions of the index, the filter choices and the
// opened root folders, so the panel can re-derive its list whenever one of them changes.
import type { SourceKind } from '../services/fileService';
import type { TodoFilterStatus, TodoSortOrder } from '../shell/preferencesStore';
import type { TodoItem } from './todoParser';

export interface RootRef {
  id: string;
  name: string;
  source: SourceKind;
}

export interface TodoFilterChoice {
  /** Empty means the active tasks: incomplete and in progress. */
  statuses: readonly TodoFilterStatus[];
  search: string;
  /** Root-folder ids; empty means all. */
  sourceIds: readonly string[];
  /** Folder paths; empty means all. */
  folderPaths: readonly string[];
}

export interface NoteGroup {
  /** One group per note, so two notes of the same name never mix their tasks. */
  key: string;
  fileId: string;
  folderPath: string;
  fileName: string;
  /** The top-level tasks listed for this note, in display order. */
  tasks: TodoItem[];
}

export interface FolderGroup {
  folderPath: string;
  notes: NoteGroup[];
}

function matchesStatus(task: TodoItem, statuses: readonly TodoFilterStatus[]): boolean {
  if (statuses.length === 0) return !task.completed;
  if (task.completed) return statuses.includes('completed');
  if (task.inProgress) return statuses.includes('in-progress');
  return statuses.includes('incomplete');
}

/** The root a task's folder path starts with: the text before the first "/", or the whole path when that is empty. */
export function leadingSegment(folderPath: string): string {
  const slash = folderPath.indexOf('/');
  const segment = slash < 0 ? folderPath : folderPath.slice(0, slash);
  return segment === '' ? folderPath : segment;
}

/** Every task of the index that passes the state, search, source and folder filters, in index order. */
export function filterTasks(tasks: Iterable<TodoItem>, choice: TodoFilterChoice, roots: readonly RootRef[]): TodoItem[] {
  const needle = choice.search.trim().toLowerCase();
  const sourceNames =
    choice.sourceIds.length === 0
      ? null
      : new Set(roots.filter((root) => choice.sourceIds.includes(root.id)).map((root) => root.name));
  const folders = choice.folderPaths.length === 0 ? null : new Set(choice.folderPaths);
  const listed: TodoItem[] = [];
  for (const task of tasks) {
    if (!matchesStatus(task, choice.statuses)) continue;
    if (needle !== '' && !task.text.toLowerCase().includes(needle)) continue;
    if (sourceNames && !sourceNames.has(leadingSegment(task.folderPath))) continue;
    if (folders && !folders.has(task.folderPath)) continue;
    listed.push(task);
  }
  return listed;
}

/** Sub-tasks by the id of their top-level task, in index (that is, line) order. */
export function subtasksByParent(tasks: Iterable<TodoItem>): Map<string, TodoItem[]> {
  const byParent = new Map<string, TodoItem[]>();
  for (const task of tasks) {
    if (task.parentId === null) continue;
    const list = byParent.get(task.parentId);
    if (list) list.push(task);
    else byParent.set(task.parentId, [task]);
  }
  return byParent;
}

/** The badge: tasks of the whole index not completed, sub-tasks included. */
export function pendingCount(tasks: Iterable<TodoItem>): number {
  let count = 0;
  for (const task of tasks) if (!task.completed) count++;
  return count;
}

/** Distinct folder paths among all tasks, ordered by character codes. */
export function folderPathsOf(tasks: Iterable<TodoItem>): string[] {
  const paths = new Set<string>();
  for (const task of tasks) paths.add(task.folderPath);
  return [...paths].sort();
}

const dueTime = (task: TodoItem) => task.dueDate?.getTime() ?? null;

/** Due-date order: dated tasks first, earliest (or latest) first; ties and undated tasks keep their order. */
function compareDue(a: TodoItem, b: TodoItem, direction: 1 | -1): number {
  const x = dueTime(a);
  const y = dueTime(b);
  if (x === y) return 0;
  if (x === null) return 1;
  if (y === null) return -1;
  return (x - y) * direction;
}

/**
 * Groups the listed top-level tasks by folder path, then by note. By file, folders and notes
 * follow the locale's collation and tasks their line numbers. In a due-date order, each note's
 * tasks follow their due dates (undated last, ties by line) and each group is placed by its
 * most pressing task, ties by name: the tasks due first stand at the top of the list.
 */
export function groupTasks(listed: readonly TodoItem[], order: TodoSortOrder, collator: Intl.Collator): FolderGroup[] {
  const folders = new Map<string, Map<string, NoteGroup>>();
  for (const task of listed) {
    if (task.indentLevel !== 0) continue;
    let notes = folders.get(task.folderPath);
    if (!notes) folders.set(task.folderPath, (notes = new Map()));
    let note = notes.get(task.fileId);
    if (!note) {
      note = { key: task.fileId, fileId: task.fileId, folderPath: task.folderPath, fileName: task.fileName, tasks: [] };
      notes.set(task.fileId, note);
    }
    note.tasks.push(task);
  }

  const byLine = (a: TodoItem, b: TodoItem) => a.lineNumber - b.lineNumber;
  const direction = order === 'by-due-date-desc' ? -1 : 1;
  const byDue = order === 'by-file' ? null : (a: TodoItem, b: TodoItem) => compareDue(a, b, direction) || byLine(a, b);
  const byNoteName = (a: NoteGroup, b: NoteGroup) => collator.compare(a.fileName, b.fileName);
  const byFolderPath = (a: FolderGroup, b: FolderGroup) => collator.compare(a.folderPath, b.folderPath);

  const groups: FolderGroup[] = [];
  for (const [folderPath, notes] of folders) {
    const noteGroups = [...notes.values()];
    for (const note of noteGroups) note.tasks.sort(byDue ?? byLine);
    noteGroups.sort(byDue ? (a, b) => byDue(a.tasks[0]!, b.tasks[0]!) || byNoteName(a, b) : byNoteName);
    groups.push({ folderPath, notes: noteGroups });
  }
  return groups.sort(
    byDue
      ? (a, b) => compareDue(a.notes[0]!.tasks[0]!, b.notes[0]!.tasks[0]!, direction) || byFolderPath(a, b)
      : byFolderPath,
  );
}

/**
 * The new contents of a source or folder filter after its box for `clicked` was clicked;
 * empty means all. Entries that are no longer among `all` (a closed folder, a path without
 * tasks) are dropped first, so they cannot make a partial choice count as complete.
 */
export function toggleFilterEntry(filter: readonly string[], clicked: string, all: readonly string[]): string[] {
  const current = filter.filter((entry) => all.includes(entry));
  if (current.length === 0) return all.filter((entry) => entry !== clicked);
  if (current.includes(clicked)) return current.filter((entry) => entry !== clicked);
  const next = [...current, clicked];
  return all.every((entry) => next.includes(entry)) ? [] : next;
}

export const isFilterChecked = (filter: readonly string[], entry: string) => filter.length === 0 || filter.includes(entry);

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/** "Mar 5, 2025". */
export function formatDueDate(date: Date): string {
  return `${MONTHS[date.getMonth()]} ${date.getDate()}, ${String(date.getFullYear()).padStart(4, '0')}`;
}

/** Not started and due before `now`: a task due today is overdue from its midnight on. */
export function isOverdue(task: TodoItem, now: number): boolean {
  return !task.completed && !task.inProgress && task.dueDate !== null && task.dueDate.getTime() < now;
}
