// Formatting as plain text transformations of the main selection. Each command reads a state
// and returns the one transaction that formats it, so it can be tested without a view and
// undone in one step. Other selections are ignored.
//
// Positions count a line break as one character whatever the note's line end is, so text is
// read with line feeds (`sliceString(…, '\n')`) and written back as a `Text` built from lines:
// a CR LF note gets its own line end and no stray line feed inside a line.
import { EditorSelection, Text, type EditorState, type TransactionSpec } from '@codemirror/state';
import { isolateHistory } from '@codemirror/commands';

export type FormatCommand = (state: EditorState) => TransactionSpec;

export const TABLE_TEMPLATE = [
  '| Header 1 | Header 2 | Header 3 |',
  '| --- | --- | --- |',
  '|  |  |  |',
  '|  |  |  |',
  '|  |  |  |',
].join('\n');
export const RULE_TEXT = '---';
export const LINK_TEXT_PLACEHOLDER = 'link text';
export const URL_PLACEHOLDER = 'url';
export const INDENT_UNIT = '\t';
export const TAB_SIZE = 4;

const FENCE = '```';

/** Every formatting change is its own undo step: typing right after it is not merged in. */
function formatted(spec: TransactionSpec): TransactionSpec {
  return { ...spec, annotations: isolateHistory.of('full'), scrollIntoView: true, userEvent: 'input.format' };
}

/** `text` (line feeds) as a document fragment, so the state writes its own line end. */
function fragment(text: string): Text {
  return Text.of(text.split('\n'));
}

function slice(state: EditorState, from: number, to: number): string {
  return state.doc.sliceString(Math.max(0, from), Math.min(state.doc.length, to), '\n');
}

/** Wraps the selection in `marker`, or takes the marker away when it already surrounds it. */
export function wrap(marker: string): FormatCommand {
  const k = marker.length;
  return (state) => {
    const { from, to } = state.selection.main;
    if (slice(state, from - k, from) === marker && slice(state, to, to + k) === marker) {
      return formatted({
        changes: [
          { from: from - k, to: from },
          { from: to, to: to + k },
        ],
        selection: EditorSelection.range(from - k, to - k),
      });
    }
    return formatted({
      changes: [
        { from, insert: marker },
        { from: to, insert: marker },
      ],
      selection: EditorSelection.range(from + k, to + k),
    });
  };
}

/** A change inside the head's line; the selection follows the text it was on. */
function lineEdit(state: EditorState, change: { from: number; to?: number; insert?: string }): TransactionSpec {
  const changes = state.changes(change);
  const { anchor, head } = state.selection.main;
  return formatted({ changes, selection: EditorSelection.range(changes.mapPos(anchor, 1), changes.mapPos(head, 1)) });
}

const HEADING_PREFIX = /^#{1,6}\s$/;
const HEADING_MARKER = /^#{1,6}\s/;

/** Toggles `prefix` at the very start of the head's line; a heading prefix replaces another level. */
export function linePrefix(prefix: string): FormatCommand {
  return (state) => {
    const line = state.doc.lineAt(state.selection.main.head);
    if (line.text.startsWith(prefix)) return lineEdit(state, { from: line.from, to: line.from + prefix.length });
    const heading = HEADING_PREFIX.test(prefix) ? HEADING_MARKER.exec(line.text) : null;
    if (heading) return lineEdit(state, { from: line.from, to: line.from + heading[0].length, insert: prefix });
    return lineEdit(state, { from: line.from, insert: prefix });
  };
}

/** A task line: indentation, an optional bullet, a checkbox in any state. */
const TASK_START = /^(\s*)(?:[-*+]\s+)?\[[ ~xX]\]/;
const TASK_LEAD = /^(\s*)(?:[-*+]\s+)?\[[ ~xX]\]\s*/;
const BULLET_LEAD = /^(\s*)(?:([-*+])\s+)?/;

/** Whether `lineText` is a task line: what lights the Task List button. */
export function isTaskLine(lineText: string): boolean {
  return TASK_START.test(lineText);
}

