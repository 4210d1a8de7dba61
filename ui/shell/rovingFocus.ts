// Focus bookkeeping shared by the windowed widgets that keep one Tab stop and move the focus
// with the arrow keys (the file tree, the to-do list).
import type { FocusEvent } from 'react';

/**
 * Blur of a roving-focus widget. When the focus leaves for something outside, the widget
 * leaves keyboard mode and no longer holds the focus. When the focused item itself was taken
 * out of the page (deleted, folded away, windowed out) nothing else takes the focus: the
 * widget still counts as holding it, so it can hand it to the item now in that place.
 */
export function rovingFocusBlur(
  event: FocusEvent<HTMLElement>,
  focusInside: { current: boolean },
  setKeyboardMode: (on: boolean) => void,
): void {
  const next = event.relatedTarget;
  if (next instanceof Node && event.currentTarget.contains(next)) return;
  setKeyboardMode(false);
  focusInside.current = false;
  if (next !== null) return;
  const item = event.target;
  setTimeout(() => {
    const active = document.activeElement;
    if (!item.isConnected && (active === null || active === document.body)) focusInside.current = true;
  }, 0);
}
