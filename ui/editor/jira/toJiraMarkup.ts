// Markdown to Jira wiki markup, line by line: fenced code, quotes and tables are collected
// across lines, everything else is rewritten on its own line by a small inline rewriter.
// Constructs it does not know pass through as text; it never fails.

/** Set-aside pieces stand in the line as <mark><index><end>; restored last. */
const PLACEHOLDER_END = '\uE001';

function placeholderMark(line: string): string {
  // A private-use character the line does not hold, so a placeholder can never be mistaken.
  let code = 0xe000;
  while (line.includes(String.fromCharCode(code))) code = code === 0xe000 ? 0xe002 : code + 1;
  return String.fromCharCode(code);
}

const INLINE_CODE = /`([^`]+)`/g;
const IMAGE = /!\[(.*?)\]\((.*?)\)/g;
const LINK = /\[([^\]]+)\]\((.*?)\)/g;
const STRIKE = /~~(.+?)~~/g;
const BOLD_ITALIC = /\*\*\*(.+?)\*\*\*|___(.+?)___/g;
const BOLD = /\*\*(.+?)\*\*|__(.+?)__/g;
const STAR_ITALIC = /(?<!\*)\*(?!\*)(.+?)(?<!\*)\*(?!\*)/g;

const starItalic = (text: string) => text.replace(STAR_ITALIC, '_$1_');

const placeholders = new Map<string, RegExp>();

function placeholderPattern(mark: string): RegExp {
  let pattern = placeholders.get(mark);
  if (!pattern) placeholders.set(mark, (pattern = new RegExp(`${mark}(\\d+)${PLACEHOLDER_END}`, 'g')));
  return pattern;
}

/** Rewrites the inline Markdown of one line's text. */
export function convertInline(text: string): string {
  // Each step runs only where its mark occurs: most lines of prose have none.
  if (!/[`!\[~*_]/.test(text)) return text;
  const mark = placeholderMark(text);
  const parts: string[] = [];
  const setAside = (piece: string) => `${mark}${parts.push(piece) - 1}${PLACEHOLDER_END}`;

  let out = text;
  if (out.includes('`')) out = out.replace(INLINE_CODE, (_m, code: string) => setAside(`{{${code}}}`));
  if (out.includes('](')) {
    out = out.replace(IMAGE, (_m, _alt: string, address: string) => `!${address}!`);
    out = out.replace(LINK, (_m, label: string, address: string) => `[${label}|${address}]`);
  }
  if (out.includes('~~')) out = out.replace(STRIKE, '-$1-');
  // Italic inside a bold run is rewritten too: left as single stars it would end the bold.
  if (out.includes('***') || out.includes('___')) {
    out = out.replace(BOLD_ITALIC, (_m, a?: string, b?: string) => setAside(`*_${starItalic(a ?? b ?? '')}_*`));
  }
  if (out.includes('**') || out.includes('__')) {
    out = out.replace(BOLD, (_m, a?: string, b?: string) => setAside(`*${starItalic(a ?? b ?? '')}*`));
  }
  if (out.includes('*')) out = starItalic(out);

  if (parts.length === 0) return out;
  // A piece may hold earlier pieces (code inside bold): restore until none is left.
  const placeholder = placeholderPattern(mark);
  for (let round = 0; round <= parts.length && out.includes(mark); round++) {
    out = out.replace(placeholder, (_m, index: string) => parts[Number(index)]!);
  }
  return out;
}

