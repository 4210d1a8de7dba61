// Which table shows how: rendered away from the caret, as a grid on the caret's line, as
// Markdown text while raw table editing is on.
import { syntaxTree } from '@codemirror/language';
import { Prec, StateField, type EditorState } from '@codemirror/state';
import { Decoration, EditorView, type DecorationSet } from '@codemirror/view';
import { setRawTableEditing } from './rawTableEditing';
import { RenderedTableWidget } from './renderedTable';
import { findTables, touchesCaretLine, updateTables, type TableBlock } from './tableBlocks';
import { TableGridWidget } from './tableGrid';

export interface TableWidgetsState {
  /** Raw table editing: the table on the caret's line shows as text. */
  raw: boolean;
  tables: readonly TableBlock[];
  /** The table on the caret's line, if any. */
  active: TableBlock | null;
  decorations: DecorationSet;
  /** The rendered tables: the caret steps over each in one move. */
  atomic: DecorationSet;
}

function build(tables: readonly TableBlock[], active: TableBlock | null, raw: boolean): TableWidgetsState {
  const decorations = [];
  const atomic = [];
  for (const table of tables) {
    if (table === active) {
      if (!raw) {
        decorations.push(
          Decoration.replace({ widget: new TableGridWidget(table.source, table.lines), block: true }).range(table.blockFrom, table.blockTo),
        );
      }
      continue;
    }
    const rendered = Decoration.replace({ widget: new RenderedTableWidget(table.source, table), block: true }).range(
      table.blockFrom,
      table.blockTo,
    );
    decorations.push(rendered);
    atomic.push(rendered);
  }
  return { raw, tables, active, decorations: Decoration.set(decorations), atomic: Decoration.set(atomic) };
}

function activeTable(state: EditorState, tables: readonly TableBlock[]): TableBlock | null {
  return tables.find((table) => touchesCaretLine(state, table)) ?? null;
}

export const tableField = StateField.define<TableWidgetsState>({
  create(state) {
    const tables = findTables(state);
    return build(tables, activeTable(state, tables), false);
  },

  update(value, tr) {
    let raw = value.raw;
    let switched = false;
    for (const effect of tr.effects) {
      if (effect.is(setRawTableEditing)) {
        raw = effect.value;
        switched = true;
      }
    }
    const reparsed = tr.docChanged || syntaxTree(tr.startState) !== syntaxTree(tr.state);
    const tables = reparsed ? updateTables(value.tables, tr) : value.tables;
    const active = activeTable(tr.state, tables);
    // Raw editing ends by itself once a change leaves the caret on no table's line.
    if (raw && !switched && (tr.docChanged || tr.selection) && active === null) raw = false;
    if (tables === value.tables && active === value.active && raw === value.raw) return value;
    return build(tables, active, raw);
  },

  provide: (field) => [
    // Over the rich presentation's own decorations, which the widgets replace.
    Prec.high(EditorView.decorations.from(field, (value) => value.decorations)),
    EditorView.atomicRanges.of((view) => view.state.field(field).atomic),
  ],
});
