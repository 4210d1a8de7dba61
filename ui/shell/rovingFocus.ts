// Focus bookkeeping shared by the windowed widgets that keep one Tab stop and move the focus
// with the arrow keys (the file tree, the to-do list).
import type { FocusEvent } from 'react';

/**
 * Blur of a roving-focus widget. When the focus leaves for something outside, `left` runs.
 * When the focused item itself was taken out of the page (deleted, folded away, windowed
 * out) nothing else takes the focus: `kept` runs, so the widget can hand it to the item now
 * in that place.
 */
export function rovingFocusBlur(event: FocusEvent<HTMLElement>, left: () => void, kept: () => void): void {
  const next = event.relatedTarget;
  if (next instanceof Node && event.currentTarget.contains(next)) return;
  left();
  if (next !== null) return;
  const item = event.target;
  setTimeout(() => {
    const active = document.activeElement;
    if (!item.isConnected && (active === null || active === document.body)) kept();
  }, 0);
}
