// A closed dialog that has never been opened is not rendered at all. The dialog primitive's
// presence tracking sets state from a layout effect when it mounts closed, which makes React
// render again synchronously before the first paint and run every pending effect of the start
// with it; a phone's first paint waited on that. Once opened, the dialog stays mounted, so its
// closing animation still plays.
import { useState } from 'react';

/** Whether a dialog whose `open` is given should be rendered: from its first opening on. */
export function useOpenedOnce(open: boolean): boolean {
  const [opened, setOpened] = useState(open);
  // Derived from the previous render's state; React re-renders at once without committing.
  if (open && !opened) setOpened(true);
  return opened || open;
}
