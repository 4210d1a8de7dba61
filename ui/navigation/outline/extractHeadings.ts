// The headings of a note's body, as the outline lists them. One pass over the lines: most
// lines are rejected on their first character, so a long note costs little more than a scan.

export interface Heading {
  /** 1 to 6: the number of "#". */
  level: number;
  /** The title without its inline marks. */
  text: string;
  /** 1-based line of the heading in the body. */
  lineNumber: number;
}

const HASH = 35; // #
const BACKTICK = 96; // `
const TILDE = 126; // ~

const ATX_HEADING = /^(#{1,6})\s+(.+)/;
const FENCE_RUN = /^(`{3,}|~{3,})/;

// In this order: an image's alt text before a link's text, three marks before two before one.
const INLINE_MARKS: ReadonlyArray<readonly [RegExp, string]> = [
  [/!\[(.*?)\]\(.*?\)/g, '$1'],
  [/\[(.*?)\]\(.*?\)/g, '$1'],
  [/\*\*\*(.+?)\*\*\*/g, '$1'],
  [/___(.+?)___/g, '$1'],
  [/\*\*(.+?)\*\*/g, '$1'],
  [/__(.+?)__/g, '$1'],
  [/~~(.+?)~~/g, '$1'],
  [/\*(.+?)\*/g, '$1'],
  [/_(.+?)_/g, '$1'],
  [/`(.+?)`/g, '$1'],
];

/** A heading's title as plain words: images by their alt text, links by their text, no emphasis or code marks. */
export function plainTitle(raw: string): string {
  let text = raw;
  for (const [pattern, replacement] of INLINE_MARKS) text = text.replace(pattern, replacement);
  return text.trim();
}

/**
 * The ATX headings of `body` in document order. Lines inside fenced code are skipped: a fence
 * closes only on a line holding nothing but a run of its own character at least as long as
 * the opening one. Setext headings, indented lines and "#" without a following space are not
 * headings.
 */
export function extractHeadings(body: string): Heading[] {
  const headings: Heading[] = [];
  if (body.trim() === '') return headings;
  let fence: { char: number; length: number } | null = null;
  let lineNumber = 0;
  for (let start = 0; start <= body.length; ) {
    const feed = body.indexOf('\n', start);
    const end = feed === -1 ? body.length : feed;
    lineNumber += 1;
    const first = body.charCodeAt(start);
    if (first === HASH || first === BACKTICK || first === TILDE) {
      // Lines of a CRLF note end in a carriage return; it belongs to no title.
      const line = body.slice(start, body.charCodeAt(end - 1) === 13 ? end - 1 : end);
      if (first !== HASH) {
        const run = FENCE_RUN.exec(line)?.[1];
        if (run !== undefined) {
          if (fence === null) fence = { char: first, length: run.length };
          else if (first === fence.char && run.length >= fence.length && line.trim() === run) fence = null;
        }
      } else if (fence === null) {
        const match = ATX_HEADING.exec(line);
        if (match) {
          const text = plainTitle(match[2]);
          if (text !== '') headings.push({ level: match[1].length, text, lineNumber });
        }
      }
    }
    if (feed === -1) break;
    start = feed + 1;
  }
  return headings;
}

/**
 * The index of the heading the caret stands under: the last one at or above `line`; -1 with
 * no headings, no line, or the caret above the first heading.
 */
export function activeHeadingIndex(headings: readonly Heading[], line: number | null): number {
  if (line === null || headings.length === 0) return -1;
  let low = 0;
  let high = headings.length - 1;
  let found = -1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (headings[middle].lineNumber <= line) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return found;
}

function sameHeading(a: Heading, b: Heading): boolean {
  return a.level === b.level && a.lineNumber === b.lineNumber && a.text === b.text;
}

/**
 * `next` with every heading that `previous` holds unchanged at the same place taken from
 * `previous`, and `previous` itself when nothing changed: what the list draws again is only
 * what changed.
 */
export function shareUnchanged(previous: readonly Heading[], next: Heading[]): Heading[] {
  let changed = previous.length !== next.length;
  const shared = next.map((heading, i) => {
    const before = previous[i];
    if (before !== undefined && sameHeading(before, heading)) return before;
    changed = true;
    return heading;
  });
  return changed ? shared : (previous as Heading[]);
}
