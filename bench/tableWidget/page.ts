// The page bench/tableWidget.bench.mjs drives in Chromium: a note holding one large pipe table
// in an editor with the note editor's own extensions, the table switched between its rendered
// form (caret elsewhere) and its grid (caret in it), each switch timed inside the page.
import '../../ui/style.css';
import '../../ui/editor/editorPane.css';
import '../editor/page.css';
import { ensureSyntaxTree } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { createSlots, noteEditorExtensions } from '../../ui/editor/editorSetup';
import { RenderedTableWidget } from '../../ui/editor/tables/renderedTable';
import { findTables } from '../../ui/editor/tables/tableBlocks';
import { TableGridWidget } from '../../ui/editor/tables/tableGrid';
import { tableSource } from '../../ui/editor/tables/tableText';

interface Switch {
  /** The dispatch that swaps the widget: drawing it into the editor's DOM. */
  dispatchMs: number;
  /** From before the dispatch to the end of the first frame drawn after it. */
  frameMs: number;
}

/** A note with `rows` body rows of four cells, text before and after it. */
function noteWithTable(rows: number): string {
  const lines = ['# Inventory', '', 'The stock as counted this morning.', '', '| Item | Count | Place | Note |', '|:-----|------:|:-----:|------|'];
  for (let i = 1; i <= rows; i++) {
    lines.push(`| item ${i} with a **name** | ${i * 3} | shelf ${i % 12} | [link](https://example.com/${i}) and \\| pipe |`);
  }
  lines.push('', 'Counted by the night shift.', '');
  return lines.join('\n');
}

/** Resolves after the first frame drawn from now has been painted (a task after its callback). */
function nextFrame(): Promise<void> {
  return new Promise((done) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => done();
      channel.port2.postMessage(null);
    }),
  );
}

let view: EditorView | null = null;

async function open(rows: number): Promise<{ chars: number; lines: number }> {
  view?.destroy();
  const doc = noteWithTable(rows);
  view = new EditorView({
    parent: document.getElementById('stage')!,
    state: EditorState.create({
      doc,
      selection: { anchor: doc.length },
      extensions: noteEditorExtensions({
        slots: createSlots(),
        showLineNumbers: false,
        lineSeparator: '\n',
        readOnly: false,
        remoteImagePreview: false,
        label: 'Table.md',
        onSaveNow: () => {},
        onUpdate: () => {},
      }),
    }),
  });
  ensureSyntaxTree(view.state, view.state.doc.length, 10_000);
  view.dispatch({});
  await nextFrame();
  return { chars: doc.length, lines: view.state.doc.lines };
}

/** Moves the caret into the table (grid) or to the note's end (rendered), timed. */
async function show(form: 'grid' | 'rendered'): Promise<Switch & { drawnRows: number }> {
  const v = view!;
  const anchor = form === 'grid' ? v.state.doc.toString().indexOf('| item 1 ') : v.state.doc.length;
  await nextFrame();
  const start = performance.now();
  v.dispatch({ selection: { anchor } });
  const dispatched = performance.now();
  await nextFrame();
  const end = performance.now();
  const drawnRows =
    form === 'grid'
      ? v.contentDOM.querySelectorAll('.cm-lp-table-editable tr').length
      : v.contentDOM.querySelectorAll('.cm-lp-table-widget tr').length;
  return { dispatchMs: dispatched - start, frameMs: end - start, drawnRows };
}

let serial = 0;

/**
 * The widget alone: its element built for the note's table and laid out inside the editor (so
 * its theme applies), timed to the end of that layout. The header is new each time, so the
 * rendered form is rendered afresh, never taken from the recent tables' HTML.
 */
function widgetAlone(form: 'grid' | 'rendered' | 'plain'): { ms: number; drawnRows: number } {
  const v = view!;
  const [table] = findTables(v.state);
  const lines = table.lines.map((line, i) => (i === 0 ? { ...line, content: `| Item ${++serial} | Count | Place | Note |` } : line));
  const host = document.createElement('div');
  host.style.width = `${v.contentDOM.clientWidth}px`;
  v.dom.append(host);
  const start = performance.now();
  if (form === 'plain') host.append(plainTable(lines.length - 1, 4));
  else {
    const widget = form === 'grid' ? new TableGridWidget(tableSource(lines), lines) : new RenderedTableWidget(tableSource(lines), { lines });
    host.append(widget.toDOM(v));
  }
  void host.offsetHeight;
  const ms = performance.now() - start;
  const drawnRows = host.querySelectorAll('tr').length;
  host.remove();
  return { ms, drawnRows };
}

/** The reference: a bare HTML table of as many short text cells, no Markdown, no fields. */
function plainTable(rows: number, cols: number): HTMLTableElement {
  const table = document.createElement('table');
  table.className = 'cm-lp-table-editable';
  for (let r = 0; r < rows; r++) {
    const row = table.insertRow();
    for (let c = 0; c < cols; c++) row.insertCell().textContent = `cell ${r} ${c}`;
  }
  return table;
}

function widgetAloneBatch(form: 'grid' | 'rendered' | 'plain', count: number): { ms: number; drawnRows: number }[] {
  return Array.from({ length: count }, () => widgetAlone(form));
}

declare global {
  interface Window {
    mirelTableBench: { ready: true; open: typeof open; show: typeof show; widgetAloneBatch: typeof widgetAloneBatch };
  }
}

window.mirelTableBench = { ready: true, open, show, widgetAloneBatch };

