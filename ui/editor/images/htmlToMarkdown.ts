// Rich text from the clipboard (HTML) turned into Mirel's Markdown.
import { gfm } from '@joplin/turndown-plugin-gfm';
import TurndownService from 'turndown';

const TASK_MARK = /^\s*\[[ x]\]\s*/i;

function isTaskItem(node: HTMLElement): boolean {
  if (node.nodeName !== 'LI') return false;
  if (node.getAttribute('data-type') === 'taskItem') return true;
  return ownCheckbox(node) !== null;
}

/** The item's own checkbox: one inside a nested list belongs to that list's item. */
function ownCheckbox(item: HTMLElement): HTMLInputElement | null {
  for (const input of item.querySelectorAll<HTMLInputElement>('input')) {
    if (input.getAttribute('type')?.toLowerCase() === 'checkbox' && input.closest('li') === item) return input;
  }
  return null;
}

function isChecked(item: HTMLElement): boolean {
  if (item.getAttribute('data-type') === 'taskItem') return item.getAttribute('data-checked') === 'true';
  return ownCheckbox(item)?.hasAttribute('checked') ?? false;
}

const oneLine = (markdown: string) => markdown.replace(/\n/g, ' ').trim();

/** A pipe inside a cell would start a new column: it is escaped unless it already is. */
const cellText = (markdown: string) => oneLine(markdown).replace(/(^|[^\\])\|/g, '$1\\|');

const rowLine = (cells: readonly string[]) => `| ${cells.join(' | ')} |`;
const delimiterLine = (count: number) => rowLine(Array.from({ length: count }, () => '---'));

function cellsOf(row: Element): Element[] {
  return Array.from(row.children).filter((child) => child.nodeName === 'TH' || child.nodeName === 'TD');
}

function isHeaderRow(row: Element): boolean {
  if (row.parentElement?.nodeName === 'THEAD') return true;
  const table = row.closest('table');
  if (!table || table.querySelector('thead')) return false;
  return table.querySelector('tr') === row;
}

function createConverter(): TurndownService {
  const service = new TurndownService({
    headingStyle: 'atx',
    hr: '---',
    bulletListMarker: '-',
    codeBlockStyle: 'fenced',
    emDelimiter: '*',
    strongDelimiter: '**',
    linkStyle: 'inlined',
  });
  service.use(gfm);
  // Copied text goes in as it was written: "*", "_" or "#" in it stay unescaped.
  service.escape = (text: string) => text;
  // Pages and office programs put their style sheets and scripts on the clipboard too; their
  // source is no part of the copied text.
  service.remove(['script', 'style', 'noscript', 'template', 'title', 'meta', 'link']);

  const convertCell = (cell: Element) => cellText(service.turndown(cell.innerHTML));

  // Rules added later take precedence over the plugin's.
  service.addRule('mirelTaskItem', {
    filter: (node) => isTaskItem(node),
    replacement: (content, node) => {
      const text = content.replace(TASK_MARK, '').replace(/^\s+/, '').trim();
      return `- [${isChecked(node) ? 'x' : ' '}] ${text}\n`;
    },
  });
  service.addRule('mirelTableCell', {
    filter: ['th', 'td'],
    replacement: (content) => cellText(content),
  });
  service.addRule('mirelTableRow', {
    filter: 'tr',
    replacement: (_content, node) => {
      const cells = cellsOf(node).map(convertCell);
      const line = rowLine(cells);
      return `\n${isHeaderRow(node) ? `${line}\n${delimiterLine(cells.length)}` : line}\n`;
    },
  });
  service.addRule('mirelTable', {
    filter: 'table',
    replacement: (_content, node) => {
      const rows = Array.from(node.querySelectorAll('tr')).map((row) => cellsOf(row).map(convertCell));
      if (rows.length === 0) return '';
      const [first, ...rest] = rows;
      return `\n\n${[rowLine(first), delimiterLine(first.length), ...rest.map(rowLine)].join('\n')}\n\n`;
    },
  });
  return service;
}

let converter: TurndownService | undefined;

/** `html` as Markdown: trimmed, at most one blank line in a row, ending in one line feed. */
export function htmlToMarkdown(html: string): string {
  converter ??= createConverter();
  const markdown = converter.turndown(html);
  return `${markdown.replace(/\n{3,}/g, '\n\n').trim()}\n`;
}
