// The table under the caret as a grid of text fields whose changes are written back into the
// Markdown when a field loses the focus.
import type { EditorView } from '@codemirror/view';
import { WidgetType } from '@codemirror/view';
import { minimalEdit } from '../minimalEdit';
import { setRawTableEditing } from './rawTableEditing';
import { tableAt, type TableBlock } from './tableBlocks';
import { trackPosition, type TrackedPosition } from './trackedPositions';
import { displayValues, parseTable, rebuildTable, tableSource, type ParsedTable, type TableLine } from './tableText';
import { TABLE_RAW_EDIT_LABEL, TABLE_RAW_EDIT_TITLE } from './tableTexts';

// A grid row is about one line of text high.
const ROW_HEIGHT_PX = 30;

// Text fields are costly to lay out: the header and this many body rows get theirs at once,
// further rows when they come near the view or a key or press reaches them. Until then their
// cells show the same text as plain text.
const EAGER_BODY_ROWS = 30;
const NEAR_VIEW = '400px 0px';

/** A cell's place: row 0 is the header. */
interface CellPlace {
  row: number;
  col: number;
}

/** The grids on the page, by their outer element, for in-place updates. */
const grids = new WeakMap<HTMLElement, TableGrid>();

export class TableGridWidget extends WidgetType {
  constructor(
    readonly source: string,
    private readonly lines: readonly TableLine[],
  ) {
    super();
  }

  override eq(other: TableGridWidget): boolean {
    return other.source === this.source;
  }

  override get estimatedHeight(): number {
    return this.lines.length * ROW_HEIGHT_PX;
  }

  toDOM(view: EditorView): HTMLElement {
    const grid = new TableGrid(view, this.lines);
    grids.set(grid.dom, grid);
    return grid.dom;
  }

  // While one of its fields has the focus the grid stays and takes the new text, so the
  // focus and the cursor stay where they are.
  override updateDOM(dom: HTMLElement): boolean {
    return grids.get(dom)?.takeInPlace(this.lines) ?? false;
  }

  override destroy(dom: HTMLElement): void {
    grids.get(dom)?.removed();
    grids.delete(dom);
  }

  // The fields and the button are the grid's own: the editor neither moves its caret on a
  // press there nor handles keys typed into a field, but for the one that saves the note.
  override ignoreEvent(event: Event): boolean {
    const target = event.target;
    if (!(target instanceof Element)) return false;
    if (event instanceof KeyboardEvent && isSaveKey(event)) return false;
    if (target instanceof HTMLTextAreaElement || target.closest('button') !== null) return true;
    return event.type === 'mousedown' && target.closest('textarea, button, input, td, th') !== null;
  }
}

/** One grid: its elements and the parse its fields were filled from. */
class TableGrid {
  readonly dom: HTMLElement;
  private source: string;
  private table: ParsedTable | null;
  /** What each field showed when last filled from the text. */
  private baseline: string[][] = [];
  /** Each cell's field; null while its row still shows plain text. */
  private readonly fields: (HTMLTextAreaElement | null)[][] = [];
  private readonly rows: HTMLTableRowElement[] = [];
  private readonly rowsComing: IntersectionObserver | null = null;
  /** The grid's position since one of its fields took the focus, followed through edits. */
  private focusedAt: TrackedPosition | null = null;

  constructor(
    private readonly view: EditorView,
    lines: readonly TableLine[],
  ) {
    this.source = tableSource(lines);
    this.table = parseTable(lines);
    this.dom = document.createElement('div');
    this.dom.className = 'cm-lp-table-edit-wrapper';
    if (!this.table) {
      const pre = document.createElement('pre');
      pre.textContent = this.source;
      this.dom.append(pre);
      return;
    }
    this.baseline = displayValues(this.table);
    if (this.baseline.length > EAGER_BODY_ROWS + 1 && typeof IntersectionObserver === 'function') {
      this.rowsComing = new IntersectionObserver((entries) => this.rowsInView(entries), {
        root: view.scrollDOM,
        rootMargin: NEAR_VIEW,
      });
    }
    this.dom.append(this.buildTable(), this.buildRawButton());
    this.fitLater();
  }

