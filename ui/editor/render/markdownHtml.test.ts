// @vitest-environment jsdom
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { handleRenderedLinkClick, renderMarkdownHtml, sanitizeSvg } from './markdownHtml';

const SVG = 'http://www.w3.org/2000/svg';
const XLINK = 'http://www.w3.org/1999/xlink';
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';

// Addresses that run code or carry a document of their own, however they are spelled.
const RUNNING_ADDRESS = /^(javascript|vbscript|data|livescript):/i;
const FORBIDDEN_ELEMENTS = 'script, style, form, iframe, object, embed, frame, frameset, meta, base, link, noscript, template';

function addressOf(value: string): string {
  // Browsers ignore ASCII whitespace and control characters inside a scheme.
  return value.replace(/[\u0000-\u0020]/g, '');
}

/** What in `html`, parsed as a browser parses it, could run code, style the page or fetch. */
function hazards(html: string): string[] {
  const body = new DOMParser().parseFromString(`<!doctype html><body>${html}`, 'text/html').body;
  const found: string[] = [];
  for (const element of body.querySelectorAll(FORBIDDEN_ELEMENTS)) found.push(`<${element.localName}>`);
  for (const element of body.querySelectorAll('*')) {
    const isSvg = element.namespaceURI === SVG;
    for (const attribute of element.attributes) {
      const name = attribute.name.toLowerCase();
      const address = addressOf(attribute.value);
      const tag = `<${element.localName} ${name}="${attribute.value.slice(0, 40)}">`;
      if (name.startsWith('on') || name === 'style' || name === 'formaction' || name === 'action') found.push(tag);
      else if (RUNNING_ADDRESS.test(address) && !(name === 'src' && /^data:image\//i.test(address))) found.push(tag);
      // Fetched as soon as shown: only pictures from addresses the content policy admits.
      else if (['src', 'srcset', 'poster', 'background'].includes(name) && !/^(https:|data:image\/)/i.test(address)) found.push(tag);
      else if (isSvg && element.localName !== 'a' && /(^|:)href$/.test(name) && !/^(#|https:|data:image\/)/i.test(address)) {
        found.push(tag);
      }
    }
  }
  return found;
}

describe('renderMarkdownHtml with hostile input', () => {
  it.each([
    ['a script element', '<script>window.__pwned = 1</script>after', ['after']],
    ['a script split by a nested script', '<scr<script>ipt>window.__pwned = 1</script>ok', ['ok']],
    ['an event attribute on an image', '<img src="https://x.test/a.png" onerror="window.__pwned=1">', ['src="https://x.test/a.png"']],
    ['event attributes on harmless elements', '<details open ontoggle="window.__pwned=1"><summary onclick="x()">s</summary></details>', ['<summary>s</summary>']],
    ['a javascript: link', '[click](javascript:alert(1))', ['>click</a>']],
    ['a mixed-case scheme', '[click](JaVaScRiPt:alert(1))', ['click']],
    ['a scheme written with entities', '<a href="&#106;avascript&#58;alert(1)">x</a>', ['x</a>']],
    ['a scheme broken by a tab entity', '<a href="jav&#x09;ascript:alert(1)">x</a>', ['x</a>']],
    ['a scheme behind leading control characters', '<a href="&#x01; javascript:alert(1)">x</a>', ['x</a>']],
    ['a vbscript: link', '<a href="vbscript:msgbox(1)">x</a>', ['x</a>']],
    ['a data: link', '[x](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)', ['x</a>']],
    ['a javascript: image', '![pic](javascript:alert(1))', ['alt="pic"']],
    ['a data: image that is a document', '<img src="data:text/html,<script>alert(1)</script>">', ['<img']],
    ['an image from an unsecured address', '![pic](http://x.test/a.png)', ['alt="pic"']],
    ['a picture candidate list and a table background', '<img srcset="http://x.test/a.png 1x"><table background="http://x.test/b.png"><tr><td>c</td></tr></table>', ['<td>c</td>']],
    ['media that would fetch', '<video poster="http://x.test/p.png" src="https://x.test/v.mp4"><source src="https://x.test/v.mp4"><track src="https://x.test/t.vtt"></video><audio src="https://x.test/a.mp3"></audio><input type="image" src="https://x.test/i.png">', ['<video']],
    ['SVG with a script, onload and a javascript: link', '<svg onload="alert(1)"><script>alert(2)</script><a xlink:href="javascript:alert(3)"><text>t</text></a></svg>', ['<text>t</text>']],
    ['SVG pictures and references from outside', '<svg><image href="http://x.test/a.png"/><filter><feImage href="https://x.test/f.svg#x"/></filter><linearGradient href="https://x.test/g.svg#g"/></svg>', ['<svg']],
    ['a style element and a style attribute', 'text\n\n<style>body { display: none }</style><p style="color: red">styled</p>', ['<p>styled</p>']],
    ['a style element inside a paragraph', 'a <style>p { color: red }</style> b', ['a  b']],
    ['a form with its controls', '<form action="https://x.test/steal"><input name="q"><button formaction="javascript:alert(1)">go</button></form>', ['<input name="q">', 'go</button>']],
    ['frames, objects and embeds', '<iframe src="https://x.test"></iframe><object data="x.swf"></object><embed src="x.swf">text', ['text']],
    ['page-level elements', '<meta http-equiv="refresh" content="0;url=javascript:alert(1)"><base href="https://x.test/"><link rel="stylesheet" href="https://x.test/x.css">end', ['end']],
    ['markup re-parsed through MathML', '<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>', []],
    ['a closing tag inside an attribute of noscript', '<noscript><p title="</noscript><img src=x onerror=alert(1)>">', []],
    ['an unterminated attribute', '<img """><script>alert(1)</script>">', []],
    ['unclosed and misnested elements', '<div><p><b>bold<i>both</b>italic', ['bold', 'italic']],
    [
      'hostile cells of a table',
      '| a | b |\n|---|---|\n| <img src=x onerror=alert(1)> | [x](javascript:alert(1)) |\n| <script>alert(1)</script> | <a href="https://ok.test/">ok</a> |',
      ['<table>', 'href="https://ok.test/"'],
    ],
  ])('%s', (_case, input, kept) => {
    const html = renderMarkdownHtml(input);
    expect(hazards(html)).toEqual([]);
    for (const piece of kept) expect(html).toContain(piece);
  });

  it('keeps what notes are made of', () => {
    const html = renderMarkdownHtml(
      `# Title\n\n**bold** [web](https://a.test/) [mail](mailto:a@b.test) [call](tel:+1234) [here](#part)\n\n![embedded](${PNG}) ![remote](https://a.test/p.png)\n\n| x | y |\n|:-|-:|\n| \`code\` | ~~gone~~ |\n\nline one\nline two`,
    );
    expect(hazards(html)).toEqual([]);
    const body = new DOMParser().parseFromString(html, 'text/html').body;
    expect([...body.querySelectorAll('a')].map((a) => a.getAttribute('href'))).toEqual([
      'https://a.test/',
      'mailto:a@b.test',
      'tel:+1234',
      '#part',
    ]);
    expect([...body.querySelectorAll('img')].map((img) => img.getAttribute('src'))).toEqual([PNG, 'https://a.test/p.png']);
    expect(body.querySelector('h1')?.textContent).toBe('Title');
    expect(body.querySelector('td code')?.textContent).toBe('code');
    expect(body.querySelector('td del')?.textContent).toBe('gone');
    // A single line break stays a line break in the text, not a <br>.
    expect(body.querySelector('br')).toBeNull();
  });

  it.each([[''], ['   '], ['\n\t\n']])('gives empty text for blank input %j', (input) => {
    expect(renderMarkdownHtml(input)).toBe('');
  });
});

describe('the sanitiser', () => {
  it('is not changed by the hooks Mermaid installs on the shared one', async () => {
    const link = '[x](https://x.test "t")<a href="https://x.test" target="evil">y</a>';
    const before = renderMarkdownHtml(link);
    const { default: mermaid } = await import('mermaid');
    await mermaid.parse('graph TD; A["<a href=\'https://x.test\' target=\'_blank\'>l</a>"]-->B');
    const after = renderMarkdownHtml(link);
    expect(after).toBe(before);
    expect(after).not.toContain('target');
  });
});

describe('sanitizeSvg', () => {
  const diagram = (inside: string) => `<svg xmlns="${SVG}" xmlns:xlink="${XLINK}" viewBox="0 0 10 10">${inside}</svg>`;

  it('keeps HTML labels inside foreignObject', () => {
    const svg = sanitizeSvg(
      diagram('<style>.node { fill: #fff }</style><g class="node"><foreignObject width="9" height="9"><div xmlns="http://www.w3.org/1999/xhtml"><span class="nodeLabel">Start <b>here</b></span></div></foreignObject></g>'),
    );
    const doc = new DOMParser().parseFromString(svg, 'text/html');
    const label = doc.querySelector('foreignObject span.nodeLabel');
    expect(label?.textContent).toBe('Start here');
    expect(label?.querySelector('b')).not.toBeNull();
    expect(doc.querySelector('svg style')?.textContent).toContain('.node');
  });

  it.each([
    ['a script', '<script>window.__pwned = 1</script><rect width="1" height="1"/>'],
    ['an event attribute', '<rect width="1" height="1" onclick="alert(1)"/><animate onbegin="alert(1)"/>'],
    ['a javascript: link', '<a href="javascript:alert(1)"><text>t</text></a><a xlink:href="javascript:alert(1)"><text>u</text></a>'],
    ['a script inside a label', '<foreignObject><div xmlns="http://www.w3.org/1999/xhtml"><img src="x" onerror="alert(1)"><script>alert(2)</script></div></foreignObject>'],
    ['pictures from outside', '<image href="http://x.test/a.png"/><filter><feImage xlink:href="https://x.test/f.svg"/></filter>'],
    ['a reference to another document', '<use href="https://x.test/s.svg#a"/><textPath href="https://x.test/p.svg#p">t</textPath>'],
  ])('removes %s', (_case, inside) => {
    const svg = sanitizeSvg(diagram(inside));
    expect(hazards(svg)).toEqual([]);
    expect(svg).toContain('<svg');
  });

  it('keeps pictures the page may show and references inside the drawing', () => {
    const svg = sanitizeSvg(diagram(`<defs><marker id="m"/></defs><image href="https://x.test/a.png"/><image href="${PNG}"/><textPath href="#m">t</textPath>`));
    const doc = new DOMParser().parseFromString(svg, 'text/html');
    expect([...doc.querySelectorAll('image')].map((image) => image.getAttribute('href'))).toEqual(['https://x.test/a.png', PNG]);
    expect(doc.querySelector('textPath')?.getAttribute('href')).toBe('#m');
  });
});

describe('clicks inside rendered HTML', () => {
  let open: ReturnType<typeof vi.fn>;
  let toastError: ReturnType<typeof vi.spyOn>;

  beforeEach(() => {
    open = vi.fn(() => null);
    vi.stubGlobal('open', open);
    toastError = vi.spyOn(toast, 'error');
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    document.body.innerHTML = renderMarkdownHtml(
      '[here](#part) [web](https://a.test/page) [files](ftp://a.test/f) [**bold link**](http://a.test/) plain words',
    );
    document.body.addEventListener('click', handleRenderedLinkClick);
    document.body.addEventListener('auxclick', handleRenderedLinkClick);
  });

  afterEach(() => {
    document.body.removeEventListener('click', handleRenderedLinkClick);
    document.body.removeEventListener('auxclick', handleRenderedLinkClick);
    document.body.innerHTML = '';
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  function click(target: Element): MouseEvent {
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    return event;
  }

  const link = (text: string) => [...document.querySelectorAll('a')].find((a) => a.textContent === text)!;

  it.each([
    ['an in-page anchor does nothing more', 'here', null, false],
    ['a web address opens outside', 'web', 'https://a.test/page', false],
    ['an FTP address is refused with the toast', 'files', null, true],
  ])('%s', async (_case, text, opened, refused) => {
    const event = click(link(text));
    expect(event.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(open.mock.calls.length + toastError.mock.calls.length).toBe(text === 'here' ? 0 : 1), { timeout: 5000 });
    expect(open.mock.calls.map((call) => call[0])).toEqual(opened === null ? [] : [opened]);
    expect(toastError.mock.calls).toEqual(refused ? [['Could not open that link in your browser.']] : []);
  });

  it('follows a click on an element inside a link', async () => {
    const event = click(document.querySelector('a strong')!);
    expect(event.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(open).toHaveBeenCalledWith('http://a.test/', '_blank', 'noopener,noreferrer'), { timeout: 5000 });
  });

  it('leaves clicks outside links alone', async () => {
    const event = click(document.querySelector('p')!);
    expect(event.defaultPrevented).toBe(false);
    await Promise.resolve();
    expect(open).not.toHaveBeenCalled();
    expect(toastError).not.toHaveBeenCalled();
  });

  // Diagram boxes are linked the way Mermaid links them: an SVG `a` with `xlink:href`.
  it.each([
    ['a drawn web link opens outside', `xlink:href="https://a.test/drawn"`, 'https://a.test/drawn', false],
    ['a drawn plain href opens outside', `href="https://a.test/plain"`, 'https://a.test/plain', false],
    ['a drawn FTP link is refused with the toast', `xlink:href="ftp://a.test/f"`, null, true],
    ['a drawn in-page reference does nothing more', `xlink:href="#box"`, null, false],
  ])('%s', async (_case, address, opened, refused) => {
    document.body.innerHTML = sanitizeSvg(
      `<svg xmlns="${SVG}" xmlns:xlink="${XLINK}"><a ${address}><g><rect width="9" height="9"></rect><text>Box</text></g></a></svg>`,
    );
    const event = click(document.querySelector('svg text')!);
    expect(event.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(open.mock.calls.length + toastError.mock.calls.length).toBe(opened || refused ? 1 : 0), { timeout: 5000 });
    expect(open.mock.calls.map((call) => call[0])).toEqual(opened === null ? [] : [opened]);
    expect(toastError.mock.calls).toEqual(refused ? [['Could not open that link in your browser.']] : []);
  });

  // A middle click would open the link in a new tab, past the scheme check.
  it.each([
    ['a middle click on a web link opens it outside', 'web', 1, 'https://a.test/page', false],
    ['a middle click on an FTP link is refused with the toast', 'files', 1, null, true],
    ['a middle click on an in-page anchor does nothing', 'here', 1, null, false],
  ])('%s', async (_case, text, button, opened, refused) => {
    const event = new MouseEvent('auxclick', { bubbles: true, cancelable: true, button });
    link(text).dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(open.mock.calls.length + toastError.mock.calls.length).toBe(opened || refused ? 1 : 0), { timeout: 5000 });
    expect(open.mock.calls.map((call) => call[0])).toEqual(opened === null ? [] : [opened]);
    expect(toastError.mock.calls).toEqual(refused ? [['Could not open that link in your browser.']] : []);
  });

  it('leaves the right button to the context menu', async () => {
    const event = new MouseEvent('auxclick', { bubbles: true, cancelable: true, button: 2 });
    link('web').dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
    await Promise.resolve();
    expect(open).not.toHaveBeenCalled();
  });

  it('leaves a drawn anchor without an address alone', () => {
    document.body.innerHTML = sanitizeSvg(`<svg xmlns="${SVG}"><a><text>Box</text></a></svg>`);
    expect(click(document.querySelector('svg text')!).defaultPrevented).toBe(false);
  });
});
