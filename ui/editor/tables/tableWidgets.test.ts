// @vitest-environment jsdom
import { history, undo } from '@codemirror/commands';
import { ensureSyntaxTree } from '@codemirror/language';
import { EditorState, type Extension } from '@codemirror/state';
import { EditorView, keymap } from '@codemirror/view';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { livePreview } from '../rich/livePreview';
import { markdownSyntax } from '../rich/markdownSyntax';
import { tableField } from './tableField';
import { tableWidgets } from './tableWidgets';

const renderFailure = vi.hoisted(() => ({ on: false }));
vi.mock('../render/markdownHtml', async (importOriginal) => {
  const original = await importOriginal<typeof import('../render/markdownHtml')>();
  return {
    ...original,
    renderMarkdownHtml: (markdown: string) => {
      if (renderFailure.on) throw new Error('renderer broke');
      return original.renderMarkdownHtml(markdown);
    },
  };
});

// jsdom lays nothing out; the editor's measuring asks text ranges for their boxes.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

const views: EditorView[] = [];

afterEach(() => {
  while (views.length) views.pop()!.destroy();
  renderFailure.on = false;
  vi.restoreAllMocks();
});

const CARET = '‸';

/** A view of `marked` (its "‸" is the caret) as the note editor draws it. */
function viewOf(marked: string, extensions: Extension = []): EditorView {
  // Positions count a CR LF line end as one character.
  const caret = marked.slice(0, marked.indexOf(CARET)).replace(/\r\n/g, '\n').length;
  const parent = document.createElement('div');
  document.body.appendChild(parent);
  const view = new EditorView({
    parent,
    state: EditorState.create({
      doc: marked.replace(CARET, ''),
      selection: { anchor: caret },
      extensions: [extensions, history(), markdownSyntax(), livePreview, tableWidgets],
    }),
  });
  ensureSyntaxTree(view.state, view.state.doc.length, 5000);
  view.dispatch({});
  views.push(view);
  return view;
}

const rendered = (view: EditorView) => [...view.contentDOM.querySelectorAll('.cm-lp-table-widget')];
const fields = (view: EditorView) => [...view.contentDOM.querySelectorAll<HTMLTextAreaElement>('textarea.cm-table-cell-input')];
const text = (view: EditorView) => view.state.sliceDoc();
const settle = () => new Promise<void>((done) => setTimeout(done, 0));

function caretTo(view: EditorView, needle: string): void {
  const at = text(view).replace(/\r\n/g, '\n').indexOf(needle);
  if (at < 0) throw new Error(`${needle} is not in the note`);
  view.dispatch({ selection: { anchor: at } });
}

/** Types `value` into the cell at `index` (reading order) and leaves it. */
async function editCell(view: EditorView, index: number, value: string): Promise<void> {
  const field = fields(view)[index];
  field.focus();
  field.value = value;
  field.dispatchEvent(new Event('input', { bubbles: true }));
  field.blur();
  await settle();
}

function press(field: HTMLTextAreaElement, key: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  field.dispatchEvent(event);
  return event;
}

const TABLE = '| Name | Note |\n|:-----|-----:|\n| pipe \\| kept |  spaced   as typed |\n| short |\n| a | b | extra |';

