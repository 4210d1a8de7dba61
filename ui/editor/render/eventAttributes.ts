// Event-handler attributes taken out of markup before any browser parser sees it. A parser
// that meets `onerror="…"` asks the page's content policy about it even in an inert document,
// and the refusal is reported as a policy violation although nothing would ever have run.
// The sanitiser stays the guard: this pass only keeps the parser from being asked.

const WHITESPACE = /[\t\n\f\r ]/;
const ASCII_LETTER = /[A-Za-z]/;

// The new name of an attribute starting with "on": no element knows it, so the sanitiser
// drops it like any unknown attribute.
const RENAMED_PREFIX = 'x-';

// Elements whose content the HTML parser takes as text up to their end tag. Inside SVG or
// MathML the same names hold markup; their content is walked both ways (see below).
const RAW_TEXT_ELEMENTS = new Set([
  'iframe', 'noembed', 'noframes', 'noscript', 'plaintext', 'script', 'style', 'textarea', 'title', 'xmp',
]);

/**
 * `markup` with every attribute whose name starts with "on" (in any case) renamed so that it
 * is no event handler. Tags, attribute values and comments are walked the way the HTML
 * tokenizer walks them, so the same characters in text, values and comments stay as they are.
 * Where the parser's reading depends on context (the content of a raw-text element), both
 * readings are walked and anything that could be an event attribute in either is renamed.
 */
export function withoutEventAttributes(markup: string): string {
  const length = markup.length;
  const lower = markup.toLowerCase();
  const renames: number[] = [];

  const isSpace = (i: number) => i < length && WHITESPACE.test(markup[i]);

  // The attributes of a tag from `from` to its closing ">"; returns the index after it.
  const walkAttributes = (from: number, end: number, rename: boolean): number => {
    let i = from;
    while (i < end) {
      const c = markup[i];
      if (WHITESPACE.test(c) || c === '/') {
        i += 1;
        continue;
      }
      if (c === '>') return i + 1;
      // An attribute name: its first character may be "=", then anything up to a separator.
      const nameStart = i;
      i += 1;
      while (i < end && !WHITESPACE.test(markup[i]) && !'/>='.includes(markup[i])) i += 1;
      if (rename && lower.startsWith('on', nameStart)) renames.push(nameStart);
      while (i < end && isSpace(i)) i += 1;
      if (markup[i] !== '=') continue;
      i += 1;
      while (i < end && isSpace(i)) i += 1;
      const quote = markup[i];
      if (quote === '"' || quote === "'") {
        const close = markup.indexOf(quote, i + 1);
        i = close === -1 || close >= end ? end : close + 1;
      } else {
        while (i < end && !isSpace(i) && markup[i] !== '>') i += 1;
      }
    }
    return end;
  };

  const tagNameEnd = (from: number, end: number): number => {
    let i = from;
    while (i < end && !isSpace(i) && markup[i] !== '/' && markup[i] !== '>') i += 1;
    return i;
  };

  const closingBracket = (from: number, end: number): number => {
    const close = markup.indexOf('>', from);
    return close === -1 || close >= end ? end : close + 1;
  };

  // A comment from just after "<!--"; returns the index after its end.
  const commentEnd = (from: number, end: number): number => {
    if (markup.startsWith('>', from)) return from + 1;
    if (markup.startsWith('->', from)) return from + 2;
    const dashes = markup.indexOf('--', from);
    for (let i = dashes; i !== -1 && i < end; i = markup.indexOf('--', i + 1)) {
      if (markup.startsWith('-->', i)) return i + 3;
      if (markup.startsWith('--!>', i)) return i + 4;
    }
    return end;
  };

  // Walks `from` to `end`. `nested` walks content of a raw-text element read as markup; its
  // own raw-text elements are not split again, which keeps the walk linear.
  const walk = (from: number, end: number, nested: boolean): void => {
    let at = from;
    while (at < end) {
      const open = markup.indexOf('<', at);
      if (open === -1 || open >= end) return;
      const next = markup[open + 1] ?? '';
      if (ASCII_LETTER.test(next)) {
        const nameEnd = tagNameEnd(open + 2, end);
        at = walkAttributes(nameEnd, end, true);
        const name = lower.slice(open + 1, nameEnd);
        if (!nested && RAW_TEXT_ELEMENTS.has(name)) {
          // Read as text, the content ends at the first end tag of that name: walk what
          // follows from there. Read as markup (inside SVG), walk the content itself too.
          const close = lower.indexOf(`</${name}`, at);
          const contentEnd = close === -1 ? length : close;
          walk(at, contentEnd, true);
          at = contentEnd;
        }
      } else if (next === '/') {
        const first = open + 2;
        // An end tag's attributes are read and thrown away; they never make handlers.
        at = ASCII_LETTER.test(markup[first] ?? '')
          ? walkAttributes(tagNameEnd(first + 1, end), end, false)
          : closingBracket(first, end);
      } else if (next === '!') {
        at = markup.startsWith('--', open + 2) ? commentEnd(open + 4, end) : closingBracket(open + 2, end);
      } else if (next === '?') {
        at = closingBracket(open + 2, end);
      } else {
        at = open + 1;
      }
    }
  };

  walk(0, length, false);
  let out = '';
  let copied = 0;
  for (const position of renames) {
    out += markup.slice(copied, position) + RENAMED_PREFIX;
    copied = position;
  }
  return out + markup.slice(copied);
}
