// Below this zoom a card's text is too small to read: cards draw a plain outline of it instead
// of rendered Markdown, which keeps a zoomed-out canvas of a thousand cards quick to pan and drag.
import { useViewportStore } from '@xyflow/react';

export const DETAIL_ZOOM = 0.4;

/** True while the plane is zoomed out past reading; changes only when the threshold is crossed. */
export function useFarAway(): boolean {
  return useViewportStore((state) => state.transform[2] < DETAIL_ZOOM);
}

/** The first line of a card's text, for the zoomed-out outline. */
export function firstLine(text: string): string {
  // Line by line from the start: a card may hold a long text, and only its beginning is needed.
  let start = 0;
  while (start <= text.length) {
    const end = text.indexOf('\n', start);
    const line = text.slice(start, end === -1 ? text.length : end);
    if (line.trim() !== '') return line.replace(/^[#>*\-\s]+/, '').slice(0, 80);
    if (end === -1) break;
    start = end + 1;
  }
  return '';
}

/** Fewest pixels of card a character takes: small type, tightly set, with room to spare. */
const PIXELS_PER_CHARACTER = 5 * 10;
const LEAST_SHOWN = 2000;

/**
 * The beginning of a text card's text that can show in a card of `width` × `height`: a text
 * card clips what does not fit, and laying out megabytes nobody can see would freeze the page.
 * Cut at a line's end where one is near, so no Markdown construct is split mid-line.
 */
export function shownPart(text: string, width = 0, height = 0): string {
  const limit = Math.max(LEAST_SHOWN, Math.ceil((width * height) / PIXELS_PER_CHARACTER));
  if (text.length <= limit) return text;
  const lineEnd = text.indexOf('\n', limit);
  if (lineEnd !== -1 && lineEnd <= 2 * limit) return text.slice(0, lineEnd);
  // One long paragraph: cut between words, which can only change how its hidden end looks.
  const wordEnd = text.indexOf(' ', limit);
  return wordEnd === -1 ? text : text.slice(0, wordEnd);
}

/**
 * The longest beginning of `line` that is at most `room` wide by `widthOf`, ending in "…" when
 * cut. The zoomed-out outline is fitted here rather than clipped by its card: a clip per card
 * gives the browser a thousand clip regions to sort into layers on every frame of a pan.
 */
export function fitOutline(line: string, room: number, widthOf: (text: string) => number): string {
  if (widthOf(line) <= room) return line;
  // Longest prefix whose text plus the ellipsis fits, by bisection over code points.
  const points = Array.from(line);
  let fits = 0;
  let tooLong = points.length;
  while (tooLong - fits > 1) {
    const middle = (fits + tooLong) >> 1;
    if (widthOf(`${points.slice(0, middle).join('').trimEnd()}…`) <= room) fits = middle;
    else tooLong = middle;
  }
  return fits === 0 ? '' : `${points.slice(0, fits).join('').trimEnd()}…`;
}

let measuring: CanvasRenderingContext2D | null | undefined;

/** How wide `text` is set in the outline's type (600 weight, 13 px, the interface's face). */
export function outlineTextWidth(text: string): number {
  if (measuring === undefined) {
    measuring = document.createElement('canvas').getContext('2d');
    const face = getComputedStyle(document.documentElement).getPropertyValue('--font-sans').trim() || 'sans-serif';
    if (measuring) measuring.font = `600 13px ${face}`;
  }
  // Without a 2D context, a generous guess per character keeps the text inside its card.
  return measuring ? measuring.measureText(text).width : text.length * 9;
}
