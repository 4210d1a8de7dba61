import { ensureSyntaxTree } from '@codemirror/language';
import { EditorState, type ChangeSpec } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { markdownSyntax } from '../rich/markdownSyntax';
import { findTables, updateTables } from './tableBlocks';

function parsed(doc: string): EditorState {
  const state = EditorState.create({ doc, extensions: markdownSyntax() });
  ensureSyntaxTree(state, doc.length, 5000);
  // The parse above is taken into a state by its next transaction.
  return state.update({}).state;
}

const NOTE = [
  'Intro line',
  '',
  '| a | b |',
  '|---|---|',
  '| 1 | 2 |',
  '',
  '> | q | r |',
  '> |---|---|',
  '> | 3 | 4 |',
  '',
  '- item',
  '',
  '  | l | m |',
  '  |---|---|',
  '  | 5 | 6 |',
  '',
  'Outro',
].join('\n');

const at = (needle: string) => NOTE.indexOf(needle);

describe('updateTables', () => {
  it.each<[string, ChangeSpec]>([
    ['typing in a paragraph above the tables', { from: at('line'), insert: 'x' }],
    ['typing in a cell', { from: at('1 |'), insert: '0' }],
    ['typing in a quoted cell', { from: at('3 |'), insert: 'z' }],
    ['breaking a header', { from: at('a |'), insert: '|' }],
    ['deleting the rest of a delimiter row', { from: at('|---|---|') + 4, to: at('|---|---|') + 9 }],
    ['making a table out of a paragraph', { from: at('Outro') + 5, insert: ' |' }],
    ['opening a code fence above everything', { from: 0, insert: '```\n' }],
    ['joining two lines', { from: at('Intro line') + 10, to: at('Intro line') + 11 }],
    ['typing right after a table', { from: at('| 6 |') + 5, insert: 'x' }],
  ])('finds the same tables as a whole walk after %s', (_, change) => {
    const before = parsed(NOTE);
    const tr = before.update({ changes: change });
    const summary = (tables: ReturnType<typeof findTables>) => tables.map(({ lines, ...where }) => ({ ...where, lines }));
    expect(summary(updateTables(findTables(before), tr))).toEqual(summary(findTables(parsed(tr.state.doc.toString()))));
  });

  it('moves the tables an edit within a line did not touch, without taking them apart again', () => {
    const before = parsed(NOTE);
    const tables = findTables(before);
    const updated = updateTables(tables, before.update({ changes: { from: at('3 |'), insert: 'z' } }));
    expect(updated.map((table) => table.lines === tables[updated.indexOf(table)].lines)).toEqual([true, false, true]);
    expect(updated.map((table) => table.from - tables[updated.indexOf(table)].from)).toEqual([0, 0, 1]);
  });

  it('finds every table, in quotes and lists too, with their container marks apart', () => {
    const tables = findTables(parsed(NOTE));
    expect(tables.map((table) => table.lines.map((line) => line.prefix))).toEqual([
      ['', '', ''],
      ['> ', '> ', '> '],
      ['  ', '  ', '  '],
    ]);
    expect(tables.map((table) => NOTE.slice(table.blockFrom, table.blockTo) === table.source)).toEqual([true, true, true]);
  });
});