describe('rendered table and grid', () => {
  it('draws the table rendered away from the caret and as a grid on its lines', () => {
    const view = viewOf(`intro${CARET}\n\n${TABLE}\n\nend`);
    expect(rendered(view)).toHaveLength(1);
    expect([...rendered(view)[0].querySelectorAll('th, td')].map((cell) => cell.textContent)).toEqual([
      'Name', 'Note', 'pipe | kept', 'spaced   as typed', 'short', '', 'a', 'b',
    ]);
    expect(fields(view)).toHaveLength(0);

    caretTo(view, '| short');
    expect(rendered(view)).toHaveLength(0);
    expect(fields(view).map((field) => field.value)).toEqual([
      'Name', 'Note', 'pipe | kept', 'spaced   as typed', 'short', '', 'a', 'b',
    ]);
    expect(view.contentDOM.querySelector('.cm-lp-table-edit-wrapper th textarea')).not.toBeNull();

    caretTo(view, 'end');
    expect(rendered(view)).toHaveLength(1);
    expect(fields(view)).toHaveLength(0);
  });

  it.each([
    ['a block quote', '> | a | b |\n> |---|---|\n> | 1 | 2 |'],
    ['a list item', '- item\n\n  | a | b |\n  |---|---|\n  | 1 | 2 |'],
  ])('draws a table inside %s, without its container marks in the cells', (_, block) => {
    const view = viewOf(`${block}\n\nend${CARET}`);
    expect([...rendered(view)[0].querySelectorAll('td')].map((cell) => cell.textContent)).toEqual(['1', '2']);
    caretTo(view, '1 |');
    expect(fields(view).map((field) => field.value)).toEqual(['a', 'b', '1', '2']);
  });

  it('shows "Table render error" when the table cannot be rendered', () => {
    renderFailure.on = true;
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = viewOf(`| never drawn before |\n|---|\n| x |\n\nend${CARET}`);
    expect(rendered(view)[0].querySelector('.cm-lp-table-error')?.textContent).toBe('Table render error');
  });

  it('opens a link of a rendered table outside and keeps the caret where it was', () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    const view = viewOf(`| site |\n|---|\n| [docs](https://example.com/docs) |\n\nend${CARET}`);
    const link = rendered(view)[0].querySelector('a')!;
    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
    link.dispatchEvent(press);
    link.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    expect(open).toHaveBeenCalledWith('https://example.com/docs', '_blank', 'noopener,noreferrer');
    expect(view.state.selection.main.head).toBe(text(view).length);
    expect(rendered(view)).toHaveLength(1);
  });
});

describe('writing a grid back', () => {
  it.each([
    ['a body cell', 2, 'edited', 2, '| edited | spaced   as typed |'],
    ['a header cell', 1, 'Remark', 0, '| Name | Remark |'],
    ['a cell given a pipe and a line break', 7, 'x|y\nz', 4, '| a | x\\|y<br>z | extra |'],
  ])('changes only the row of %s, pads the short row, and one undo restores every byte', async (_, index, value, line, written) => {
    const view = viewOf(`${TABLE}\n\nend${CARET}`);
    caretTo(view, '| a |');
    await editCell(view, index, value);
    const expected = TABLE.split('\n');
    expected[line] = written;
    expected[3] = '| short |  |';
    expect(text(view)).toBe(`${expected.join('\n')}\n\nend`);
    undo(view);
    expect(text(view)).toBe(`${TABLE}\n\nend`);
  });

  it('keeps CR LF line ends and quote marks', async () => {
    const note = '> | a | b |\r\n> |---|---|\r\n> | 1 | 2 |\r\n> | 3 |\r\n\r\nend';
    const view = viewOf(note + CARET, EditorState.lineSeparator.of('\r\n'));
    caretTo(view, '1 |');
    await editCell(view, 2, 'one');
    expect(text(view)).toBe('> | a | b |\r\n> |---|---|\r\n> | one | 2 |\r\n> | 3 |  |\r\n\r\nend');
    expect(view.state.doc.lines).toBe(6);
    undo(view);
    expect(text(view)).toBe(note);
  });

  it('writes the cell in at once when the note is saved from it with Mod-s', () => {
    const saved: string[] = [];
    const save = keymap.of([{ key: 'Mod-s', run: (view) => (saved.push(view.state.sliceDoc()), true) }]);
    const view = viewOf(`| a |\n|---|\n| 1 |${CARET}`, save);
    const field = fields(view)[1];
    field.focus();
    field.value = 'one';
    const event = press(field, 's', { ctrlKey: true });
    expect(saved).toEqual(['| a |\n|---|\n| one |']);
    expect(event.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(field);
  });

  it('writes nothing when a cell is left unchanged', async () => {
    const view = viewOf(`${TABLE}${CARET}\n`);
    await editCell(view, 4, 'short');
    expect(text(view)).toBe(`${TABLE}\n`);
  });

  it('writes nothing into a read-only note', async () => {
    const view = viewOf(`${TABLE}${CARET}\n`, EditorState.readOnly.of(true));
    expect(fields(view).every((field) => field.readOnly)).toBe(true);
    await editCell(view, 4, 'changed');
    expect(text(view)).toBe(`${TABLE}\n`);
  });

  const insertAbove = (view: EditorView) => view.dispatch({ changes: { from: 0, insert: 'new line\n\n' } });
  const deleteTable = (view: EditorView) => view.dispatch({ changes: { from: 0, to: 29 } });
  const EDITED_BELOW = 'new line\n\n| a | b |\n|---|---|\n| one | 2 |\n\nend';

  it.each([
    // [what happens before the commit, the change made then, the note after, whether the cell was left]
    ['text typed above the table meanwhile stays, and the edit still lands', insertAbove, EDITED_BELOW, true],
    ['a table deleted meanwhile drops the edit', deleteTable, '\n\nend', true],
    ['a grid drawn anew while a cell has the focus still writes what was typed', insertAbove, EDITED_BELOW, false],
  ])('commits after the blur event: %s', async (_, between, expected, blur) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const view = viewOf(`| a | b |\n|---|---|\n| 1 | 2 |${CARET}\n\nend`);
    const field = fields(view)[2];
    field.focus();
    field.value = 'one';
    if (blur) field.blur();
    between(view);
    await settle();
    expect(text(view)).toBe(expected);
  });
});

