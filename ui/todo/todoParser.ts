// Task lines in Markdown notes: "- [ ] text", "[~] text", "* [x] text 📅 2025-03-05".
// Pure functions over a note's text. Lines are matched by hand rather than with a regular
// expression per line: the to-do index runs this over every note of a folder, and most
// lines can be turned down after their first character.

export type TodoStatus = 'incomplete' | 'in-progress' | 'completed';

export interface TodoItem {
  /** File id, ":" and the 1-based line number. */
  id: string;
  fileId: string;
  fileName: string;
  folderPath: string;
  /** 1-based, counted over the whole text. */
  lineNumber: number;
  status: TodoStatus;
  completed: boolean;
  inProgress: boolean;
  /** After the checkbox, trimmed; a due-date mark stays in it. */
  text: string;
  /** Local midnight of the due day. */
  dueDate: Date | null;
  /** The line as written, without its line feed and trailing carriage return. */
  rawLine: string;
  /** How many identical lines stand above this one. */
  occurrence: number;
  /** How many lines of the text are identical to this one, this one included. */
  occurrences: number;
  indentLevel: 0 | 1;
  /** The id of the top-level task of a sub-task. */
  parentId: string | null;
}

const CR = 0x0d;
const OPEN = 0x5b; // [
const CLOSE = 0x5d; // ]

const MARKERS: Record<TodoStatus, string> = { incomplete: '[ ]', 'in-progress': '[~]', completed: '[x]' };

