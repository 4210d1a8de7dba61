// Markdown and diagram drawings turned into HTML and SVG that are safe to put on the page,
// and the clicks on links inside them. Everything generated passes through DOMPurify here.
import DOMPurify, { type Config } from 'dompurify';
import { Marked } from 'marked';
import { openExternalUrl } from '../../shell/openExternalUrl';

// A private instance: GitHub-flavoured, no <br> for single line breaks, synchronous.
const markdownParser = new Marked({ gfm: true, breaks: false, async: false });

// The sanitiser's default allow-lists (no script, no event attributes, no javascript: or
// data: links) with styles and forms taken out as well.
const HTML_SETTINGS: Config = {
  FORBID_TAGS: ['style', 'form'],
  FORBID_ATTR: ['style'],
};

// Diagrams are SVG with HTML labels inside foreignObject elements.
const SVG_SETTINGS: Config = {
  USE_PROFILES: { svg: true, svgFilters: true, html: true },
  ADD_TAGS: ['foreignObject'],
  HTML_INTEGRATION_POINTS: { foreignobject: true },
};

/** `markdown` as sanitised HTML; empty text for a blank input. */
export function renderMarkdownHtml(markdown: string): string {
  if (markdown.trim() === '') return '';
  const html = markdownParser.parse(markdown, { async: false });
  return DOMPurify.sanitize(html, { ...HTML_SETTINGS, RETURN_TRUSTED_TYPE: false });
}

/** A diagram's SVG with everything that could run or reach out removed. */
export function sanitizeSvg(svg: string): string {
  return DOMPurify.sanitize(svg, { ...SVG_SETTINGS, RETURN_TRUSTED_TYPE: false });
}

/**
 * A click inside rendered HTML: a link never navigates the page; an in-page anchor does
 * nothing more, any other address goes to the system's browser (which refuses schemes other
 * than the web, mail and phone). Clicks outside links are left alone.
 */
export function handleRenderedLinkClick(event: MouseEvent): void {
  const target = event.target;
  if (!(target instanceof Element)) return;
  const link = target.closest('a[href]');
  if (link === null) return;
  event.preventDefault();
  const href = link.getAttribute('href') ?? '';
  if (href.startsWith('#')) return;
  void openExternalUrl(href);
}
