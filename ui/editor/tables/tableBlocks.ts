// Where the pipe tables of a document are, found in its Markdown syntax tree.
import { syntaxTree } from '@codemirror/language';
import type { EditorState } from '@codemirror/state';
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
  const visit = (node: SyntaxNode): void => {
    for (let child = node.firstChild; child; child = child.nextSibling) {
      if (child.name === 'Table') tables.push(tableBlock(state, child));
      else if (CONTAINERS.has(child.name)) visit(child);
    }
  };
  visit(syntaxTree(state).topNode);
  return tables;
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
