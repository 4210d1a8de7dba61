// Sideways swipes between the sheet's sections. A vertical drag of the sheet locks the
// pager until the sheet next claims the horizontal axis. The lock is read when the finger
// lifts, not when it lands: the press that follows a drag of the sheet is the one that makes
// the sheet claim the horizontal axis again, and it pages like any other swipe.

/** A swipe starts once the pointer has moved this far sideways. */
export const SWIPE_START_PX = 8;
/** The part of the strip's width a swipe must cover to change the section. */
export const SWIPE_COMMIT_RATIO = 0.25;

export interface SwipeState {
  tracking: boolean;
  swiping: boolean;
  startX: number;
}

export const NO_SWIPE: SwipeState = { tracking: false, swiping: false, startX: 0 };

export function swipePress(x: number): SwipeState {
  return { tracking: true, swiping: false, startX: x };
}

export function swipeMove(state: SwipeState, x: number): SwipeState {
  if (!state.tracking || state.swiping) return state;
  return Math.abs(x - state.startX) > SWIPE_START_PX ? { ...state, swiping: true } : state;
}

export interface SwipeRelease {
  x: number;
  /** The strip's width. */
  width: number;
  index: number;
  count: number;
  /** The sheet's last claimed axis is the vertical one. */
  locked: boolean;
}

/** The section shown after the release: the next one for a swipe to the left, the previous to the right. */
export function swipeRelease(state: SwipeState, { x, width, index, count, locked }: SwipeRelease): number {
  if (locked || !state.swiping || width <= 0) return index;
  const dx = x - state.startX;
  if (Math.abs(dx) < SWIPE_COMMIT_RATIO * width) return index;
  const next = dx < 0 ? index + 1 : index - 1;
  return next < 0 || next >= count ? index : next;
}