/** The characters a task line may use as whitespace (JavaScript's `\s`). */
export function isTaskWhitespace(code: number): boolean {
  if (code <= 0x20) return code === 0x20 || (code >= 0x09 && code <= 0x0d);
  if (code < 0xa0) return false;
  return (
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

const isBullet = (code: number) => code === 0x2d || code === 0x2a || code === 0x2b; // - * +

function statusOfMarker(code: number): TodoStatus | null {
  if (code === 0x20) return 'incomplete';
  if (code === 0x7e) return 'in-progress';
  if (code === 0x78 || code === 0x58) return 'completed';
  return null;
}

interface TaskShape {
  indent: number;
  status: TodoStatus;
  /** Where the whitespace after the checkbox starts. */
  afterBox: number;
}

/** The task shape of `text` between `start` and `end`, or null when it is no task line. */
function matchTask(text: string, start: number, end: number): TaskShape | null {
  let i = start;
  while (i < end && isTaskWhitespace(text.charCodeAt(i))) i++;
  const indent = i - start;
  if (i < end && isBullet(text.charCodeAt(i))) {
    const afterBullet = ++i;
    while (i < end && isTaskWhitespace(text.charCodeAt(i))) i++;
    if (i === afterBullet) return null;
  }
  // "[", the marker, "]", at least one whitespace character and at least one more character.
  if (end - i < 5 || text.charCodeAt(i) !== OPEN || text.charCodeAt(i + 2) !== CLOSE) return null;
  const status = statusOfMarker(text.charCodeAt(i + 1));
  if (status === null || !isTaskWhitespace(text.charCodeAt(i + 3))) return null;
  return { indent, status, afterBox: i + 3 };
}

const DUE_MARK = '\u{1F4C5}';
const DUE_PATTERN = /\u{1F4C5}\s*(\d{4}-\d{2}-\d{2})/u;

/** Local midnight of a "YYYY-MM-DD" day; null for anything else, and for days that do not exist. */
export function parseDueDate(value: string): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  if (month < 1 || month > 12 || day < 1) return null;
  const date = new Date(2000, 0, 1);
  // Set in full: the constructor reads years 0–99 as 1900–1999.
  date.setFullYear(year, month - 1, day);
  // 2025-02-30 would roll over into March.
  if (date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  return date;
}

/** The first dated "📅" mark decides, even when its date does not exist. */
function dueDateOf(taskText: string): Date | null {
  if (!taskText.includes(DUE_MARK)) return null;
  const match = DUE_PATTERN.exec(taskText);
  return match ? parseDueDate(match[1]!) : null;
}

interface TaskLine {
  lineNumber: number;
  rawLine: string;
  shape: TaskShape;
  start: number;
}

/** Every task line, with its text's start offset; carriage returns at line ends ignored. */
function findTaskLines(text: string): TaskLine[] {
  const found: TaskLine[] = [];
  const length = text.length;
  let start = 0;
  for (let lineNumber = 1; start <= length; lineNumber++) {
    let next = text.indexOf('\n', start);
    if (next < 0) next = length;
    const end = next > start && text.charCodeAt(next - 1) === CR ? next - 1 : next;
    const shape = end > start ? matchTask(text, start, end) : null;
    if (shape) found.push({ lineNumber, rawLine: text.slice(start, end), shape, start });
    start = next + 1;
  }
  return found;
}

/**
 * The tasks of a note, in line order. A task indented deeper than the current top-level
 * task is its sub-task; there are only two levels.
 */
export function parseTodos(text: string, fileId: string, fileName: string, folderPath: string): TodoItem[] {
  const lines = findTaskLines(text);
  if (lines.length === 0) return [];

  // A line identical to a task line is itself a task line, so counting among task lines
  // counts among all lines.
  const totals = new Map<string, number>();
  for (const { rawLine } of lines) totals.set(rawLine, (totals.get(rawLine) ?? 0) + 1);
  const seen = new Map<string, number>();

  const items: TodoItem[] = [];
  let topId: string | null = null;
  let topIndent = 0;
  for (const { lineNumber, rawLine, shape, start } of lines) {
    const id = `${fileId}:${lineNumber}`;
    const isSubTask = topId !== null && shape.indent > topIndent;
    if (!isSubTask) {
      topId = id;
      topIndent = shape.indent;
    }
    const occurrence = seen.get(rawLine) ?? 0;
    seen.set(rawLine, occurrence + 1);
    const taskText = rawLine.slice(shape.afterBox - start).trim();
    items.push({
      id,
      fileId,
      fileName,
      folderPath,
      lineNumber,
      status: shape.status,
      completed: shape.status === 'completed',
      inProgress: shape.status === 'in-progress',
      text: taskText,
      dueDate: dueDateOf(taskText),
      rawLine,
      occurrence,
      occurrences: totals.get(rawLine)!,
      indentLevel: isSubTask ? 1 : 0,
      parentId: isSubTask ? topId : null,
    });
  }
  return items;
}

/** Offsets of line `lineNumber` (1-based; its carriage return included), or null. */
function lineBounds(text: string, lineNumber: number): [number, number] | null {
  if (!Number.isInteger(lineNumber) || lineNumber < 1) return null;
  let start = 0;
  for (let n = 1; n < lineNumber; n++) {
    const next = text.indexOf('\n', start);
    if (next < 0) return null;
    start = next + 1;
  }
  const next = text.indexOf('\n', start);
  return [start, next < 0 ? text.length : next];
}

/**
 * Rewrites the first checkbox of one line to `status`. Everything else, carriage returns
 * included, stays as it was; a line number outside the text changes nothing.
 */
export function setTodoStatus(text: string, lineNumber: number, status: TodoStatus): string {
  const bounds = lineBounds(text, lineNumber);
  if (!bounds) return text;
  const [start, end] = bounds;
  for (let i = text.indexOf('[', start); i >= 0 && i + 2 < end; i = text.indexOf('[', i + 1)) {
    if (statusOfMarker(text.charCodeAt(i + 1)) !== null && text.charCodeAt(i + 2) === CLOSE) {
      return text.slice(0, i) + MARKERS[status] + text.slice(i + 3);
    }
  }
  return text;
}

/**
 * Where a task stands now in `text`: the same-numbered copy of its line when the number
 * of copies is unchanged, else its old line if that still holds it, else null.
 */
export function locateTodo(text: string, item: Pick<TodoItem, 'rawLine' | 'lineNumber' | 'occurrence' | 'occurrences'>): number | null {
  // Lines lose one trailing carriage return here exactly as when they were parsed; taking a
  // second one off the raw line would make a line ending in "\r\r\n" impossible to find.
  const target = item.rawLine;
  const matches: number[] = [];
  let atOldLine = false;
  let start = 0;
  for (let lineNumber = 1; start <= text.length; lineNumber++) {
    let next = text.indexOf('\n', start);
    if (next < 0) next = text.length;
    const end = next > start && text.charCodeAt(next - 1) === CR ? next - 1 : next;
    if (end - start === target.length && text.startsWith(target, start)) {
      matches.push(lineNumber);
      if (lineNumber === item.lineNumber) atOldLine = true;
    }
    start = next + 1;
  }
  if (matches.length === item.occurrences) return matches[item.occurrence] ?? null;
  return atOldLine ? item.lineNumber : null;
}

const CYCLE: Record<TodoStatus, TodoStatus> = {
  incomplete: 'in-progress',
  'in-progress': 'completed',
  completed: 'incomplete',
};

export function nextTodoStatus(status: TodoStatus): TodoStatus {
  return CYCLE[status];
}