/** Takes bullet and checkbox off a task line, or makes any other line a task. */
export const toggleTask: FormatCommand = (state) => {
  const line = state.doc.lineAt(state.selection.main.head);
  const task = TASK_LEAD.exec(line.text);
  if (task) return lineEdit(state, { from: line.from + task[1]!.length, to: line.from + task[0].length });
  const lead = BULLET_LEAD.exec(line.text)!;
  const indent = lead[1]!.length;
  return lineEdit(state, { from: line.from + indent, to: line.from + lead[0].length, insert: `${lead[2] ?? '-'} [ ] ` });
};

/** Fences the selection as a code block, or takes the fences off a fenced selection. */
export const toggleCodeFence: FormatCommand = (state) => {
  const { from, to } = state.selection.main;
  const text = slice(state, from, to);
  const open = `${FENCE}\n`;
  const close = `\n${FENCE}`;
  if (text.length >= open.length + close.length && text.startsWith(open) && text.endsWith(close)) {
    const inner = text.slice(open.length, text.length - close.length);
    const insert = fragment(inner);
    return formatted({ changes: { from, to, insert }, selection: EditorSelection.range(from, from + insert.length) });
  }
  const insert = fragment(`${open}${text}${close}`);
  const start = from + open.length;
  return formatted({ changes: { from, to, insert }, selection: EditorSelection.range(start, start + text.length) });
};

function isBlank(state: EditorState, lineNumber: number): boolean {
  return lineNumber < 1 || lineNumber > state.doc.lines || state.doc.line(lineNumber).text.trim() === '';
}

/** Inserts `block` as a paragraph of its own near the head's line, the caret `caretOffset` into it. */
export function insertBlock(block: string, caretOffset: number): FormatCommand {
  return (state) => {
    const line = state.doc.lineAt(state.selection.main.head);
    let at: number;
    let before: string;
    if (isBlank(state, line.number)) {
      at = line.from;
      before = isBlank(state, line.number - 1) ? '' : '\n';
    } else {
      at = line.to;
      before = '\n\n';
    }
    const after = isBlank(state, line.number + 1) ? '' : '\n';
    return formatted({
      changes: { from: at, insert: fragment(before + block + after) },
      selection: EditorSelection.cursor(at + before.length + caretOffset),
    });
  };
}

export const indent: FormatCommand = (state) => {
  const line = state.doc.lineAt(state.selection.main.head);
  return lineEdit(state, { from: line.from, insert: INDENT_UNIT });
};

/** Takes one tab, or else up to a tab's width of spaces, off the start of the head's line. */
export const outdent: FormatCommand = (state) => {
  const line = state.doc.lineAt(state.selection.main.head);
  const width = line.text.startsWith(INDENT_UNIT) ? INDENT_UNIT.length : /^ */.exec(line.text)![0].length;
  return lineEdit(state, { from: line.from, to: line.from + Math.min(width, TAB_SIZE) });
};

/** Makes the selection (or a placeholder) a link's text and selects the address to type over. */
export const insertLink: FormatCommand = (state) => {
  const { from, to } = state.selection.main;
  const text = from === to ? LINK_TEXT_PLACEHOLDER : slice(state, from, to);
  const insert = fragment(`[${text}](${URL_PLACEHOLDER})`);
  const urlEnd = from + insert.length - 1;
  return formatted({
    changes: { from, to, insert },
    selection: EditorSelection.range(urlEnd - URL_PLACEHOLDER.length, urlEnd),
  });
};

export const bold = wrap('**');
export const italic = wrap('*');
export const strikethrough = wrap('~~');
export const highlight = wrap('==');
export const inlineCode = wrap('`');
export const heading1 = linePrefix('# ');
export const heading2 = linePrefix('## ');
export const heading3 = linePrefix('### ');
export const bulletList = linePrefix('- ');
export const orderedList = linePrefix('1. ');
export const blockquote = linePrefix('> ');
export const horizontalRule = insertBlock(RULE_TEXT, RULE_TEXT.length);
export const insertTable = insertBlock(TABLE_TEMPLATE, 2);
