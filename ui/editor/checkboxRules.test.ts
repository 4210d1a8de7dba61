// Every part that finds a task's checkbox, asked about the same lines. Their rules differ on
// purpose (the to-do list wants text after the box, Enter looks at spaces and tabs only, the
// decorations also draw what the Markdown parser calls a task); this table records each
// answer side by side, so that a change to one rule shows here.
import { ensureSyntaxTree } from '@codemirror/language';
import { EditorState, Text } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { parseTodos } from '../todo/todoParser';
import { checkboxAt, CheckboxWidget } from './rich/checkbox';
import { markdownSyntax } from './rich/markdownSyntax';
import { previewDecorations } from './rich/previewDecorations';
import { continueTaskLine } from './taskContinuation';

/** The to-do list: the task's status, or null when the line is no task. */
function parserAnswer(line: string): string | null {
  const [task] = parseTodos(line, 'f', 'f.md', '');
  return task?.status ?? null;
}

/** A click on the drawn box: the box it finds on the line. */
function widgetAnswer(line: string): string | null {
  const box = checkboxAt(Text.of([line]), line.length);
  return box && `[${box.mark}]`;
}

/** Enter at the end of the line, when only the note's own binding hears it: the text after. */
function enterAnswer(line: string): string | null {
  let after: string | null = null;
  const state = EditorState.create({ doc: line, selection: { anchor: line.length } });
  continueTaskLine({ state, dispatch: (tr) => (after = tr.state.doc.toString()) });
  return after;
}

/** What the rich presentation draws on the line, away from the caret: boxes and bullets. */
function decorationAnswer(line: string): string {
  let state = EditorState.create({ doc: `${line}\n`, selection: { anchor: line.length + 1 }, extensions: markdownSyntax() });
  ensureSyntaxTree(state, state.doc.length, 5000);
  state = state.update({}).state;
  const drawn: string[] = [];
  for (const cursor = previewDecorations(state, [{ from: 0, to: state.doc.length }]).iter(); cursor.value; cursor.next()) {
    const widget = (cursor.value.spec as { widget?: unknown }).widget;
    if (widget instanceof CheckboxWidget) drawn.push(`[${widget.mark}]`);
    else if (widget) drawn.push('•');
  }
  return drawn.join(' ');
}

// line | to-do list | widget click | Enter | drawn
const table: Array<[string, string | null, string | null, string | null, string]> = [
  ['- [ ] milk', 'incomplete', '[ ]', '- [ ] milk\n- [ ] ', '[ ]'],
  ['[ ] no bullet', 'incomplete', '[ ]', '[ ] no bullet\n[ ] ', '[ ]'],
  ['* [~] doing', 'in-progress', '[~]', '* [~] doing\n* [ ] ', '[~]'],
  ['+ [X] done', 'completed', '[X]', '+ [X] done\n+ [ ] ', '[X]'],
  ['\t- [x] tabbed', 'completed', '[x]', '\t- [x] tabbed\n\t- [ ] ', '[x]'],
  ['- [ ]  ', 'incomplete', '[ ]', '', '[ ]'],
  ['- [ ] ', null, '[ ]', '', '[ ]'],
  ['- [ ]', null, '[ ]', '', '•'],
  ['- [ ]glued', null, '[ ]', '- [ ]glued\n- [ ] ', '•'],
  ['1. [ ] numbered', null, null, null, '[ ]'],
  ['> - [ ] quoted', null, null, null, '[ ]'],
  ['\u00a0[ ] indented by a no-break space', 'incomplete', '[ ]', null, '[ ]'],
  ['-\u00a0[ ] a no-break space after the bullet', 'incomplete', '[ ]', null, '[ ]'],
  ['- [-] another marker', null, null, null, '•'],
  ['- [ x] a spaced marker', null, null, null, '•'],
  ['-[ ] no space after the bullet', null, null, null, ''],
  ['text - [ ] later in the line', null, null, null, ''],
];

describe('one checkbox matcher, each part with its own rule', () => {
  it.each(table)('%j', (line, parser, widget, enter, drawn) => {
    expect({
      parser: parserAnswer(line),
      widget: widgetAnswer(line),
      enter: enterAnswer(line),
      drawn: decorationAnswer(line),
    }).toEqual({ parser, widget, enter, drawn });
  });
});
