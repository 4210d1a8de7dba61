// A table away from the caret: its Markdown drawn as a read-only HTML table.
import { WidgetType } from '@codemirror/view';
import { handleRenderedLinkClick, renderMarkdownHtml } from '../render/markdownHtml';
import type { TableBlock } from './tableBlocks';
import { tableMarkdown } from './tableText';
import { TABLE_RENDER_ERROR_TEXT } from './tableTexts';

// A rendered row is about one line of text high.
const ROW_HEIGHT_PX = 28;

// The HTML of recently drawn tables: a table comes back as it was when the caret leaves it
// or scrolls into view again, and rendering and sanitising a large one is the slow part.
const CACHE_SIZE = 32;
const renderedHtml = new Map<string, string>();

function tableHtml(markdown: string): string {
  let html = renderedHtml.get(markdown);
  if (html === undefined) {
    html = renderMarkdownHtml(markdown);
    if (renderedHtml.size >= CACHE_SIZE) renderedHtml.delete(renderedHtml.keys().next().value!);
  } else {
    renderedHtml.delete(markdown);
  }
  renderedHtml.set(markdown, html);
  return html;
}

export class RenderedTableWidget extends WidgetType {
  private readonly markdown: string;
  private readonly lineCount: number;

  constructor(private readonly source: string, table: Pick<TableBlock, 'lines'>) {
    super();
    this.markdown = tableMarkdown(table.lines);
    this.lineCount = table.lines.length;
  }

  override eq(other: RenderedTableWidget): boolean {
    return other.source === this.source;
  }

  override get estimatedHeight(): number {
    return this.lineCount * ROW_HEIGHT_PX;
  }

  toDOM(): HTMLElement {
    const box = document.createElement('div');
    box.className = 'cm-lp-table-widget';
    try {
      box.innerHTML = tableHtml(this.markdown);
    } catch (error) {
      console.error('[CM6] table render failed', error);
      const message = document.createElement('span');
      message.className = 'cm-lp-table-error';
      message.textContent = TABLE_RENDER_ERROR_TEXT;
      box.replaceChildren(message);
    }
    box.addEventListener('click', handleRenderedLinkClick);
    box.addEventListener('auxclick', handleRenderedLinkClick);
    return box;
  }

  // A press on a link is the link's: the caret stays put so the table is still there for
  // the click. Anywhere else the editor places the caret, which brings up the grid.
  override ignoreEvent(event: Event): boolean {
    if (event.type !== 'mousedown' && event.type !== 'click') return false;
    return event.target instanceof Element && event.target.closest('a[href]') !== null;
  }
}
