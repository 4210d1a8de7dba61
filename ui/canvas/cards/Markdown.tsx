// Markdown drawn inside a card: sanitised HTML, links opened only by the shared click handler.
import { useMemo } from 'react';
import { handleRenderedLinkClick, renderMarkdownHtml } from '../../editor/render/markdownHtml';

export function Markdown({ text, className }: { text: string; className?: string }) {
  const html = useMemo(() => renderMarkdownHtml(text), [text]);
  return (
    <div
      className={`canvas-markdown ${className ?? ''}`}
      onClick={(event) => handleRenderedLinkClick(event.nativeEvent)}
      // eslint-disable-next-line react/no-danger -- sanitised by renderMarkdownHtml
      dangerouslySetInnerHTML={{ __html: html }}
    />
  );
}
