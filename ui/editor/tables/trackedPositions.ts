// Document positions kept up to date through the edits that follow, for work that runs after
// the current event and must find its place again.
import { MapMode } from '@codemirror/state';
import { ViewPlugin, type EditorView, type ViewUpdate } from '@codemirror/view';

export interface TrackedPosition {
  /** Where the position is now; null once the text around it was deleted. */
  readonly pos: number | null;
  release(): void;
}

class PositionTracker {
  readonly held = new Set<{ pos: number | null }>();

  update(update: ViewUpdate): void {
    if (!update.docChanged) return;
    for (const held of this.held) {
      // Text inserted right at the position goes before it: it marks a block's start.
      if (held.pos !== null) held.pos = update.changes.mapPos(held.pos, 1, MapMode.TrackDel);
    }
  }
}

export const positionTracker = ViewPlugin.fromClass(PositionTracker);

/** `pos` in `view`, followed through later edits until released. */
export function trackPosition(view: EditorView, pos: number): TrackedPosition {
  const tracker = view.plugin(positionTracker);
  const held = { pos: pos as number | null };
  tracker?.held.add(held);
  return {
    get pos() {
      return held.pos;
    },
    release: () => tracker?.held.delete(held),
  };
}
