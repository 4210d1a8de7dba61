// Sideways swipes between the sheet's sections. A vertical drag of the sheet locks the
// pager until the sheet next claims the horizontal axis; a press made while locked is not
// followed at all.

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

export function swipePress(locked: boolean, x: number): SwipeState {
  return locked ? NO_SWIPE : { tracking: true, swiping: false, startX: x };
}

export function swipeMove(state: SwipeState, x: number): SwipeState {
  if (!state.tracking || state.swiping) return state;
  return Math.abs(x - state.startX) > SWIPE_START_PX ? { ...state, swiping: true } : state;
}

/** The section shown after the release: the next one for a swipe to the left, the previous to the right. */
export function swipeRelease(state: SwipeState, x: number, width: number, index: number, count: number): number {
  if (!state.swiping || width <= 0) return index;
  const dx = x - state.startX;
  if (Math.abs(dx) < SWIPE_COMMIT_RATIO * width) return index;
  const next = dx < 0 ? index + 1 : index - 1;
  return next < 0 || next >= count ? index : next;
}
