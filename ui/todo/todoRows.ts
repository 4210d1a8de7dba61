// The grouped list as one flat run of fixed-height rows (folder headings, note headers,
// tasks, sub-tasks), so that the panel draws only the rows in view however many tasks the
// index holds.
import { stackRows, type StackLayout } from '../shell/windowing';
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

export function layoutRows(rows: readonly TodoRow[], sizes: RowSizes): StackLayout {
  return stackRows(
    rows,
    (row) => (row.kind === 'folder' ? sizes.folder : row.kind === 'note' ? sizes.note : row.task.dueDate ? sizes.datedTask : sizes.task),
    (row) => (row.kind === 'folder' && !row.first ? sizes.folderGap : 0),
  );
}

/** A row's level and place among its siblings, for assistive technology; null for headings. */
export interface RowPlace {
  /** 1 for notes, 2 for their tasks, 3 for sub-tasks. */
  level: number;
  /** 1-based. */
  position: number;
  count: number;
}

/**
 * Where each row stands in the list as a tree: notes side by side (their folder path is part
 * of their name), a note's tasks under it, a task's sub-tasks under the task. Counted on
 * the whole list, so rows drawn alone still tell their real place.
 */
export function rowPlaces(rows: readonly TodoRow[]): (RowPlace | null)[] {
  const notes = rows.filter((row) => row.kind === 'note').length;
  let note = 0;
  let task = 0;
  let subtask = 0;
  let siblings = 0;
  let subtasks = 0;
  return rows.map((row) => {
    switch (row.kind) {
      case 'folder':
        return null;
      case 'note':
        task = 0;
        siblings = row.note.tasks.length;
        return { level: 1, position: ++note, count: notes };
      case 'task':
        subtask = 0;
        subtasks = row.subtaskCount;
        return { level: 2, position: ++task, count: siblings };
      case 'subtask':
        return { level: 3, position: ++subtask, count: subtasks };
    }
  });
}
