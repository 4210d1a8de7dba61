// Markdown and diagram drawings turned into HTML and SVG that are safe to put on the page,
// and the clicks on links inside them. Everything generated passes through DOMPurify here.
import createDOMPurify, { type Config, type DOMPurify } from 'dompurify';
import { Marked } from 'marked';
import { openExternalUrl } from '../../shell/openExternalUrl';
import { withoutEventAttributes } from './eventAttributes';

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

const SVG_NAMESPACE = 'http://www.w3.org/2000/svg';
const XLINK_NAMESPACE = 'http://www.w3.org/1999/xlink';

// Pictures the page's content policy lets in: secure web addresses and embedded images.
const LOADABLE_PICTURE = /^(https:|data:image\/)/i;

// Attributes a browser fetches from as soon as the element is shown. Only pictures may
// fetch, and only from addresses the policy lets in; media, track and form sources and
// the legacy `background` attribute never may, nor may any candidate list (`srcset`).
const HTML_PICTURE_SOURCES: ReadonlyMap<string, string> = new Map([
  ['img', 'src'],
  ['video', 'poster'],
]);
const FETCHING_HTML_ATTRIBUTES = ['src', 'srcset', 'poster', 'background'];
const SVG_PICTURES: ReadonlySet<string> = new Set(['image', 'feimage']);

function removeUnlessLoadablePicture(element: Element, attribute: Attr): void {
  if (!LOADABLE_PICTURE.test(attribute.value.trim())) element.removeAttributeNode(attribute);
}

/**
 * Takes out every address the page would fetch from on its own that its content policy
 * refuses (so the policy never has to step in) or that leaves for something other than a
 * picture. Links are left: they are followed only when clicked, through
 * `handleRenderedLinkClick`.
 */
function dropFetchingAddresses(root: Element): void {
  for (const element of root.querySelectorAll('*')) {
    const name = element.localName.toLowerCase();
    if (element.namespaceURI === SVG_NAMESPACE) {
      // Outside links, an SVG reference may only point inside the drawing or at a picture.
      if (name === 'a') continue;
      for (const attribute of [...element.attributes]) {
        const isReference =
          attribute.localName === 'href' && (attribute.namespaceURI === null || attribute.namespaceURI === XLINK_NAMESPACE);
        if (!isReference || attribute.value.trim().startsWith('#')) continue;
        if (SVG_PICTURES.has(name)) removeUnlessLoadablePicture(element, attribute);
        else element.removeAttributeNode(attribute);
      }
      continue;
    }
    const pictureSource = HTML_PICTURE_SOURCES.get(name);
    for (const attributeName of FETCHING_HTML_ATTRIBUTES) {
      const attribute = element.getAttributeNode(attributeName);
      if (attribute === null) continue;
      if (attributeName === pictureSource) removeUnlessLoadablePicture(element, attribute);
      else element.removeAttributeNode(attribute);
    }
  }
}

// A sanitiser of our own: libraries on the page (Mermaid does) install hooks on the shared
// default instance, which would change what passes here.
let purifier: DOMPurify | null = null;
const ownPurifier = (): DOMPurify => (purifier ??= createDOMPurify(window));

// Sanitised into an inert document, so nothing is fetched before the addresses are checked;
// event attributes are renamed first, so the parser never asks the content policy about them.
function sanitize(markup: string, settings: Config): string {
  const body = ownPurifier().sanitize(withoutEventAttributes(markup), { ...settings, RETURN_DOM: true, RETURN_DOM_FRAGMENT: false });
  if (body === null) return '';
  dropFetchingAddresses(body);
  return body.innerHTML;
}

/** `markdown` as sanitised HTML; empty text for a blank input. */
export function renderMarkdownHtml(markdown: string): string {
  if (markdown.trim() === '') return '';
  return sanitize(markdownParser.parse(markdown, { async: false }), HTML_SETTINGS);
}

/** A diagram's SVG with everything that could run or reach out removed. */
export function sanitizeSvg(svg: string): string {
  return sanitize(svg, SVG_SETTINGS);
}

/**
 * A click (or a middle click, listened to as "auxclick") inside rendered HTML or a drawn
 * diagram: a link never navigates the page nor opens a tab; an in-page anchor does nothing
 * more, any other address goes to the system's browser (which refuses schemes other than the
 * web, mail and phone). Clicks outside links are left alone.
 */
export function handleRenderedLinkClick(event: MouseEvent): void {
  // Of the other buttons only the middle one follows a link (into a new tab).
  if (event.type === 'auxclick' && event.button !== 1) return;
  const target = event.target;
  if (!(target instanceof Element)) return;
  const href = linkAddress(target);
  if (href === null) return;
  event.preventDefault();
  if (href.startsWith('#')) return;
  void openExternalUrl(href);
}

/** The address of the link around `target`: its `href`, or in a drawing its `xlink:href`. */
function linkAddress(target: Element): string | null {
  for (let link = target.closest('a'); link !== null; link = link.parentElement?.closest('a') ?? null) {
    const href = link.getAttribute('href') ?? (link.namespaceURI === SVG_NAMESPACE ? link.getAttributeNS(XLINK_NAMESPACE, 'href') : null);
    if (href !== null) return href;
  }
  return null;
}
