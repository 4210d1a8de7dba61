// Where the pipe tables of a document are, found in its Markdown syntax tree.
import { syntaxTree } from '@codemirror/language';
import type { ChangeSet, EditorState, Transaction } from '@codemirror/state';
import type { SyntaxNode } from '@lezer/common';
import { tableLines, tableSource, type TableLine } from './tableText';

export interface TableBlock {
  /** The table node's own extent. */
  from: number;
  to: number;
  /** From the start of its first line to the end of its last: what a widget replaces. */
  blockFrom: number;
  blockTo: number;
  lines: readonly TableLine[];
  /** Every line of the block, container markup included: a table is redrawn when it changes. */
  source: string;
}

// Blocks whose children may hold a table; nothing else is looked into.
const CONTAINERS = new Set(['Document', 'Blockquote', 'BulletList', 'OrderedList', 'ListItem']);
const ROWS = new Set(['TableHeader', 'TableDelimiter', 'TableRow']);

/** Every table of the parsed part of the document, in order. */
export function findTables(state: EditorState): TableBlock[] {
  const tables: TableBlock[] = [];
  // A cursor walks the blocks without making a node object for each.
  const cursor = syntaxTree(state).cursor();
  const visit = (): void => {
    if (!cursor.firstChild()) return;
    do {
      const { name } = cursor.type;
      if (name === 'Table') tables.push(tableBlock(state, cursor.node));
      else if (CONTAINERS.has(name)) visit();
    } while (cursor.nextSibling());
    cursor.parent();
  };
  visit();
  return tables;
}

// Text that can change how far a block reaches (line breaks, code fences, HTML blocks and
// comments): an edit holding it may add or remove tables away from where it was made.
const REACHES_FAR = /[\n`~<>]/;

/**
 * The tables after `tr`, from those before it: an edit within lines finds tables again only
 * on the lines it touched and moves the others along, so typing costs the same however long
 * the note is. Anything else walks the whole document.
 */
export function updateTables(previous: readonly TableBlock[], tr: Transaction): TableBlock[] {
  const { state, changes } = tr;
  if (!tr.docChanged || reachesFar(tr)) return findTables(state);
  const kept: TableBlock[] = [];
  for (const table of previous) {
    if (touchedBy(changes, table)) continue;
    const moved = mapTable(table, changes);
    // A table the edit did not touch must still be one.
    if (!isTableAt(state, moved)) return findTables(state);
    kept.push(moved);
  }
  const found: TableBlock[] = [];
  const { doc } = state;
  changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
    const from = doc.lineAt(fromB).from;
    const to = doc.lineAt(toB).to;
    syntaxTree(state).iterate({
      from,
      to,
      enter: (node) => {
        if (node.name === 'Table') {
          if (!found.some((table) => table.from === node.from)) found.push(tableBlock(state, node.node));
          return false;
        }
        return CONTAINERS.has(node.name);
      },
    });
  });
  return [...kept, ...found.filter((table) => !kept.some((other) => other.from === table.from))].sort(
    (a, b) => a.from - b.from,
  );
}

function reachesFar(tr: Transaction): boolean {
  let far = false;
  tr.changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    far ||= REACHES_FAR.test(tr.startState.sliceDoc(fromA, toA)) || REACHES_FAR.test(inserted.toString());
  });
  return far;
}

function touchedBy(changes: ChangeSet, table: TableBlock): boolean {
  return changes.touchesRange(table.blockFrom, table.blockTo) !== false;
}

function mapTable(table: TableBlock, changes: ChangeSet): TableBlock {
  const by = changes.mapPos(table.from) - table.from;
  return { ...table, from: table.from + by, to: table.to + by, blockFrom: table.blockFrom + by, blockTo: table.blockTo + by };
}

function isTableAt(state: EditorState, table: TableBlock): boolean {
  for (let node: SyntaxNode | null = syntaxTree(state).resolveInner(table.from, 1); node; node = node.parent) {
    if (node.name === 'Table') return node.from === table.from && node.to === table.to;
  }
  return false;
}

/** The table whose lines hold `pos`, if any. */
export function tableAt(state: EditorState, pos: number): TableBlock | null {
  return findTables(state).find((table) => table.blockFrom <= pos && pos <= table.blockTo) ?? null;
}

/** Whether the main caret's line is one of the table's. */
export function touchesCaretLine(state: EditorState, table: TableBlock): boolean {
  const line = state.doc.lineAt(state.selection.main.head);
  return line.from <= table.blockTo && line.to >= table.blockFrom;
}

function tableBlock(state: EditorState, node: SyntaxNode): TableBlock {
  const { doc } = state;
  const first = doc.lineAt(node.from);
  const last = doc.lineAt(node.to);
  // Each row starts where its line's container markup ends.
  const rowStarts = new Map<number, number>([[first.number, node.from]]);
  for (let row = node.firstChild; row; row = row.nextSibling) {
    if (ROWS.has(row.name)) {
      const line = doc.lineAt(row.from);
      if (!rowStarts.has(line.number)) rowStarts.set(line.number, row.from);
    }
  }
  const prefixLengths: number[] = [];
  for (let n = first.number; n <= last.number; n++) {
    const line = doc.line(n);
    prefixLengths.push((rowStarts.get(n) ?? line.from) - line.from);
  }
  const lines = tableLines(doc.sliceString(first.from, last.to, '\n'), prefixLengths);
  return { from: node.from, to: node.to, blockFrom: first.from, blockTo: last.to, lines, source: tableSource(lines) };
}
