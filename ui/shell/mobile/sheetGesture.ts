// The bottom sheet's touch rules as a pure step function: each pointer event takes the
// gesture state to the next one and says what the sheet must do (claim an axis, stop the
// browser's own handling, move, settle). The component only carries the effects out.
import type { MobileSheetDetent } from '../preferencesStore';
import { nearestDetent, type SheetLayout } from './sheetGeometry';

export type GesturePhase = 'idle' | 'pending' | 'dragging' | 'delegated';
export type GestureAxis = 'none' | 'horizontal' | 'vertical';

export interface GestureState {
  phase: GesturePhase;
  axis: GestureAxis;
  offset: number;
  offsetAtStart: number;
  startX: number;
  startY: number;
  /** The scroll position of the content under the press, when it began. */
  startScrollTop: number;
  lastY: number;
  lastTime: number;
  /** px per ms, downward positive. */
  velocity: number;
}

export type PointerStep =
  | { type: 'down'; x: number; y: number; time: number; scrollTop: number }
  | { type: 'move'; x: number; y: number; time: number }
  | { type: 'up' }
  | { type: 'cancel' };

export interface GestureOptions {
  layout: SheetLayout;
  detent: MobileSheetDetent;
  pagingEnabled: boolean;
  dragThreshold?: number;
  axisRatio?: number;
}

export type GestureEffect =
  | { type: 'claim'; axis: 'horizontal' | 'vertical' }
  | { type: 'prevent-default' }
  | { type: 'offset'; px: number }
  | { type: 'settle'; target: MobileSheetDetent | 'close' };

export interface GestureResult {
  state: GestureState;
  effects: GestureEffect[];
}

export const DRAG_THRESHOLD_PX = 6;
export const AXIS_RATIO = 1.2;
/** The part of a pull past either end that the sheet follows. */
export const RUBBER_BAND = 0.25;
/** How far ahead (ms at the release velocity) a flick is projected. */
export const PROJECTION_MS = 80;
/** A flick projected this far below peek closes the sheet. */
export const CLOSE_DISTANCE_PX = 64;
/** Presses this close above the safe area belong to the system's home gesture. */
export const HOME_ZONE_PX = 8;
const VELOCITY_WEIGHT = 0.6;

export function idleGesture(offset: number): GestureState {
  return {
    phase: 'idle',
    axis: 'none',
    offset,
    offsetAtStart: offset,
    startX: 0,
    startY: 0,
    startScrollTop: 0,
    lastY: 0,
    lastTime: 0,
    velocity: 0,
  };
}

/** Past peek or above full only a quarter of the excess is followed. */
export function rubberBand(layout: SheetLayout, offset: number): number {
  const { full, peek } = layout.offsets;
  if (offset > peek) return peek + (offset - peek) * RUBBER_BAND;
  if (offset < full) return full - (full - offset) * RUBBER_BAND;
  return offset;
}

/** Where a released drag goes: a flick far below peek closes, otherwise the nearest detent. */
export function releaseTarget(layout: SheetLayout, offset: number, velocity: number): MobileSheetDetent | 'close' {
  const projected = offset + velocity * PROJECTION_MS;
  if (projected > layout.offsets.peek + CLOSE_DISTANCE_PX) return 'close';
  return nearestDetent(layout, projected);
}

export function sheetGesture(state: GestureState, step: PointerStep, options: GestureOptions): GestureResult {
  const { layout, detent } = options;
  const restOffset = layout.offsets[detent];
  switch (step.type) {
    case 'down': {
      if (step.y >= layout.viewportHeight - (layout.safeBottom + HOME_ZONE_PX)) return { state, effects: [] };
      return {
        state: {
          phase: 'pending',
          axis: 'none',
          offset: restOffset,
          offsetAtStart: restOffset,
          startX: step.x,
          startY: step.y,
          startScrollTop: step.scrollTop,
          lastY: step.y,
          lastTime: step.time,
          velocity: 0,
        },
        effects: [],
      };
    }
    case 'move':
      return move(state, step, options);
    case 'up': {
      if (state.phase !== 'dragging') return { state: idleGesture(restOffset), effects: [] };
      const target = releaseTarget(layout, state.offset, state.velocity);
      return { state: { ...state, phase: 'idle' }, effects: [{ type: 'settle', target }] };
    }
    case 'cancel': {
      if (state.phase !== 'dragging') return { state: idleGesture(restOffset), effects: [] };
      return { state: { ...state, phase: 'idle' }, effects: [{ type: 'settle', target: detent }] };
    }
  }
}

function move(state: GestureState, step: Extract<PointerStep, { type: 'move' }>, options: GestureOptions): GestureResult {
  if (state.phase !== 'pending' && state.phase !== 'dragging') return { state, effects: [] };
  const { layout, detent, pagingEnabled } = options;
  const threshold = options.dragThreshold ?? DRAG_THRESHOLD_PX;
  const ratio = options.axisRatio ?? AXIS_RATIO;

  const dt = step.time - state.lastTime;
  const tracked =
    dt > 0
      ? {
          velocity: ((step.y - state.lastY) / dt) * VELOCITY_WEIGHT + state.velocity * (1 - VELOCITY_WEIGHT),
          lastY: step.y,
          lastTime: step.time,
        }
      : {};
  const next: GestureState = { ...state, ...tracked };
  const dx = step.x - state.startX;
  const dy = step.y - state.startY;
  const dragged = rubberBand(layout, state.offsetAtStart + dy);

  if (state.phase === 'dragging') {
    return {
      state: { ...next, offset: dragged },
      effects: [{ type: 'prevent-default' }, { type: 'offset', px: dragged }],
    };
  }
  if (Math.hypot(dx, dy) < threshold) return { state: next, effects: [] };
  if (pagingEnabled && Math.abs(dx) > ratio * Math.abs(dy)) {
    return {
      state: { ...next, phase: 'delegated', axis: 'horizontal' },
      effects: [{ type: 'claim', axis: 'horizontal' }],
    };
  }
  const pullingDownFromTop = dy > 0 && state.startScrollTop <= 0;
  if (detent === 'full' && !pullingDownFromTop) {
    // The content scrolls as usual.
    return { state: { ...next, phase: 'delegated', axis: 'vertical' }, effects: [] };
  }
  return {
    state: { ...next, phase: 'dragging', axis: 'vertical', offset: dragged },
    effects: [{ type: 'claim', axis: 'vertical' }, { type: 'prevent-default' }, { type: 'offset', px: dragged }],
  };
}
