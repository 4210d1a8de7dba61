// The grouped list as one flat run of fixed-height rows (folder headings, note headers,
// tasks, sub-tasks), so that the panel draws only the rows in view however many tasks the
// index holds.
import type { TodoItem } from './todoParser';
import type { FolderGroup, NoteGroup } from './todoView';

export type TodoRow =
  | { kind: 'folder'; key: string; folderPath: string; first: boolean }
  | { kind: 'note'; key: string; note: NoteGroup; collapsed: boolean }
  | { kind: 'task'; key: string; task: TodoItem; subtaskCount: number; subtasksCollapsed: boolean }
  | { kind: 'subtask'; key: string; task: TodoItem; last: boolean };

export function flattenGroups(
  groups: readonly FolderGroup[],
  subtasks: ReadonlyMap<string, readonly TodoItem[]>,
  collapsedNotes: ReadonlySet<string>,
  collapsedTasks: ReadonlySet<string>,
): TodoRow[] {
  const rows: TodoRow[] = [];
  groups.forEach((folder, index) => {
    rows.push({ kind: 'folder', key: `folder:${folder.folderPath}`, folderPath: folder.folderPath, first: index === 0 });
    for (const note of folder.notes) {
      const collapsed = collapsedNotes.has(note.key);
      rows.push({ kind: 'note', key: `note:${note.key}`, note, collapsed });
      if (collapsed) continue;
      for (const task of note.tasks) {
        const children = subtasks.get(task.id) ?? [];
        const subtasksCollapsed = collapsedTasks.has(task.id);
        rows.push({ kind: 'task', key: `task:${task.id}`, task, subtaskCount: children.length, subtasksCollapsed });
        if (subtasksCollapsed) continue;
        children.forEach((child, i) =>
          rows.push({ kind: 'subtask', key: `task:${child.id}`, task: child, last: i === children.length - 1 }),
        );
      }
    }
  });
  return rows;
}

export interface RowSizes {
  folder: number;
  /** Space above every folder heading but the first. */
  folderGap: number;
  note: number;
  task: number;
  /** A task with a due date has a second line. */
  datedTask: number;
}

export interface RowLayout {
  tops: Float64Array;
  heights: Float64Array;
  total: number;
}

export function layoutRows(rows: readonly TodoRow[], sizes: RowSizes): RowLayout {
  const tops = new Float64Array(rows.length);
  const heights = new Float64Array(rows.length);
  let y = 0;
  rows.forEach((row, i) => {
    let height: number;
    if (row.kind === 'folder') {
      if (!row.first) y += sizes.folderGap;
      height = sizes.folder;
    } else if (row.kind === 'note') {
      height = sizes.note;
    } else {
      height = row.task.dueDate ? sizes.datedTask : sizes.task;
    }
    tops[i] = y;
    heights[i] = height;
    y += height;
  });
  return { tops, heights, total: y };
}

/** The indices of the rows that overlap [from, to), as a half-open range. */
export function rowsInView(layout: RowLayout, from: number, to: number): [start: number, end: number] {
  const { tops, heights } = layout;
  let low = 0;
  let high = tops.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (tops[mid]! + heights[mid]! <= from) low = mid + 1;
    else high = mid;
  }
  const start = low;
  high = tops.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (tops[mid]! < to) low = mid + 1;
    else high = mid;
  }
  return [start, low];
}
