// Markdown drawn inside a card: sanitised HTML, links opened only by the shared click handler.
import { memo } from 'react';
import { handleRenderedLinkClick, renderMarkdownHtml } from '../../editor/render/markdownHtml';

/**
 * Rendered HTML by text. Cards come and go as the plane is panned and zoomed past the reading
 * threshold; remounting one must not parse and sanitise its text again. Bounded, oldest first out.
 */
const renderedByText = new Map<string, string>();
const RENDERED_KEPT = 2000;

export function cardHtml(text: string): string {
  const known = renderedByText.get(text);
  if (known !== undefined) return known;
  const html = renderMarkdownHtml(text);
  if (renderedByText.size >= RENDERED_KEPT) renderedByText.delete(renderedByText.keys().next().value as string);
  renderedByText.set(text, html);
  return html;
}

export const Markdown = memo(function Markdown({ text, className }: { text: string; className?: string }) {
  return (
    <div
      className={`canvas-markdown ${className ?? ''}`}
      onClick={(event) => handleRenderedLinkClick(event.nativeEvent)}
      onAuxClick={(event) => handleRenderedLinkClick(event.nativeEvent)}
      // eslint-disable-next-line react/no-danger -- sanitised by renderMarkdownHtml
      dangerouslySetInnerHTML={{ __html: cardHtml(text) }}
    />
  );
});
