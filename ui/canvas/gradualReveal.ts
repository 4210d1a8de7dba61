// A large canvas is drawn a slice of cards per frame once it opens: making a thousand cards and
// their arrows in one go holds the page still for a second or more. Cards not drawn yet are
// handed to the graph library hidden, so the view fitted on opening still takes in the whole
// canvas; arrows wait until both their ends are drawn. The session's graph is never changed.
import { useEffect, useMemo, useRef, useState } from 'react';

/** Canvases up to this many cards are drawn whole at once; larger ones this many at first. */
export const FIRST_SLICE = 40;
/** How long one slice may hold the page's thread, making and measuring its cards, in ms. */
const SLICE_BUDGET_MS = 35;
const LEAST_SLICE = 50;
const MOST_SLICE = 400;
/** One frame of the display, which passes between slices even when they cost nothing. */
const FRAME_MS = 1000 / 60;
const MOST_FRAMES_WAITED = 30;

type Hideable = { id: string; hidden?: boolean };
type Linking = { source: string; target: string; hidden?: boolean };

const hiddenCopies = new WeakMap<object, object>();

/** `card` hidden, the same copy for the same card, so the library sees no change between slices. */
function hiddenCopy<T extends Hideable>(item: T): T {
  if (item.hidden === true) return item;
  let copy = hiddenCopies.get(item) as T | undefined;
  if (copy === undefined) {
    copy = { ...item, hidden: true };
    hiddenCopies.set(item, copy);
  }
  return copy;
}

/**
 * The cards and arrows to draw while the first `shown` cards are: the rest hidden, and only
 * the arrows with both ends drawn. All of them, unchanged, once every card is.
 */
export function revealFirst<N extends Hideable, E extends Linking>(nodes: N[], edges: E[], shown: number): { nodes: N[]; edges: E[] } {
  if (shown >= nodes.length) return { nodes, edges };
  const drawn = new Set<string>();
  const shownNodes = nodes.map((node, index) => {
    if (index >= shown) return hiddenCopy(node);
    drawn.add(node.id);
    return node;
  });
  const shownEdges = edges.filter((edge) => drawn.has(edge.source) && drawn.has(edge.target));
  return { nodes: shownNodes, edges: shownEdges };
}

/** The next slice's size, from how long the last one kept the frame that drew it. */
export function nextSliceSize(lastSlice: number, frameGapMs: number): number {
  const perCard = Math.max(0, frameGapMs - FRAME_MS) / Math.max(1, lastSlice);
  const fitting = perCard === 0 ? MOST_SLICE : Math.floor(SLICE_BUDGET_MS / perCard);
  // Grows at most twofold: one quick frame may have been luck.
  return Math.max(LEAST_SLICE, Math.min(MOST_SLICE, 2 * lastSlice, fitting));
}

/**
 * `nodes` and `edges` as the graph library should draw them now: a large canvas slice by slice,
 * one slice a frame, from the first frame `ready` holds (once the view is placed, so the first
 * cards are not drawn at a zoom about to change); everything from then on, cards added too.
 */
export function useGradualReveal<N extends Hideable, E extends Linking>(
  nodes: N[],
  edges: E[],
  ready: () => boolean,
): { nodes: N[]; edges: E[]; revealing: boolean } {
  const [shown, setShown] = useState(() => (nodes.length <= FIRST_SLICE ? Infinity : 0));
  const slice = useRef({ size: FIRST_SLICE, requestedAt: 0 });
  const readyRef = useRef(ready);
  readyRef.current = ready;
  const revealing = shown < nodes.length;

  useEffect(() => {
    if (shown === Infinity) return;
    if (shown >= nodes.length) {
      setShown(Infinity);
      return;
    }
    // Asked for after this slice's commit; the frame it fires in follows the slice's measuring.
    const requestedAt = slice.current.requestedAt;
    let frame = 0;
    let waited = 0;
    const next = (now: number) => {
      // Not waited for without end: cards drawn at a zoom about to change beat no cards.
      if (!readyRef.current() && ++waited < MOST_FRAMES_WAITED) {
        frame = requestAnimationFrame(next);
        return;
      }
      const size = requestedAt === 0 ? slice.current.size : nextSliceSize(slice.current.size, now - requestedAt);
      slice.current = { size, requestedAt: performance.now() };
      setShown((count) => count + size);
    };
    frame = requestAnimationFrame(next);
    return () => cancelAnimationFrame(frame);
  }, [shown, nodes.length]);

  const drawn = useMemo(() => revealFirst(nodes, edges, shown), [nodes, edges, shown]);
  return { ...drawn, revealing };
}
