// Where the bottom sheet rests. The sheet is as tall as the viewport and moved down by an
// offset measured from the viewport's top; each detent is one such offset.
import type { MobileSheetDetent } from '../preferencesStore';

/** Top to bottom: the order "expand" and "collapse" step through. */
export const DETENTS: readonly MobileSheetDetent[] = ['full', 'half', 'peek'];

/** How much of the sheet shows at peek. */
export const PEEK_VISIBLE_PX = 72;
/** The header's row, which the sheet never covers. */
export const HEADER_ROW_PX = 40;

export interface SheetMetrics {
  /** The visual viewport's height. */
  viewportHeight: number;
  /** `--safe-top`. */
  safeTop: number;
  /** `--safe-bottom`. */
  safeBottom: number;
}

export interface SheetLayout {
  viewportHeight: number;
  safeBottom: number;
  offsets: Readonly<Record<MobileSheetDetent, number>>;
}

export function sheetLayout({ viewportHeight, safeTop, safeBottom }: SheetMetrics): SheetLayout {
  const full = HEADER_ROW_PX + safeTop;
  const peek = Math.max(full, viewportHeight - PEEK_VISIBLE_PX - safeBottom);
  const half = Math.min(peek, Math.max(full, 0.45 * viewportHeight));
  return { viewportHeight, safeBottom, offsets: { full, half, peek } };
}

/** One step towards full; full stays full. */
export function expandDetent(detent: MobileSheetDetent): MobileSheetDetent {
  return DETENTS[Math.max(0, DETENTS.indexOf(detent) - 1)]!;
}

/** One step towards peek; peek stays peek. */
export function collapseDetent(detent: MobileSheetDetent): MobileSheetDetent {
  return DETENTS[Math.min(DETENTS.length - 1, DETENTS.indexOf(detent) + 1)]!;
}

/** The detent resting nearest to `offset`; on a tie the one nearer full. */
export function nearestDetent(layout: SheetLayout, offset: number): MobileSheetDetent {
  let best: MobileSheetDetent = DETENTS[0]!;
  for (const detent of DETENTS) {
    if (Math.abs(layout.offsets[detent] - offset) < Math.abs(layout.offsets[best] - offset)) best = detent;
  }
  return best;
}
