import { history, redo, undo } from '@codemirror/commands';
import { EditorSelection, EditorState, type Transaction } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import {
  blockquote,
  bold,
  bulletList,
  heading1,
  heading2,
  heading3,
  highlight,
  horizontalRule,
  indent,
  inlineCode,
  insertLink,
  insertTable,
  isTaskLine,
  italic,
  orderedList,
  outdent,
  strikethrough,
  toggleCodeFence,
  toggleTask,
  type FormatCommand,
} from './formatCommands';

// A case's text marks the main selection: "‸" a caret, "«…»" a range from « to », "»…«" a
// range whose head is before its anchor. Positions count a line break as one character.
function parse(marked: string): { text: string; anchor: number; head: number } {
  const caret = marked.indexOf('‸');
  if (caret >= 0) return { text: marked.replace('‸', ''), anchor: caret, head: caret };
  const open = marked.indexOf('«');
  const close = marked.indexOf('»');
  const text = marked.replace('«', '').replace('»', '');
  if (open < close) return { text, anchor: open, head: close - 1 };
  return { text, anchor: open - 1, head: close };
}

function mark(state: EditorState): string {
  const { anchor, head } = state.selection.main;
  const text = state.doc.sliceString(0, state.doc.length, '\n');
  if (anchor === head) return text.slice(0, head) + '‸' + text.slice(head);
  const [first, second] = anchor < head ? ['«', '»'] : ['»', '«'];
  const [a, b] = [Math.min(anchor, head), Math.max(anchor, head)];
  return text.slice(0, a) + first + text.slice(a, b) + second + text.slice(b);
}

const LINE_ENDS = [
  ['LF', '\n'],
  ['CR LF', '\r\n'],
] as const;

function stateOf(marked: string, lineBreak: string): EditorState {
  const { text, anchor, head } = parse(marked);
  return EditorState.create({
    doc: text.replaceAll('\n', lineBreak),
    selection: EditorSelection.single(anchor, head),
    extensions: [history(), EditorState.lineSeparator.of(lineBreak)],
  });
}

function run(state: EditorState, command: FormatCommand): Transaction {
  return state.update(command(state));
}

const TABLE = '| Header 1 | Header 2 | Header 3 |\n| --- | --- | --- |\n|  |  |  |\n|  |  |  |\n|  |  |  |';
const TABLE_AT_CARET = TABLE.replace('| Header 1', '| ‸Header 1');

