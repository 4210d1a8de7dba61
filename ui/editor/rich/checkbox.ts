import { isolateHistory } from '@codemirror/commands';
import type { Text } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { WidgetType } from '@codemirror/view';
import { nextTodoStatus, type TodoStatus } from '../../todo/todoParser';
import { TASK_COMPLETED_LABEL, TASK_IN_PROGRESS_LABEL, TASK_INCOMPLETE_LABEL } from './richTexts';

/** The character between a checkbox's brackets: " ", "~", "x" or "X". */
export type CheckboxMark = ' ' | '~' | 'x' | 'X';

/**
 * A checkbox at the start of a line: indentation, an optional bullet with its
 * whitespace, then "[?]" and one whitespace character. Group 1 is the prefix and
 * group 2 the mark. Quoted and numbered lines never match, like task lines.
 */
export const LINE_CHECKBOX = /^(\s*(?:[-*+]\s+)?)\[([ ~xX])\]\s/;

const CHECKBOX_TEXT = /^\[[ ~xX]\]$/;

// The widget's own search, which needs nothing after the brackets.
const LINE_START_CHECKBOX = /^(\s*(?:[-*+]\s+)?)\[([ ~xX])\]/;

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

/** The mark after `mark`, in the to-do panel's cycle of task states. */
export function nextCheckboxMark(mark: CheckboxMark): CheckboxMark {
  return MARK_OF[nextTodoStatus(STATUS_OF[mark])];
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
  const direct = doc.sliceString(pos, pos + 3);
  if (CHECKBOX_TEXT.test(direct)) return { from: pos, mark: direct[1] as CheckboxMark };
  const line = doc.lineAt(pos);
  const match = LINE_START_CHECKBOX.exec(line.text);
  if (!match) return null;
  return { from: line.from + match[1].length, mark: match[2] as CheckboxMark };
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
