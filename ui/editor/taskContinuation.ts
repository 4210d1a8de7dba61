// Enter on a task line the Markdown key map did not take (a task typed without a list
// bullet, or outside any list): the next line starts a fresh task; on an empty task the
// checkbox goes and the indentation stays.
import { EditorSelection, type StateCommand } from '@codemirror/state';
import { matchLineCheckbox, type CheckboxRule } from '../todo/taskCheckbox';

/** Indentation and the space after a bullet of spaces and tabs only; anything may follow the box. */
const CONTINUED_TASK: CheckboxRule = { whitespace: 'blank', bullet: true, after: 'anything' };

export const continueTaskLine: StateCommand = ({ state, dispatch }) => {
  const { ranges, main } = state.selection;
  if (ranges.length !== 1 || !main.empty) return false;
  const line = state.doc.lineAt(main.head);
  const box = matchLineCheckbox(line.text, CONTINUED_TASK);
  if (!box) return false;
  const indent = line.text.slice(0, box.indentEnd);

  if (line.text.slice(box.end).trim() === '') {
    dispatch(
      state.update({
        changes: { from: line.from, to: line.to, insert: indent },
        selection: EditorSelection.cursor(line.from + indent.length),
        scrollIntoView: true,
        userEvent: 'input',
      }),
    );
    return true;
  }
  // The note's own line end: a bare line feed in a CR LF note would stay inside the line.
  const insert = state.toText(`${state.lineBreak}${indent}${box.bullet ? `${box.bullet} ` : ''}[ ] `);
  dispatch(
    state.update({
      changes: { from: main.head, insert },
      selection: EditorSelection.cursor(main.head + insert.length),
      scrollIntoView: true,
      userEvent: 'input',
    }),
  );
  return true;
};
