// Task lines in Markdown notes: "- [ ] text", "[~] text", "* [x] text 📅 2025-03-05".
// Pure functions over a note's text; the checkbox itself is found by the shared matcher.

import {
  checkboxMarkAt,
  isTaskWhitespace,
  markOfStatus,
  matchLineCheckbox,
  statusOfMark,
  type CheckboxRule,
  type TodoStatus,
} from './taskCheckbox';

export type { TodoStatus } from './taskCheckbox';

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

/**
 * A task line: indentation and an optional bullet of any whitespace, the box, one
 * whitespace character and at least one more character.
 */
const TASK_LINE: CheckboxRule = { whitespace: 'any', bullet: true, after: 'whitespace-and-more' };

interface TaskShape {
  indent: number;
  status: TodoStatus;
  /** Where the whitespace after the checkbox starts. */
  afterBox: number;
}

/** The task shape of `text` between `start` and `end`, or null when it is no task line. */
function matchTask(text: string, start: number, end: number): TaskShape | null {
  const box = matchLineCheckbox(text, TASK_LINE, start, end);
  if (!box) return null;
  return { indent: box.indentEnd - start, status: statusOfMark(box.mark), afterBox: box.end };
}

const DUE_MARK = '\u{1F4C5}';
const DAYS_IN_MONTH = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
const HYPHEN = 0x2d;

/** The number written by the ASCII digits between `start` and `end`, or -1. */
function digitsAt(text: string, start: number, end: number): number {
  let value = 0;
  for (let i = start; i < end; i++) {
    const digit = text.charCodeAt(i) - 0x30;
    if (digit < 0 || digit > 9) return -1;
    value = value * 10 + digit;
  }
  return value;
}

/** "YYYY-MM-DD" at `at`: four digits, "-", two digits, "-", two digits. */
const isDateShaped = (text: string, at: number) =>
  at + 10 <= text.length &&
  text.charCodeAt(at + 4) === HYPHEN &&
  text.charCodeAt(at + 7) === HYPHEN &&
  digitsAt(text, at, 4 + at) >= 0 &&
  digitsAt(text, at + 5, at + 7) >= 0 &&
  digitsAt(text, at + 8, at + 10) >= 0;

/** Local midnight of a "YYYY-MM-DD" day; null for anything else, and for days that do not exist. */
export function parseDueDate(value: string): Date | null {
  if (value.length !== 10 || !isDateShaped(value, 0)) return null;
  const year = digitsAt(value, 0, 4);
  const month = digitsAt(value, 5, 7);
  const day = digitsAt(value, 8, 10);
  if (month < 1 || month > 12 || day < 1) return null;
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  // 2025-02-30 is no date, rather than a day in March.
  if (day > (month === 2 && leap ? 29 : DAYS_IN_MONTH[month - 1]!)) return null;
  if (year >= 100) return new Date(year, month - 1, day);
  // The constructor reads years 0–99 as 1900–1999.
  const date = new Date(2000, month - 1, day);
  date.setFullYear(year, month - 1, day);
  return date;
}

/** The first "📅" followed (after optional whitespace) by a date shape decides, even when that date does not exist. */
function dueDateOf(taskText: string): Date | null {
  for (let at = taskText.indexOf(DUE_MARK); at >= 0; at = taskText.indexOf(DUE_MARK, at + DUE_MARK.length)) {
    let i = at + DUE_MARK.length;
    while (i < taskText.length && isTaskWhitespace(taskText.charCodeAt(i))) i++;
    if (isDateShaped(taskText, i)) return parseDueDate(taskText.slice(i, i + 10));
  }
  return null;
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
  const copies = new Map<string, { total: number; seen: number }>();
  for (const { rawLine } of lines) {
    const count = copies.get(rawLine);
    if (count) count.total++;
    else copies.set(rawLine, { total: 1, seen: 0 });
  }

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
    const count = copies.get(rawLine)!;
    const occurrence = count.seen++;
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
      occurrences: count.total,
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
    if (checkboxMarkAt(text, i, end) !== null) return `${text.slice(0, i)}[${markOfStatus(status)}]${text.slice(i + 3)}`;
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