// [what, command, before, after]
const CASES: Array<[string, FormatCommand, string, string]> = [
  // Wrapping marks.
  ['bold, empty selection', bold, 'a ‸b', 'a **‸**b'],
  ['bold, empty selection inside a word', bold, 'wo‸rd', 'wo**‸**rd'],
  ['bold, a word', bold, 'a «word» b', 'a **«word»** b'],
  ['bold, a backward selection', bold, 'a »word« b', 'a **«word»** b'],
  ['bold, toggled off', bold, 'a **«word»** b', 'a «word» b'],
  ['bold, over two lines', bold, 'on«e\ntw»o', 'on**«e\ntw»**o'],
  ['bold, two lines toggled off', bold, 'on**«e\ntw»**o', 'on«e\ntw»o'],
  ['bold, marks at the very ends of the note', bold, '«x»', '**«x»**'],
  ['italic inside bold turns it into italic', italic, '**«word»**', '*«word»*'],
  ['italic, a word', italic, '«word»', '*«word»*'],
  ['strikethrough', strikethrough, 'a «gone»', 'a ~~«gone»~~'],
  ['strikethrough toggled off', strikethrough, '~~«gone»~~', '«gone»'],
  ['highlight', highlight, '«key»', '==«key»=='],
  ['inline code', inlineCode, 'run «ls»', 'run `«ls»`'],
  ['inline code toggled off', inlineCode, 'run `«ls»`', 'run «ls»'],
  ['a mark only on one side is wrapped again', bold, '**«x» y', '****«x»** y'],
  // Line prefixes: only the head's line, the selection staying on its text.
  ['heading 1 on a plain line', heading1, 'Ti‸tle', '# Ti‸tle'],
  ['heading 1 on an empty line', heading1, '‸', '# ‸'],
  ['heading 1 toggled off', heading1, '# Ti‸tle', 'Ti‸tle'],
  ['heading 3 on a level-1 heading', heading3, '# «Title»', '### «Title»'],
  ['heading 2 on a level-4 heading', heading2, '#### Ti‸tle', '## Ti‸tle'],
  ['heading 1 on a hash tag is a new heading', heading1, '#tag‸', '# #tag‸'],
  ['heading 2 on the head line of a selection over lines', heading2, 'one «two\nthree» four', 'one «two\n## three» four'],
  ['heading 2 where the head is on the first line', heading2, 'one »two\nthree« four', '## one »two\nthree« four'],
  ['bullet list', bulletList, 'it‸em', '- it‸em'],
  ['bullet list toggled off', bulletList, '- it‸em', 'it‸em'],
  ['bullet list on a task line removes the bullet', bulletList, '- [ ] t‸ask', '[ ] t‸ask'],
  ['bullet list does not skip indentation', bulletList, '  - it‸em', '-   - it‸em'],
  ['ordered list', orderedList, 'fir‸st', '1. fir‸st'],
  ['ordered list toggled off', orderedList, '1. fir‸st', 'fir‸st'],
  ['blockquote on the second line', blockquote, 'a\nb‸', 'a\n> b‸'],
  ['blockquote toggled off', blockquote, '> «quoted»', '«quoted»'],
  // Task lines.
  ['task on a plain line', toggleTask, 'buy mi‸lk', '- [ ] buy mi‸lk'],
  ['task on a bullet line', toggleTask, '- buy mi‸lk', '- [ ] buy mi‸lk'],
  ['task keeps indentation and a star bullet', toggleTask, '  * it‸em', '  * [ ] it‸em'],
  ['task off a completed task', toggleTask, '- [x] do‸ne', 'do‸ne'],
  ['task off an in-progress task, indentation kept', toggleTask, '\t+ [~] go‸ing', '\tgo‸ing'],
  ['task off a checkbox without a bullet', toggleTask, '[X] sh‸ut', 'sh‸ut'],
  ['task off a bare checkbox', toggleTask, '- [ ]‸', '‸'],
  ['task on an empty line', toggleTask, '‸', '- [ ] ‸'],
  ['task on the head line only', toggleTask, '«a\nb»', '«a\n- [ ] b»'],
  // Code fences.
  ['code fence on an empty selection', toggleCodeFence, 'x‸', 'x```\n‸\n```'],
  ['code fence around lines', toggleCodeFence, '«one\ntwo»', '```\n«one\ntwo»\n```'],
  ['code fence taken off', toggleCodeFence, '«```\none\ntwo\n```»', '«one\ntwo»'],
  ['code fence off an empty block', toggleCodeFence, '«```\n\n```»', '‸'],
  ['a fence that is not the whole selection is wrapped again', toggleCodeFence, '«```\nx»', '```\n«```\nx»\n```'],
  // Blocks.
  ['rule after a paragraph line', horizontalRule, 'te‸xt', 'text\n\n---‸'],
  ['rule before a following line', horizontalRule, 'te‸xt\nnext', 'text\n\n---‸\n\nnext'],
  ['rule on an empty note', horizontalRule, '‸', '---‸'],
  ['rule on a blank line between paragraphs', horizontalRule, 'a\n‸\nb', 'a\n\n---‸\n\nb'],
  ['rule on a blank line with blank neighbours', horizontalRule, 'a\n\n‸\n\nb', 'a\n\n---‸\n\nb'],
  ['rule with a selection goes after its head line', horizontalRule, '«one\ntwo»', 'one\ntwo\n\n---‸'],
  ['table on an empty line between paragraphs', insertTable, 'a\n‸\nb', `a\n\n${TABLE_AT_CARET}\n\nb`],
  ['table at the end of a line', insertTable, 'intro‸', `intro\n\n${TABLE_AT_CARET}`],
  ['table on a whitespace-only first line', insertTable, '  ‸', `${TABLE_AT_CARET}  `],
  // Indentation.
  ['indent', indent, '- it‸em', '\t- it‸em'],
  ['indent at the line start', indent, '‸x', '\t‸x'],
  ['outdent a tab', outdent, '\t\t- it‸em', '\t- it‸em'],
  ['outdent six spaces removes four', outdent, '      it‸em', '  it‸em'],
  ['outdent two spaces', outdent, '  it‸em', 'it‸em'],
  ['outdent spaces before a tab', outdent, '  \tit‸em', '\tit‸em'],
  // Links.
  ['link with a word selected', insertLink, 'see «docs» now', 'see [docs](«url») now'],
  ['link on an empty selection', insertLink, 'see ‸', 'see [link text](«url»)'],
  ['link over two lines', insertLink, '«a\nb»', '[a\nb](«url»)'],
];

describe.each(LINE_ENDS)('formatting commands, %s line ends', (_name, lineBreak) => {
  it.each(CASES)('%s', (_what, command, before, after) => {
    const start = stateOf(before, lineBreak);
    const tr = run(start, command);
    expect(mark(tr.state)).toBe(after);
    // The note keeps its own line end: no bare line feed inside a CR LF line, and back.
    expect(tr.state.sliceDoc()).toBe(parse(after).text.replaceAll('\n', lineBreak));

    // One undo restores text and selection; redo brings the formatting back.
    let undone = tr.state;
    expect(undo({ state: tr.state, dispatch: (t) => void (undone = t.state) })).toBe(true);
    expect(mark(undone)).toBe(mark(start));
    let redone = undone;
    redo({ state: undone, dispatch: (t) => void (redone = t.state) });
    expect(redone.sliceDoc()).toBe(tr.state.sliceDoc());
  });
});

describe('formatting and typing', () => {
  it('typing right after a command is a separate undo step', () => {
    let state = stateOf('‸', '\n');
    state = run(state, bold).state;
    state = state.update({ changes: { from: 2, insert: 'b' }, selection: { anchor: 3 }, userEvent: 'input.type' }).state;
    expect(mark(state)).toBe('**b‸**');
    undo({ state, dispatch: (t) => void (state = t.state) });
    expect(mark(state)).toBe('**‸**');
    undo({ state, dispatch: (t) => void (state = t.state) });
    expect(mark(state)).toBe('‸');
  });
});

describe('isTaskLine', () => {
  it.each([
    ['- [ ] open', true],
    ['  * [~] going', true],
    ['+ [X] shut', true],
    ['[x] bare', true],
    ['\t- [ ]', true],
    ['- [] not a box', false],
    ['- [y] other', false],
    ['1. [ ] numbered', false],
    ['text [ ] later', false],
  ])('%j → %s', (line, expected) => {
    expect(isTaskLine(line)).toBe(expected);
  });
});
