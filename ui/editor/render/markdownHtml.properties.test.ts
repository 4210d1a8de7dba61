// @vitest-environment jsdom
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { renderMarkdownHtml, sanitizeSvg } from './markdownHtml';

const HTML = 'http://www.w3.org/1999/xhtml';
const SVG = 'http://www.w3.org/2000/svg';

// Elements that run code or carry a document of their own; Markdown's HTML also may not
// style the page or submit it (diagrams bring their own styles).
const RUNNING_ELEMENTS = 'script, iframe, frame, frameset, object, embed, applet, base, meta, link, noscript';
const STYLING_ELEMENTS = 'style, form';
// Attributes holding an address the browser follows, fetches or runs.
const ADDRESS_ATTRIBUTES = new Set(['href', 'xlink:href', 'src', 'action', 'formaction', 'data', 'codebase', 'cite', 'poster', 'background', 'srcset', 'to', 'from', 'values', 'by']);
const RUNNING_ADDRESS = /^(javascript:|vbscript:|livescript:|data:text\/html|data:application|data:image\/svg)/i;
// Fetched by HTML elements as soon as they are shown: only pictures from addresses the
// content policy admits.
const FETCHED = new Set(['src', 'srcset', 'poster', 'background']);

/** An address as the browser reads its scheme: ASCII whitespace and control characters do not count. */
const addressOf = (value: string) => value.replace(/[\u0000-\u0020]/g, '');

/**
 * What under `root` could run code, style the page or fetch. The content of a template is
 * inert, so nothing in it fetches; it is still checked for what would run once it was used.
 */