const FENCE_OPEN = /^(`{3,}|~{3,})(.*)$/;
const QUOTE = /^> ?(.*)$/;
const DELIMITER_CELL = /^:?-+:?$/;
/** Three or more of "-", "*" and "_", mixed and spaced as they come (matched on a trimmed line). */
const RULE = /^(?:[-*_]\s*){3,}$/;
const HEADING = /^(#{1,6})\s+(.+?)(?:\s+#+)?\s*$/;
const TASK = /^(\s*)[-*+]\s+\[([xX~ ])\]\s+(.*)$/;
const BULLET = /^(\s*)[-*+]\s+(.*)$/;
const ORDERED = /^(\s*)\d+\.\s+(.*)$/;

/**
 * Nesting depth of a list line: two columns of indentation per level. A tab counts as one
 * level (two columns): the editor indents list items with tabs.
 */
function depthOf(indentation: string): number {
  let columns = 0;
  for (const ch of indentation) columns += ch === '\t' ? 2 : 1;
  return Math.floor(columns / 2) + 1;
}

const TASK_MARKS: Record<string, string> = { x: '(/)', X: '(/)', '~': '(!)', ' ': '(x)' };

interface Fence {
  char: string;
  length: number;
  language: string;
  lines: string[];
}

export function toJiraMarkup(markdown: string): string {
  if (markdown.trim() === '') return '';
  const out: string[] = [];
  let fence: Fence | null = null;
  let quote: string[] | null = null;
  /** Inside a table: whether its header row has been written. */
  let tableHeaderWritten = false;

  // Pushed one by one: a block of many thousand lines would overflow an argument list.
  const writeFence = (open: Fence) => {
    out.push(open.language ? `{code:${open.language}}` : '{code}');
    for (const line of open.lines) out.push(line);
    out.push('{code}');
  };
  const writeQuote = () => {
    if (quote === null) return;
    if (quote.length === 1) {
      out.push(`bq. ${convertInline(quote[0]!)}`);
    } else {
      out.push('{quote}');
      for (const line of quote) out.push(convertInline(line));
      out.push('{quote}');
    }
    quote = null;
  };

  // Split at line feeds by plain search; CR LF notes lose their carriage returns in one pass.
  const text = markdown.includes('\r') ? markdown.replace(/\r\n/g, '\n') : markdown;
  for (const line of text.split('\n')) {
    if (fence !== null) {
      const trimmed = line.trim();
      if (trimmed.length >= fence.length && [...trimmed].every((ch) => ch === fence!.char)) {
        writeFence(fence);
        fence = null;
      } else {
        fence.lines.push(line);
      }
      continue;
    }

    // Each construct is tried only where its first character stands.
    const lead = line[0];
    const opening = lead === '`' || lead === '~' ? FENCE_OPEN.exec(line) : null;
    if (opening) {
      writeQuote();
      tableHeaderWritten = false;
      fence = { char: opening[1]![0]!, length: opening[1]!.length, language: opening[2]!.trim(), lines: [] };
      continue;
    }

    const quoted = lead === '>' ? QUOTE.exec(line) : null;
    if (quoted) {
      tableHeaderWritten = false;
      (quote ??= []).push(quoted[1]!);
      continue;
    }
    writeQuote();

    const trimmed = line.trim();
    const first = trimmed[0];
    if (first === '|' && trimmed.length >= 2 && trimmed.endsWith('|')) {
      const cells = trimmed.slice(1, -1).split('|').map((cell) => cell.trim());
      if (cells.every((cell) => DELIMITER_CELL.test(cell))) continue;
      const converted = cells.map(convertInline);
      if (tableHeaderWritten) out.push(`|${converted.join('|')}|`);
      else out.push(`||${converted.join('||')}||`);
      tableHeaderWritten = true;
      continue;
    }
    tableHeaderWritten = false;

    if ((first === '-' || first === '*' || first === '_') && RULE.test(trimmed)) {
      out.push('----');
      continue;
    }
    const heading = lead === '#' ? HEADING.exec(line) : null;
    if (heading) {
      out.push(`h${heading[1]!.length}. ${convertInline(heading[2]!)}`);
      continue;
    }
    const bulleted = first === '-' || first === '*' || first === '+';
    const task = bulleted ? TASK.exec(line) : null;
    if (task) {
      out.push(`${'*'.repeat(depthOf(task[1]!))} ${TASK_MARKS[task[2]!]} ${convertInline(task[3]!)}`);
      continue;
    }
    const bullet = bulleted ? BULLET.exec(line) : null;
    if (bullet) {
      out.push(`${'*'.repeat(depthOf(bullet[1]!))} ${convertInline(bullet[2]!)}`);
      continue;
    }
    const ordered = first !== undefined && first >= '0' && first <= '9' ? ORDERED.exec(line) : null;
    if (ordered) {
      out.push(`${'#'.repeat(depthOf(ordered[1]!))} ${convertInline(ordered[2]!)}`);
      continue;
    }
    out.push(trimmed === '' ? '' : convertInline(line));
  }

  writeQuote();
  if (fence !== null && fence.lines.length > 0) writeFence(fence);
  return out.join('\n');
}
