// Parts of the frame that the first screen does not show (the hidden command palette) are
// mounted once that screen has been painted: fetching and resolving them inside the first
// render held a slow phone's first paint back.
import { useEffect, useState } from 'react';

/** Runs `task` after the browser has painted the coming frame; returns a cancel. */
export function afterNextPaint(task: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  // A task queued from an animation frame callback runs after that frame's paint.
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(task, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    if (timer !== undefined) clearTimeout(timer);
  };
}

/** False during the first render and until the screen it drew has been painted, then true. */
export function useFirstPaintDone(): boolean {
  const [painted, setPainted] = useState(false);
  useEffect(() => afterNextPaint(() => setPainted(true)), []);
  return painted;
}
