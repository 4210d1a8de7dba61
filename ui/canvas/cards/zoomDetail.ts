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