describe('keys in a cell', () => {
  const GRID = `| a | b |\n|---|---|\n| c | d |\n| e | f |${CARET}`;

  it.each([
    // [key, from cell, caret in it, to cell (-1: stays), modifiers]
    ['Tab', 0, 0, 1],
    ['Tab', 3, 0, 4],
    ['Tab', 5, 0, -1],
    ['Tab', 2, 0, 1, { shiftKey: true }],
    ['Tab', 0, 0, -1, { shiftKey: true }],
    ['ArrowRight', 0, 1, 1],
    ['ArrowRight', 0, 0, -1],
    ['ArrowRight', 1, 1, -1],
    ['ArrowRight', 0, 1, -1, { ctrlKey: true }],
    ['ArrowLeft', 3, 0, 2],
    ['ArrowLeft', 2, 0, -1],
    ['ArrowDown', 1, 0, 3],
    ['ArrowDown', 5, 0, -1],
    ['ArrowUp', 4, 1, 2],
    ['ArrowUp', 0, 0, -1],
  ] as [string, number, number, number, KeyboardEventInit?][])('%s from cell %i (caret at %i) → cell %i', (key, from, caret, to, init = {}) => {
    const view = viewOf(GRID);
    const cells = fields(view);
    cells[from].focus();
    cells[from].setSelectionRange(caret, caret);
    press(cells[from], key, init);
    expect(document.activeElement).toBe(cells[to === -1 ? from : to]);
  });

  it('moves down and up only past the last and first line of a cell', () => {
    const view = viewOf(`| a |\n|---|\n| one<br>two |\n| below |${CARET}`);
    const [, cell, below] = fields(view);
    cell.focus();
    cell.setSelectionRange(1, 1);
    press(cell, 'ArrowDown');
    expect(document.activeElement).toBe(cell);
    cell.setSelectionRange(5, 5);
    press(cell, 'ArrowDown');
    expect(document.activeElement).toBe(below);
    expect(below.selectionStart).toBe(0);
  });

  it('writes the cell back when Tab leaves it, keeping the grid and the focus in place', async () => {
    const view = viewOf(GRID);
    const cells = fields(view);
    cells[2].focus();
    cells[2].value = 'changed';
    expect(text(view)).toBe(GRID.replace(CARET, ''));
    press(cells[2], 'Tab');
    await settle();
    expect(text(view)).toBe('| a | b |\n|---|---|\n| changed | d |\n| e | f |');
    expect(fields(view)).toEqual(cells);
    expect(document.activeElement).toBe(cells[3]);
  });
});

