// A note's front matter is kept out of the editor: the view holds the body only, and the
// block is put back in front of it whenever the whole text is needed.

export interface SplitNote {
  /** The block from the opening "---" to the closing "---" and the line feed after it; "" when none. */
  frontMatter: string;
  body: string;
}

const OPENING = '---\n';
const CLOSING = '\n---';

/**
 * Line feeds only: a note with CR LF line ends has no front matter here, so its text is
 * never cut at a place that would not survive the round trip byte for byte.
 */
export function splitFrontMatter(text: string): SplitNote {
  if (!text.startsWith(OPENING)) return { frontMatter: '', body: text };
  // The opening line's own line feed may start the closing line: "---\n---\n" is an empty block.
  const closing = text.indexOf(CLOSING, OPENING.length - 1);
  if (closing < 0) return { frontMatter: '', body: text };
  let end = closing + CLOSING.length;
  if (text[end] === '\n') end += 1;
  return { frontMatter: text.slice(0, end), body: text.slice(end) };
}

export function joinFrontMatter(frontMatter: string, body: string): string {
  return frontMatter + body;
}
