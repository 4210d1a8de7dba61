// The index's map of task id → task, kept as one list of tasks per file. Every change
// makes a new value, as stores want, but a change copies the list of files, not every
// task: a scan that adds notes to an index of hundreds of thousands of tasks stays cheap.
// Iteration goes file by file in the order the files were last parsed, and within a file
// in line order, which is the order a plain map would have if each file's tasks were
// deleted and inserted again at every parse.
import type { TodoItem } from './todoParser';

// Plain maps put into the store from outside (a reset), converted once each.
const converted = new WeakMap<ReadonlyMap<string, TodoItem>, TodoItems>();

/** The file id of a task id: everything before the last ":". */
const fileIdOf = (id: string) => id.slice(0, id.lastIndexOf(':'));

export class TodoItems implements ReadonlyMap<string, TodoItem> {
  static readonly EMPTY = new TodoItems(new Map(), 0);

  private constructor(
    private readonly files: ReadonlyMap<string, readonly TodoItem[]>,
    readonly size: number,
  ) {}

  /** The same tasks as `items`, grouped by file in the order each file first appears. */
  static from(items: ReadonlyMap<string, TodoItem>): TodoItems {
    if (items instanceof TodoItems) return items;
    const known = converted.get(items);
    if (known) return known;
    const files = new Map<string, TodoItem[]>();
    for (const item of items.values()) {
      const tasks = files.get(item.fileId);
      if (tasks) tasks.push(item);
      else files.set(item.fileId, [item]);
    }
    for (const tasks of files.values()) tasks.sort((a, b) => a.lineNumber - b.lineNumber);
    const result = new TodoItems(files, items.size);
    converted.set(items, result);
    return result;
  }

  /** Each listed file holds exactly the given tasks (in line order) and moves behind the others. */
  withFiles(changes: Iterable<readonly [fileId: string, tasks: readonly TodoItem[]]>): TodoItems {
    const files = new Map(this.files);
    let size = this.size;
    for (const [fileId, tasks] of changes) {
      size -= files.get(fileId)?.length ?? 0;
      files.delete(fileId);
      if (tasks.length === 0) continue;
      files.set(fileId, tasks);
      size += tasks.length;
    }
    return new TodoItems(files, size);
  }

  /** Rewrites the tasks of listed files in place, keeping their order. */
  withUpdatedFiles(update: (fileId: string, tasks: readonly TodoItem[]) => readonly TodoItem[] | undefined): TodoItems {
    const files = new Map(this.files);
    for (const [fileId, tasks] of this.files) {
      const updated = update(fileId, tasks);
      if (updated !== undefined) files.set(fileId, updated);
    }
    return new TodoItems(files, this.size);
  }

  withoutFiles(fileIds: Iterable<string>): TodoItems {
    return this.withFiles([...fileIds].map((fileId) => [fileId, []] as const));
  }

  tasksOf(fileId: string): readonly TodoItem[] {
    return this.files.get(fileId) ?? [];
  }

  hasFile(fileId: string): boolean {
    return this.files.has(fileId);
  }

  byFile(): IterableIterator<[string, readonly TodoItem[]]> {
    return this.files.entries();
  }

  get(id: string): TodoItem | undefined {
    const tasks = this.files.get(fileIdOf(id));
    if (!tasks) return undefined;
    const line = Number(id.slice(id.lastIndexOf(':') + 1));
    let low = 0;
    let high = tasks.length - 1;
    while (low <= high) {
      const middle = (low + high) >> 1;
      const task = tasks[middle]!;
      if (task.lineNumber === line) return task.id === id ? task : undefined;
      if (task.lineNumber < line) low = middle + 1;
      else high = middle - 1;
    }
    return undefined;
  }

  has(id: string): boolean {
    return this.get(id) !== undefined;
  }

  *values(): MapIterator<TodoItem> {
    for (const tasks of this.files.values()) yield* tasks;
  }

  *keys(): MapIterator<string> {
    for (const task of this.values()) yield task.id;
  }

  *entries(): MapIterator<[string, TodoItem]> {
    for (const task of this.values()) yield [task.id, task];
  }

  [Symbol.iterator](): MapIterator<[string, TodoItem]> {
    return this.entries();
  }

  forEach(callback: (value: TodoItem, key: string, map: ReadonlyMap<string, TodoItem>) => void, thisArg?: unknown): void {
    for (const task of this.values()) callback.call(thisArg, task, task.id, this);
  }

  get [Symbol.toStringTag](): string {
    return 'TodoItems';
  }
}