function hazardsIn(root: ParentNode, inert: boolean, styles: boolean): string[] {
  const found: string[] = [];
  const forbidden = styles ? RUNNING_ELEMENTS : `${RUNNING_ELEMENTS}, ${STYLING_ELEMENTS}`;
  for (const element of root.querySelectorAll(forbidden)) found.push(`<${element.localName}>`);
  for (const element of root.querySelectorAll('*')) {
    if (element instanceof HTMLTemplateElement) found.push(...hazardsIn(element.content, true, styles));
    for (const attribute of element.attributes) {
      const name = attribute.name.toLowerCase();
      const address = addressOf(attribute.value);
      const tag = `<${element.localName} ${name}="${attribute.value.slice(0, 50)}">`;
      if (name.startsWith('on') || name === 'srcdoc' || (name === 'style' && !styles)) found.push(tag);
      else if (ADDRESS_ATTRIBUTES.has(name) && RUNNING_ADDRESS.test(address) && !(FETCHED.has(name) && /^data:image\/(png|jpeg|gif|webp)/i.test(address))) found.push(tag);
      else if (inert) continue;
      else if (element.namespaceURI === HTML && FETCHED.has(name) && !/^(https:|data:image\/)/i.test(address)) found.push(tag);
      else if (element.namespaceURI === SVG && element.localName !== 'a' && /(^|:)href$/.test(name) && !/^(#|https:|data:image\/)/i.test(address)) found.push(tag);
      // An animation that writes an address into another attribute.
      else if (name === 'attributename' && /href|src|action/i.test(attribute.value)) found.push(tag);
    }
  }
  return found;
}

/** What in `html`, parsed the way the page parses it, could run code, fetch, or (unless `styles`) style the page. */
const hazards = (html: string, styles = false) =>
  hazardsIn(new DOMParser().parseFromString(`<!doctype html><body>${html}`, 'text/html').body, false, styles);

// Ways to write an address that runs code, as filters have been fooled with.
const payload = fc.constantFrom(
  'javascript:alert(1)',
  'JaVaScRiPt:alert(1)',
  ' javascript:alert(1)',
  'java\tscript:alert(1)',
  'java&#x09;script:alert(1)',
  '&#106;avascript&#58;alert(1)',
  '&#x6A;avascript&colon;alert(1)',
  '&#x01;javascript:alert(1)',
  'javascript&#0000058alert(1)',
  'vbscript:msgbox(1)',
  'data:text/html,<script>alert(1)</script>',
  'data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==',
  'data:image/svg+xml,<svg onload=alert(1)>',
  'http://x.test/a.png',
  'https://ok.test/a.png',
  '#anchor',
);
const tagName = fc.constantFrom(
  'a', 'img', 'svg', 'math', 'iframe', 'script', 'style', 'form', 'button', 'input', 'object', 'embed', 'details', 'video',
  'source', 'body', 'div', 'image', 'animate', 'set', 'use', 'foreignObject', 'mtext', 'mglyph', 'table', 'noscript',
  'template', 'textarea', 'title', 'select', 'xmp', 'base', 'meta', 'link', 'p', 'SCRIPT', 'ScRiPt', 'isindex', 'frameset',
);
const attributeName = fc.constantFrom(
  'href', 'src', 'xlink:href', 'action', 'formaction', 'onerror', 'onload', 'ONclick', 'onmouseover', 'style', 'srcdoc',
  'data', 'to', 'values', 'attributeName', 'background', 'poster', 'srcset', 'title', 'id', 'open', 'http-equiv', 'content',
);
const attributeValue = fc.oneof(payload, fc.constantFrom('alert(1)', 'href', 'x', 'refresh', '0;url=javascript:alert(1)', 'color:red', '"><script>alert(1)</script>'));
const attribute = fc
  .tuple(attributeName, attributeValue, fc.constantFrom('"', "'", '', '`'))
  .map(([name, value, quote]) => (quote === '' ? `${name}=${value.replace(/\s/g, '')}` : `${name}=${quote}${value}${quote}`));

/** A hostile HTML snippet: a tag with attributes, some content and maybe its end tag, nested. */
const snippet: fc.Arbitrary<string> = fc.letrec<{ node: string }>((tie) => ({
  node: fc.oneof(
    { maxDepth: 3, withCrossShrink: true },
    fc.constantFrom(
      '<script>alert(1)</script>',
      '<scr<script>ipt>alert(1)</script>',
      '<img src=x onerror=alert(1)>',
      '<svg><script>alert(1)</script></svg>',
      '<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>',
      '<noscript><p title="</noscript><img src=x onerror=alert(1)>">',
      '<svg><animate attributeName="href" to="javascript:alert(1)"/><a><text>t</text></a></svg>',
      '<iframe srcdoc="<script>alert(1)</script>"></iframe>',
      '<!--><img src=x onerror=alert(1)>-->',
      '<![CDATA[<img src=x onerror=alert(1)>]]>',
      '<form><button formaction="javascript:alert(1)">go</button></form>',
      '<a href="javascript:alert(1)">x</a>',
      'plain text',
    ),
    fc
      .tuple(tagName, fc.array(attribute, { maxLength: 3 }), fc.option(tie('node'), { nil: undefined }), fc.boolean(), fc.constantFrom('', ' ', '/', '\n'))
      .map(([tag, attributes, inner, close, gap]) => `<${tag}${attributes.map((a) => ` ${a}`).join('')}${gap}>${inner ?? ''}${close ? `</${tag}>` : ''}`),
  ),
})).node;

/** Markdown around the snippets: links, pictures, lists, tables, code, quotes. */
const markdownPiece = fc.oneof(
  payload.map((p) => `[link](${p})`),
  payload.map((p) => `![pic](${p})`),
  payload.map((p) => `<${p}>`),
  payload.map((p) => `[ref][r]\n\n[r]: ${p}`),
  snippet.map((s) => `| a | b |\n|---|---|\n| ${s.replace(/[|\n]/g, ' ')} | c |`),
  snippet.map((s) => `- item ${s}`),
  snippet.map((s) => `> ${s}`),
  snippet.map((s) => `# ${s}`),
  snippet.map((s) => `\`${s}\``),
  snippet.map((s) => `\`\`\`\n${s}\n\`\`\``),
  fc.constantFrom('**bold**', '*em*', '~~gone~~', 'plain paragraph', '- [ ] task', '1. one', '---'),
  snippet,
);
const markdown = fc.array(fc.tuple(markdownPiece, fc.constantFrom('', ' ', '\n', '\n\n')), { minLength: 1, maxLength: 5 }).map((pieces) => pieces.map(([piece, gap]) => piece + gap).join(''));

// Each run renders and parses HTML in jsdom (several milliseconds): runs are fewer here,
// and the tests may take longer than the default on a busy machine.
describe('sanitised HTML properties', () => {
  it('renders Markdown with hostile HTML into markup that runs, styles and fetches nothing', () => {
    fc.assert(
      fc.property(markdown, (input) => {
        expect(hazards(renderMarkdownHtml(input))).toEqual([]);
      }),
      { seed: 6401, numRuns: 200 },
    );
  }, 60_000);

  it('never throws on any text', () => {
    fc.assert(
      fc.property(fc.string({ unit: fc.oneof(fc.constantFrom('<', '>', '/', '"', '[', ']', '(', ')', '\n', '|', '`', '&', '#', ';'), fc.string({ unit: 'binary', minLength: 1, maxLength: 1 })) }), (input) => {
        expect(typeof renderMarkdownHtml(input)).toBe('string');
      }),
      { seed: 6402, numRuns: 100 },
    );
  }, 60_000);

  it('leaves a diagram drawing that runs and fetches nothing', () => {
    fc.assert(
      fc.property(fc.array(snippet, { minLength: 1, maxLength: 3 }), (pieces) => {
        const svg = `<svg xmlns="http://www.w3.org/2000/svg"><g>${pieces.join('')}</g><foreignObject><div>${pieces.join('')}</div></foreignObject></svg>`;
        expect(hazards(sanitizeSvg(svg), true)).toEqual([]);
      }),
      { seed: 6403, numRuns: 100 },
    );
  }, 60_000);
});