  /** Grows the fields whose text needs more than one row, after the next layout. */
  private fitLater(): void {
    this.view.requestMeasure({
      key: this,
      read: () => this.tallFields(),
      write: (tall) => tall.forEach(([field, height]) => (field.style.height = `${height}px`)),
    });
  }

  private buildTable(): HTMLTableElement {
    const table = document.createElement('table');
    table.className = 'cm-lp-table-editable';
    const head = table.createTHead().insertRow();
    const body = table.createTBody();
    this.baseline.forEach((values, row) => {
      const tr = row === 0 ? head : body.insertRow();
      this.rows.push(tr);
      const now = this.rowsComing === null || row <= EAGER_BODY_ROWS;
      this.fields.push(
        values.map((value, col) => {
          const cell = document.createElement(row === 0 ? 'th' : 'td');
          tr.append(cell);
          if (now) return this.fieldIn(cell, value, { row, col });
          cell.append(plainText(value));
          return null;
        }),
      );
      if (!now) this.rowsComing!.observe(tr);
    });
    // A press on a cell still showing plain text gives it its field and the focus.
    table.addEventListener('mousedown', (event) => {
      const cell = event.target instanceof Element ? event.target.closest('td, th') : null;
      const tr = cell?.parentElement;
      const row = tr instanceof HTMLTableRowElement ? this.rows.indexOf(tr) : -1;
      if (row < 0 || this.fields[row].every((field) => field !== null)) return;
      event.preventDefault();
      const field = this.field({ row, col: (cell as HTMLTableCellElement).cellIndex });
      field.focus();
      field.setSelectionRange(field.value.length, field.value.length);
    });
    return table;
  }

  private fieldIn(cell: HTMLTableCellElement, value: string, place: CellPlace): HTMLTextAreaElement {
    const field = this.buildField(value, place);
    field.readOnly = this.view.state.readOnly;
    cell.replaceChildren(field);
    return field;
  }

  /** The field of a cell, made now if its row still shows plain text. */
  private field(place: CellPlace): HTMLTextAreaElement {
    if (this.fields[place.row][place.col] === null) this.giveFields(place.row);
    return this.fields[place.row][place.col]!;
  }

  private giveFields(row: number): void {
    const tr = this.rows[row];
    this.rowsComing?.unobserve(tr);
    this.fields[row] = this.fields[row].map(
      (field, col) => field ?? this.fieldIn(tr.cells[col], this.baseline[row][col], { row, col }),
    );
    this.fitLater();
  }

  private rowsInView(entries: IntersectionObserverEntry[]): void {
    for (const entry of entries) {
      const row = this.rows.indexOf(entry.target as HTMLTableRowElement);
      if (entry.isIntersecting && row >= 0) this.giveFields(row);
    }
  }

  private buildField(value: string, place: CellPlace): HTMLTextAreaElement {
    const field = document.createElement('textarea');
    field.className = 'cm-table-cell-input';
    field.rows = 1;
    field.spellcheck = false;
    field.value = value;
    field.addEventListener('input', () => fit(field));
    field.addEventListener('keydown', (event) => this.onKey(event, field, place));
    field.addEventListener('focus', () => {
      this.focusedAt?.release();
      this.focusedAt = this.track();
    });
    field.addEventListener('blur', () => {
      // The blur may come in the middle of an editor update (the grid being taken away):
      // the commit waits for it to end, from where the grid is now or was last seen.
      const fresh = this.track();
      const at = fresh ?? this.focusedAt;
      if (at !== this.focusedAt) this.focusedAt?.release();
      this.focusedAt = null;
      // Without a place (a grid already taken off the page) there is nothing to write onto.
      if (at !== null) this.commitAfterEvent(at);
    });
    return field;
  }