describe('raw table editing', () => {
  it('"Edit" shows the Markdown with the caret at the table\'s start; leaving and coming back shows the grid', async () => {
    const view = viewOf(`intro\n\n> | a | b |\n> |---|---|\n> | 1 | 2 ${CARET}|\n\nend`);
    const button = view.contentDOM.querySelector<HTMLButtonElement>('.cm-table-raw-edit-btn')!;
    expect([button.textContent, button.title]).toEqual(['Edit', 'Switch to raw markdown editor']);
    button.click();
    await settle();
    expect(fields(view)).toHaveLength(0);
    expect(rendered(view)).toHaveLength(0);
    expect(view.state.selection.main.head).toBe(text(view).indexOf('| a'));
    expect(view.contentDOM.textContent).toContain('|---|---|');

    // Moving within the table keeps the text; typing there too.
    caretTo(view, '1 |');
    view.dispatch({ changes: { from: view.state.selection.main.head, insert: 'x' } });
    expect(view.state.field(tableField).raw).toBe(true);
    caretTo(view, 'end');
    expect(view.state.field(tableField).raw).toBe(false);
    expect(rendered(view)).toHaveLength(1);
    caretTo(view, 'x1 |');
    expect(fields(view).map((field) => field.value)).toEqual(['a', 'b', 'x1', '2']);
  });
});

describe('a long table', () => {
  /** The rows the grid's observer watches; `show` reports them as coming into view. */
  class RowsInView {
    static last: RowsInView | null = null;
    readonly watched = new Set<Element>();
    constructor(private readonly report: IntersectionObserverCallback) {
      RowsInView.last = this;
    }
    observe(row: Element) {
      this.watched.add(row);
    }
    unobserve(row: Element) {
      this.watched.delete(row);
    }
    disconnect() {
      this.watched.clear();
    }
    show(rows: Element[]) {
      const entries = rows.map((target) => ({ target, isIntersecting: true }) as IntersectionObserverEntry);
      this.report(entries, this as unknown as IntersectionObserver);
    }
  }

  const LONG = ['| n | double |', '|---|---|', ...Array.from({ length: 40 }, (_, i) => `| ${i + 1} | ${2 * (i + 1)} |`)].join('\n');
  const bodyRows = (view: EditorView) => [...view.contentDOM.querySelectorAll('.cm-lp-table-editable tbody tr')];
  const fieldCount = (row: Element) => row.querySelectorAll('textarea').length;

  it('gives rows past the first thirty their fields as they come near, or as a key or press reaches them', async () => {
    vi.stubGlobal('IntersectionObserver', RowsInView);
    try {
      const view = viewOf(`${LONG}${CARET}\n\nend`);
      const rows = bodyRows(view);
      expect(rows.map(fieldCount)).toEqual([...Array(30).fill(2), ...Array(10).fill(0)]);
      expect(rows[30].textContent).toBe('3162');
      expect(RowsInView.last!.watched.size).toBe(10);

      // Down from the last row with fields.
      const last = fields(view)[61];
      last.focus();
      press(last, 'ArrowDown');
      expect(fieldCount(rows[30])).toBe(2);
      expect(document.activeElement).toBe(rows[30].querySelectorAll('textarea')[1]);

      RowsInView.last!.show([rows[35], rows[36]]);
      expect(rows.map(fieldCount).slice(30)).toEqual([2, 0, 0, 0, 0, 2, 2, 0, 0, 0]);

      // A press on a cell still drawn as text.
      const cell = rows[39].querySelector('td:last-child')!;
      const down = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
      cell.firstElementChild!.dispatchEvent(down);
      expect(down.defaultPrevented).toBe(true);
      const made = rows[39].querySelectorAll('textarea')[1];
      expect(document.activeElement).toBe(made);
      made.value = 'eighty';
      made.blur();
      await settle();
      expect(text(view)).toBe(`${LONG.replace('| 40 | 80 |', '| 40 | eighty |')}\n\nend`);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

