// A pipe table's source taken apart into cells and put back together, touching only the rows
// whose cells changed. Pure functions over text: no editor, no DOM.

/**
 * One source line of a table: `prefix` is the container markup before the table on that line
 * (quote marks, list indentation), `content` the row itself up to the line end. Both are kept
 * byte for byte; a row that is rewritten gets a new `content` only.
 */
export interface TableLine {
  prefix: string;
  content: string;
}

export interface ParsedTable {
  lines: readonly TableLine[];
  headers: string[];
  /** The second line's content, verbatim. */
  delimiterRow: string;
  /** Body rows, each as many cells as its source line holds. */
  rows: string[][];
  /** Index in `lines` of each body row; lines without a cell are no row and stay as they are. */
  rowLines: number[];
  colCount: number;
}

/** Splits `text` at line feeds, the first `prefixLengths[i]` characters of line i being its prefix. */
export function tableLines(text: string, prefixLengths: readonly number[] = []): TableLine[] {
  return text.split('\n').map((line, i) => {
    const cut = Math.min(prefixLengths[i] ?? 0, line.length);
    return { prefix: line.slice(0, cut), content: line.slice(cut) };
  });
}

/** The table's text: its lines joined by line feeds. */
export function tableSource(lines: readonly TableLine[]): string {
  return lines.map((line) => line.prefix + line.content).join('\n');
}

/** The table without its container markup, as a Markdown renderer expects it. */
export function tableMarkdown(lines: readonly TableLine[]): string {
  return lines.map((line) => line.content).join('\n');
}

/**
 * The cells of one row. A backslash escapes the character after it, so only a "|" that is
 * not escaped separates cells; a leading "|" and a trailing unescaped "|" are dropped, cells
 * are trimmed and "\|" becomes "|". A line with nothing but a lone "|" has no cell.
 */
export function splitCells(content: string): string[] {
  const row = content.trim();
  const cells: string[] = [];
  let cell = '';
  // Where the cell after the last separator starts.
  let start = row.startsWith('|') ? 1 : 0;
  for (let i = start; i < row.length; i++) {
    const ch = row[i];
    if (ch === '\\' && i + 1 < row.length) {
      cell += row[i + 1] === '|' ? '|' : ch + row[i + 1];
      i += 1;
    } else if (ch === '|') {
      cells.push(cell.trim());
      cell = '';
      start = i + 1;
    } else {
      cell += ch;
    }
  }
  // Text after the last separator is a cell; a row ending in a separator has no more.
  if (start < row.length) cells.push(cell.trim());
  return cells;
}

/** Null when the source has fewer than two lines or its header has no cell. */
export function parseTable(lines: readonly TableLine[]): ParsedTable | null {
  if (lines.length < 2) return null;
  const headers = splitCells(withoutCarriageReturn(lines[0].content));
  if (headers.length === 0) return null;
  const rows: string[][] = [];
  const rowLines: number[] = [];
  for (let i = 2; i < lines.length; i++) {
    const cells = splitCells(withoutCarriageReturn(lines[i].content));
    if (cells.length === 0) continue;
    rows.push(cells);
    rowLines.push(i);
  }
  return { lines, headers, delimiterRow: lines[1].content, rows, rowLines, colCount: headers.length };
}

/** A cell as the grid shows it: "<br>" is a line break there. */
export function cellDisplay(cell: string): string {
  return cell.replace(/<br\s*\/?>/gi, '\n');
}

/** What the grid shows for every row (header first), each padded or cut to the column count. */
export function displayValues(table: ParsedTable): string[][] {
  return [table.headers, ...table.rows].map((cells) =>
    Array.from({ length: table.colCount }, (_, col) => cellDisplay(cells[col] ?? '')),
  );
}

// A line break would end the row, so it is written as the HTML break the renderer draws.
function cellFromDisplay(value: string): string {
  return value.replace(/\r\n|\r|\n/g, '<br>');
}

/**
 * A cell escaped for a row: every "|" gets a backslash. One already after an odd run of
 * backslashes gets one more, so the pipe stays escaped instead of the run swallowing it.
 */
export function escapeCell(cell: string): string {
  return cell.replace(/(\\*)\|/g, (_, run: string) => `${run}${run.length % 2 === 1 ? '\\' : ''}\\|`);
}

/** A row as "| a | b |". */
export function formatRow(cells: readonly string[]): string {
  return `| ${cells.map(escapeCell).join(' | ')} |`;
}

function withoutCarriageReturn(content: string): string {
  return content.endsWith('\r') ? content.slice(0, -1) : content;
}

/**
 * The table's text after the grid's `values` (header first, as `displayValues` gives them):
 * null when no value changed. A row whose values are as parsed keeps its line exactly; any
 * other row is written anew, its unchanged cells as they were, edited ones escaped, and the
 * cells beyond the column count after them. Rows shorter than the column count are written
 * padded with empty cells. The delimiter line, lines without cells, container markup and a
 * carriage return at a line's end stay as they were.
 */
export function rebuildTable(table: ParsedTable, values: readonly (readonly string[])[]): string | null {
  const before = displayValues(table);
  const changed = before.map((cells, row) => cells.some((cell, col) => (values[row]?.[col] ?? cell) !== cell));
  if (!changed.includes(true)) return null;
  const lineIndex = [0, ...table.rowLines];
  const lines = table.lines.map((line) => ({ ...line }));
  [table.headers, ...table.rows].forEach((cells, row) => {
    if (!changed[row] && cells.length >= table.colCount) return;
    const written = cells.slice();
    for (let col = 0; col < table.colCount; col++) {
      const value = values[row]?.[col] ?? before[row][col];
      if (value !== before[row][col]) written[col] = cellFromDisplay(value);
      else if (col >= cells.length) written[col] = '';
    }
    const line = lines[lineIndex[row]];
    line.content = formatRow(written) + (line.content.endsWith('\r') ? '\r' : '');
  });
  return tableSource(lines);
}