  /**
   * The grid was taken off the page. A field that had the focus may lose it without a blur
   * event; what was typed into it is committed all the same.
   */
  removed(): void {
    this.rowsComing?.disconnect();
    const at = this.focusedAt;
    this.focusedAt = null;
    if (at !== null) this.commitAfterEvent(at);
  }

  // Commits once the current event (and any editor update it is part of) is over, from the
  // place `at`, which it then lets go.
  private commitAfterEvent(at: TrackedPosition): void {
    queueMicrotask(() => {
      try {
        this.commit(at.pos);
      } finally {
        at.release();
      }
    });
  }

  private buildRawButton(): HTMLButtonElement {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'cm-table-raw-edit-btn';
    button.textContent = TABLE_RAW_EDIT_LABEL;
    button.title = TABLE_RAW_EDIT_TITLE;
    button.addEventListener('click', () => this.switchToRaw());
    return button;
  }

  /** Whether one of the grid's fields has the focus. */
  private hasFocus(): boolean {
    const active = this.view.root.activeElement;
    return active instanceof HTMLTextAreaElement && this.dom.contains(active);
  }

  private track(): TrackedPosition | null {
    const pos = this.position();
    return pos === null ? null : trackPosition(this.view, pos);
  }

  private position(): number | null {
    if (!this.dom.isConnected) return null;
    try {
      return this.view.posAtDOM(this.dom);
    } catch {
      return null;
    }
  }

  /**
   * Writes the fields' changes into the document as one edit of the table found at the
   * grid's position now. Dropped when no table is there, or when it is another one.
   */
  private commit(capturedAt: number | null): void {
    if (!this.table || this.view.state.readOnly) return;
    const edits: (CellPlace & { value: string })[] = [];
    this.fields.forEach((row, r) =>
      row.forEach((field, c) => {
        if (field !== null && field.value !== this.baseline[r][c]) edits.push({ row: r, col: c, value: field.value });
      }),
    );
    if (edits.length === 0) return;
    const at = this.position() ?? capturedAt;
    const target = at === null ? null : tableAt(this.view.state, at);
    const current = target ? parseTable(target.lines) : null;
    if (!target || !current || !this.fitsOnto(target, current)) {
      console.warn('[CM6] table edit dropped: the table is no longer where it was');
      return;
    }
    const values = displayValues(current);
    for (const { row, col, value } of edits) values[row][col] = value;
    const rebuilt = rebuildTable(current, values);
    const edit = rebuilt === null ? null : minimalEdit(target.source, rebuilt);
    if (!edit) return;
    const { lineBreak } = this.view.state;
    this.view.dispatch({
      changes: {
        from: target.blockFrom + edit.from,
        to: target.blockFrom + edit.to,
        insert: edit.insert.split('\n').join(lineBreak),
      },
      userEvent: 'input.table',
    });
  }

  // The edits are made against the grid's own parse: they go onto the table found now if it
  // is the same text, or, while the grid is on the page, a table of the same shape.
  private fitsOnto(target: TableBlock, current: ParsedTable): boolean {
    if (target.source === this.source) return true;
    return (
      this.dom.isConnected &&
      current.colCount === this.table!.colCount &&
      current.rows.length === this.table!.rows.length
    );
  }

  /** Takes the table's new text into the fields in place; false when it needs a new grid. */
  takeInPlace(lines: readonly TableLine[]): boolean {
    if (!this.table || !this.hasFocus()) return false;
    const table = parseTable(lines);
    if (!table || table.colCount !== this.table.colCount || table.rows.length !== this.table.rows.length) return false;
    const next = displayValues(table);
    const active = this.view.root.activeElement;
    this.fields.forEach((row, r) =>
      row.forEach((field, c) => {
        if (field === null) {
          this.rows[r].cells[c].replaceChildren(plainText(next[r][c]));
          return;
        }
        if (field.value === next[r][c]) return;
        // Typing not yet written back stays; its commit goes onto the new text.
        if (field === active && field.value !== this.baseline[r][c]) return;
        field.value = next[r][c];
        fit(field);
      }),
    );
    this.table = table;
    this.baseline = next;
    this.source = tableSource(lines);
    return true;
  }

