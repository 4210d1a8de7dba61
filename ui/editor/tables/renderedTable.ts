// A table away from the caret: its Markdown drawn as a read-only HTML table.
import { WidgetType } from '@codemirror/view';
import { handleRenderedLinkClick, renderMarkdownHtml } from '../render/markdownHtml';
import type { TableBlock } from './tableBlocks';
import { tableMarkdown } from './tableText';
import { TABLE_RENDER_ERROR_TEXT } from './tableTexts';

// A rendered row is about one line of text high.
const ROW_HEIGHT_PX = 28;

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
      box.innerHTML = renderMarkdownHtml(this.markdown);
    } catch (error) {
      console.error('[CM6] table render failed', error);
      const message = document.createElement('span');
      message.className = 'cm-lp-table-error';
      message.textContent = TABLE_RENDER_ERROR_TEXT;
      box.replaceChildren(message);
    }
    box.addEventListener('click', handleRenderedLinkClick);
    return box;
  }

  // A press on a link is the link's: the caret stays put so the table is still there for
  // the click. Anywhere else the editor places the caret, which brings up the grid.
  override ignoreEvent(event: Event): boolean {
    if (event.type !== 'mousedown' && event.type !== 'click') return false;
    return event.target instanceof Element && event.target.closest('a[href]') !== null;
  }
}
