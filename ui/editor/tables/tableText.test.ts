import { describe, expect, it } from 'vitest';
import {
  displayValues,
  escapeCell,
  parseTable,
  rebuildTable,
  splitCells,
  tableLines,
  tableMarkdown,
  type ParsedTable,
} from './tableText';

function parsed(text: string, prefixLengths: number[] = []): ParsedTable {
  const table = parseTable(tableLines(text, prefixLengths));
  if (!table) throw new Error(`not a table: ${text}`);
  return table;
}

/** The grid's values with `edits` ([row, column, value], row 0 being the header) applied. */
function edited(table: ParsedTable, ...edits: [number, number, string][]): string[][] {
  const values = displayValues(table);
  for (const [row, col, value] of edits) values[row][col] = value;
  return values;
}

describe('splitCells', () => {
  it.each([
    ['| a | b |', ['a', 'b']],
    ['a | b', ['a', 'b']],
    ['|a|b', ['a', 'b']],
    ['  | padded  |  cells |  ', ['padded', 'cells']],
    ['| 1 \\| x | 2 |', ['1 | x', '2']],
    ['| ends in an escaped pipe \\|', ['ends in an escaped pipe |']],
    ['| \\\\| b |', ['\\\\', 'b']],
    ['| keeps \\*other\\* escapes |', ['keeps \\*other\\* escapes']],
    ['| | |', ['', '']],
    ['||', ['']],
    ['x', ['x']],
    ['|', []],
    ['', []],
  ])('%j → %j', (row, cells) => {
    expect(splitCells(row)).toEqual(cells);
  });
});

describe('parseTable', () => {
  it('reads header, verbatim delimiter row, ragged body rows and the column count', () => {
    const table = parsed('| A | B |\n|:--|--:|\n| 1 | 2 |\n| short |\n| 4 | 5 | 6 |\n|\n| last | row |');
    expect(table.headers).toEqual(['A', 'B']);
    expect(table.delimiterRow).toBe('|:--|--:|');
    expect(table.rows).toEqual([['1', '2'], ['short'], ['4', '5', '6'], ['last', 'row']]);
    expect(table.rowLines).toEqual([2, 3, 4, 6]);
    expect(table.colCount).toBe(2);
    // Missing cells show empty, excess cells are not shown.
    expect(displayValues(table).slice(2, 4)).toEqual([
      ['short', ''],
      ['4', '5'],
    ]);
  });

  it.each([['one line only |'], ['|\n|---|'], ['']])('cannot parse %j', (text) => {
    expect(parseTable(tableLines(text))).toBeNull();
  });

  it('leaves container markup out of the cells and of the Markdown to render', () => {
    const lines = tableLines('| a | b |\n> |---|---|\n> | 1 | 2 |', [0, 2, 2]);
    expect(parseTable(lines)?.rows).toEqual([['1', '2']]);
    expect(tableMarkdown(lines)).toBe('| a | b |\n|---|---|\n| 1 | 2 |');
  });

  it('shows "<br>" as a line break', () => {
    expect(displayValues(parsed('| a |\n|---|\n| one<br>two<BR/>three |'))[1]).toEqual(['one\ntwo\nthree']);
  });
});

describe('rebuildTable', () => {
  const SOURCE = [
    '|Name|  Note  |',
    '|:---|---:|',
    '| pipe \\| kept |  spaced   as typed |',
    '|   untouched|row|',
    '| edit me | x |',
  ].join('\n');

  it('gives nothing when no value changed', () => {
    const table = parsed(SOURCE);
    expect(rebuildTable(table, displayValues(table))).toBeNull();
  });

  it.each([
    ['a body cell', [3, 0, 'edited'] as const, 4, '| edited | x |'],
    ['a header cell', [0, 1, 'Remark'] as const, 0, '| Name | Remark |'],
    ['a cell in a row with an escaped pipe', [1, 1, 'new'] as const, 2, '| pipe \\| kept | new |'],
    ['a cell given a pipe', [3, 1, 'a|b'] as const, 4, '| edit me | a\\|b |'],
    ['a cell given line breaks', [3, 1, 'one\ntwo\r\nthree'] as const, 4, '| edit me | one<br>two<br>three |'],
    ['a cell emptied', [3, 0, ''] as const, 4, '|  | x |'],
  ])('rewrites only the row of %s', (_, [row, col, value], line, written) => {
    const table = parsed(SOURCE);
    const expected = SOURCE.split('\n');
    expected[line] = written;
    expect(rebuildTable(table, edited(table, [row, col, value]))).toBe(expected.join('\n'));
  });

  it('keeps the cells past the column count of an edited row, and untouched long rows whole', () => {
    const table = parsed('| a | b |\n|---|---|\n| 1 | 2 | extra \\| one | two |\n|3|4|5|');
    expect(rebuildTable(table, edited(table, [1, 0, 'one']))).toBe(
      '| a | b |\n|---|---|\n| one | 2 | extra \\| one | two |\n|3|4|5|',
    );
  });

  it('pads every short row once anything in the table changed', () => {
    const table = parsed('| a | b | c |\n|---|---|---|\n|only|\n| 1 | 2 | 3 |\n| x | y |');
    expect(rebuildTable(table, edited(table, [2, 2, 'three']))).toBe(
      '| a | b | c |\n|---|---|---|\n| only |  |  |\n| 1 | 2 | three |\n| x | y |  |',
    );
  });

  it('keeps a cell\'s own "<br/>" and escapes when another cell of its row changes', () => {
    const table = parsed('| a | b |\n|---|---|\n| x<br/>y \\*z\\* | old |');
    expect(rebuildTable(table, edited(table, [1, 1, 'new']))).toBe('| a | b |\n|---|---|\n| x<br/>y \\*z\\* | new |');
  });

  it('keeps container markup, lines without cells and carriage returns', () => {
    const text = '| a | b |\r\n>  |---|---|\r\n> |\r\n> | 1 | 2 |\r\n> |  3 | 4 |\r';
    const table = parsed(text, [0, 3, 2, 2, 2]);
    expect(rebuildTable(table, edited(table, [1, 1, 'two']))).toBe(
      '| a | b |\r\n>  |---|---|\r\n> |\r\n> | 1 | two |\r\n> |  3 | 4 |\r',
    );
  });

  it('writes a pipe so that it reads back as the same single cell', () => {
    for (const value of ['a|b', 'a\\|b', 'a\\\\|b', '|', '\\']) {
      const table = parsed('| h |\n|---|\n| x |');
      const text = rebuildTable(table, edited(table, [1, 0, value]))!;
      const again = parsed(text);
      expect(again.rows[0]).toHaveLength(1);
      // A pipe right after an odd run of backslashes cannot be written as typed: it keeps
      // one backslash more, but stays in its cell.
      expect(again.rows[0][0]).toBe(value === 'a\\|b' ? 'a\\\\|b' : value);
    }
    expect(escapeCell('x|y\\|z')).toBe('x\\|y\\\\\\|z');
  });
});
