import { isolateHistory } from '@codemirror/commands';
import type { Text } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { WidgetType } from '@codemirror/view';
import { nextTodoStatus } from '../../todo/todoParser';
import {
  checkboxMarkAt,
  markOfStatus,
  matchLineCheckbox,
  statusOfMark,
  type CheckboxMark,
  type CheckboxRule,
} from '../../todo/taskCheckbox';
import { TASK_COMPLETED_LABEL, TASK_IN_PROGRESS_LABEL, TASK_INCOMPLETE_LABEL } from './richTexts';

export type { CheckboxMark } from '../../todo/taskCheckbox';

/**
 * The box a click finds on its line: like a task line's, but nothing needs to follow the
 * brackets, so a box that ends the line can be ticked too.
 */
const WIDGET_LINE_CHECKBOX: CheckboxRule = { whitespace: 'any', bullet: true, after: 'anything' };

/** The mark after `mark`, in the to-do panel's cycle of task states. */
export function nextCheckboxMark(mark: CheckboxMark): CheckboxMark {
  return markOfStatus(nextTodoStatus(statusOfMark(mark)));
}

/**
 * Where the checkbox drawn at `pos` stands: the "[?]" starting there, or else the one
 * that starts the line at `pos`. Null when the text no longer has one.
 */
export function checkboxAt(
  doc: Text,
  pos: number,
): { from: number; mark: CheckboxMark } | null {
  if (pos < 0 || pos > doc.length) return null;
  const direct = checkboxMarkAt(doc.sliceString(pos, pos + 3), 0);
  if (direct !== null) return { from: pos, mark: direct };
  const line = doc.lineAt(pos);
  const box = matchLineCheckbox(line.text, WIDGET_LINE_CHECKBOX);
  return box && { from: line.from + box.box, mark: box.mark };
}

/**
 * Advances the checkbox at `pos` one state as an ordinary edit of the text: it is one
 * undo step of its own, marks the note unsaved and is saved like typing.
 */
export function cycleCheckbox(view: EditorView, pos: number): boolean {
  // While a note loads the editor is read-only, and the text is about to be replaced.
  if (view.state.readOnly) return false;
  const box = checkboxAt(view.state.doc, pos);
  if (!box) return false;
  view.dispatch({
    changes: { from: box.from, to: box.from + 3, insert: `[${nextCheckboxMark(box.mark)}]` },
    annotations: isolateHistory.of('full'),
    userEvent: 'input.toggle',
  });
  return true;
}

function labelFor(mark: CheckboxMark): string {
  if (mark === '~') return TASK_IN_PROGRESS_LABEL;
  return mark === ' ' ? TASK_INCOMPLETE_LABEL : TASK_COMPLETED_LABEL;
}

export class CheckboxWidget extends WidgetType {
  constructor(readonly mark: CheckboxMark) {
    super();
  }

  override eq(other: CheckboxWidget): boolean {
    return other.mark === this.mark;
  }

  toDOM(view: EditorView): HTMLElement {
    const input = document.createElement('input');
    input.type = 'checkbox';
    input.className = 'cm-lp-checkbox';
    input.checked = this.mark === 'x' || this.mark === 'X';
    if (this.mark === '~') {
      input.indeterminate = true;
      input.classList.add('in-progress');
    }
    input.setAttribute('aria-label', labelFor(this.mark));
    input.addEventListener('mousedown', (event) => {
      if (event.button !== 0) return;
      // Keeps the caret where it is: moving it would reveal the marker under the click.
      event.preventDefault();
      cycleCheckbox(view, view.posAtDOM(input));
    });
    // The document change redraws the box; the input must not toggle itself meanwhile.
    input.addEventListener('click', (event) => event.preventDefault());
    return input;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}