  private switchToRaw(): void {
    // A field losing the focus commits first; the switch follows that commit.
    const active = this.view.root.activeElement;
    if (active instanceof HTMLElement && this.dom.contains(active)) active.blur();
    const tracked = this.track();
    queueMicrotask(() => {
      const at = this.position() ?? tracked?.pos ?? null;
      tracked?.release();
      const table = at === null ? null : tableAt(this.view.state, at);
      if (!table) return;
      this.view.dispatch({
        selection: { anchor: table.from },
        effects: setRawTableEditing.of(true),
        scrollIntoView: true,
      });
      this.view.focus();
    });
  }

  private onKey(event: KeyboardEvent, field: HTMLTextAreaElement, { row, col }: CellPlace): void {
    // The note is saved by the editor's key map, which gets this key: the cell goes in first.
    if (isSaveKey(event)) {
      this.commit(this.position());
      return;
    }
    const target = this.keyTarget(event, field, row, col);
    if (target === undefined) return;
    event.preventDefault();
    if (target === null) return;
    const [place, caret] = target;
    const next = this.field(place);
    next.focus();
    const at = caret === 'start' ? 0 : next.value.length;
    next.setSelectionRange(at, at);
  }

  /**
   * Where a key moves: a cell and the caret's end of it, null for a key the grid takes
   * without moving (Tab at either end), undefined for a key left to the field.
   */
  private keyTarget(
    event: KeyboardEvent,
    field: HTMLTextAreaElement,
    row: number,
    col: number,
  ): [CellPlace, 'start' | 'end'] | null | undefined {
    if (event.ctrlKey || event.metaKey || event.altKey || event.isComposing) return undefined;
    const cols = this.fields[0].length;
    if (event.key === 'Tab') {
      const index = row * cols + col + (event.shiftKey ? -1 : 1);
      if (index < 0 || index >= this.fields.length * cols) return null;
      return [{ row: Math.floor(index / cols), col: index % cols }, 'end'];
    }
    const { selectionStart: start, selectionEnd: end, value } = field;
    if (event.shiftKey || start !== end) return undefined;
    switch (event.key) {
      case 'ArrowRight':
        return end === value.length && col < cols - 1 ? [{ row, col: col + 1 }, 'start'] : undefined;
      case 'ArrowLeft':
        return start === 0 && col > 0 ? [{ row, col: col - 1 }, 'end'] : undefined;
      case 'ArrowDown':
        return !value.slice(end).includes('\n') && row < this.fields.length - 1 ? [{ row: row + 1, col }, 'start'] : undefined;
      case 'ArrowUp':
        return !value.slice(0, start).includes('\n') && row > 0 ? [{ row: row - 1, col }, 'end'] : undefined;
      default:
        return undefined;
    }
  }

  // The fields whose text needs more than their one row, with the height it needs: read in
  // one layout for the whole grid, then set without reading in between.
  private tallFields(): [HTMLTextAreaElement, number][] {
    return this.fields
      .flat()
      .filter((field): field is HTMLTextAreaElement => field !== null && field.scrollHeight > field.clientHeight + 1)
      .map((field) => [field, field.scrollHeight]);
  }
}

/** Mod-s, the editor's save key. */
function isSaveKey(event: KeyboardEvent): boolean {
  const mod = event.ctrlKey || event.metaKey;
  return event.type === 'keydown' && mod && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 's';
}

/** A cell's text where its field is not made yet. */
function plainText(value: string): HTMLElement {
  const text = document.createElement('div');
  text.className = 'cm-table-cell-text';
  text.textContent = value;
  return text;
}

/** Grows or shrinks a field to its content's height. */
function fit(field: HTMLTextAreaElement): void {
  field.style.height = 'auto';
  field.style.height = `${field.scrollHeight}px`;
}
