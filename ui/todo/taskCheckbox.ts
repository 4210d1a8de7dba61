// The checkbox of a task line: "[ ]", "[~]", "[x]" or "[X]" at the start of a line, after
// optional indentation and an optional bullet. The to-do parser and the editor (its
// checkbox widget, Enter continuation and line decorations) all find boxes here. Each
// keeps a rule of its own on purpose, passed as a `CheckboxRule`: the parser counts only
// boxes followed by text, continuation looks at space and tab indentation only, and so on.
// Matched by hand rather than with a regular expression: the parser runs this over every
// line of every note of a folder, and most lines are turned down at their first character.

export type TodoStatus = 'incomplete' | 'in-progress' | 'completed';

/** The character between a checkbox's brackets. */
export type CheckboxMark = ' ' | '~' | 'x' | 'X';

export interface CheckboxRule {
  /**
   * The whitespace of the indentation and after the bullet: "any" is every character of
   * JavaScript's `\s`, "blank" only space and tab.
   */
  whitespace: 'any' | 'blank';
  /** Whether a bullet ("-", "*" or "+") followed by whitespace may stand before the box. */
  bullet: boolean;
  /**
   * What has to follow "]": nothing in particular, one whitespace character, or one
   * whitespace character and at least one more character of any kind.
   */
  after: 'anything' | 'whitespace' | 'whitespace-and-more';
}

/** Where a line's checkbox stands; offsets count in the whole text. */
export interface LineCheckbox {
  /** Where the indentation ends: the bullet, or the box when there is no bullet. */
  indentEnd: number;
  /** "-", "*" or "+", or null. */
  bullet: string | null;
  /** Where "[" stands. */
  box: number;
  mark: CheckboxMark;
  /** Right after "]". */
  end: number;
}

const OPEN = 0x5b; // [
const CLOSE = 0x5d; // ]

/** The characters JavaScript's `\s` matches. */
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

const isBlank = (code: number) => code === 0x20 || code === 0x09;
const isBullet = (code: number) => code === 0x2d || code === 0x2a || code === 0x2b; // - * +

function markOfCode(code: number): CheckboxMark | null {
  if (code === 0x20) return ' ';
  if (code === 0x7e) return '~';
  if (code === 0x78) return 'x';
  if (code === 0x58) return 'X';
  return null;
}

/** The mark of a "[?]" checkbox starting at `at`, or null when none starts there. */
export function checkboxMarkAt(text: string, at: number, end = text.length): CheckboxMark | null {
  if (at < 0 || at + 3 > end || text.charCodeAt(at) !== OPEN || text.charCodeAt(at + 2) !== CLOSE) return null;
  return markOfCode(text.charCodeAt(at + 1));
}

/** The checkbox that starts the line `text[start, end)` under `rule`, or null. */
export function matchLineCheckbox(
  text: string,
  rule: CheckboxRule,
  start = 0,
  end = text.length,
): LineCheckbox | null {
  const space = rule.whitespace === 'any' ? isTaskWhitespace : isBlank;
  let i = start;
  while (i < end && space(text.charCodeAt(i))) i++;
  const indentEnd = i;
  let bullet: string | null = null;
  if (rule.bullet && i < end && isBullet(text.charCodeAt(i))) {
    const afterBullet = ++i;
    while (i < end && space(text.charCodeAt(i))) i++;
    if (i === afterBullet) return null;
    bullet = text[indentEnd]!;
  }
  const mark = checkboxMarkAt(text, i, end);
  if (mark === null) return null;
  const after = i + 3;
  if (rule.after !== 'anything') {
    if (after >= end || !isTaskWhitespace(text.charCodeAt(after))) return null;
    if (rule.after === 'whitespace-and-more' && after + 1 >= end) return null;
  }
  return { indentEnd, bullet, box: i, mark, end: after };
}

const STATUS_OF: Readonly<Record<CheckboxMark, TodoStatus>> = {
  ' ': 'incomplete',
  '~': 'in-progress',
  x: 'completed',
  X: 'completed',
};

const MARK_OF: Readonly<Record<TodoStatus, CheckboxMark>> = {
  incomplete: ' ',
  'in-progress': '~',
  completed: 'x',
};

export const statusOfMark = (mark: CheckboxMark): TodoStatus => STATUS_OF[mark];

/** The mark written for a status: completed is always a lower-case "x". */
export const markOfStatus = (status: TodoStatus): CheckboxMark => MARK_OF[status];
