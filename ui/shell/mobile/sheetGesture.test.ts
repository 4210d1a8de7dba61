import { describe, expect, it } from 'vitest';
import type { MobileSheetDetent } from '../preferencesStore';
import { swipeMove, swipePress, swipeRelease } from './sectionSwipe';
import { collapseDetent, expandDetent, nearestDetent, sheetLayout } from './sheetGeometry';
import { idleGesture, sheetGesture, type GestureResult, type GestureState, type PointerStep } from './sheetGesture';

const PHONE = sheetLayout({ viewportHeight: 1000, safeTop: 0, safeBottom: 0 });

describe('sheet geometry', () => {
  it.each([
    ['no safe areas', { viewportHeight: 1000, safeTop: 0, safeBottom: 0 }, { full: 40, half: 450, peek: 928 }],
    ['notch and home bar', { viewportHeight: 800, safeTop: 44, safeBottom: 34 }, { full: 84, half: 360, peek: 694 }],
    // Half never rises above full nor sinks below peek; peek never above full.
    ['short landscape', { viewportHeight: 150, safeTop: 20, safeBottom: 21 }, { full: 60, half: 60, peek: 60 }],
    ['half capped at peek', { viewportHeight: 120, safeTop: 0, safeBottom: 0 }, { full: 40, half: 48, peek: 48 }],
  ])('%s', (_name, metrics, offsets) => {
    expect(sheetLayout(metrics).offsets).toEqual(offsets);
  });

  it('steps between detents and stays put past either end', () => {
    const steps: Array<[MobileSheetDetent, MobileSheetDetent, MobileSheetDetent]> = [
      ['full', 'full', 'half'],
      ['half', 'full', 'peek'],
      ['peek', 'half', 'peek'],
    ];
    for (const [from, expanded, collapsed] of steps) {
      expect([expandDetent(from), collapseDetent(from)]).toEqual([expanded, collapsed]);
    }
  });

  it('takes the detent nearer full on a tie', () => {
    expect(nearestDetent(PHONE, 245)).toBe('full');
    expect(nearestDetent(PHONE, 689)).toBe('half');
    expect(nearestDetent(PHONE, 690)).toBe('peek');
  });
});

/** Runs the steps from idle at `detent`, returning every step's result. */
function run(steps: PointerStep[], detent: MobileSheetDetent = 'peek', pagingEnabled = true): GestureResult[] {
  let state: GestureState = idleGesture(PHONE.offsets[detent]);
  return steps.map((step) => {
    const result = sheetGesture(state, step, { layout: PHONE, detent, pagingEnabled });
    state = result.state;
    return result;
  });
}

const down = (y: number, x = 200, time = 0, scrollTop = 0): PointerStep => ({ type: 'down', x, y, time, scrollTop });
const move = (y: number, time: number, x = 200): PointerStep => ({ type: 'move', x, y, time });
const up: PointerStep = { type: 'up' };
const last = (results: GestureResult[]) => results[results.length - 1]!;

describe('sheet gestures', () => {
  it('settles on half for a slow release at 500 px and closes a fast flick from 700 px', () => {
    // From half (450) down 50 px: offset 500, velocity built up to 2 px/ms by steady moves.
    const slow = run([down(450, 200, 0), move(460, 5), ...[1, 2, 3, 4, 5, 6, 7, 8].map((i) => move(460 + i * 5, 5 + i * 2.5)), up], 'half');
    const dragged = slow[slow.length - 2]!.state;
    expect(dragged.offset).toBe(500);
    expect(dragged.velocity).toBeCloseTo(2, 1);
    expect(last(slow).effects).toEqual([{ type: 'settle', target: 'half' }]);

    const fast = run([down(400, 200, 0), ...[1, 2, 3, 4, 5, 6, 7, 8, 9, 10].map((i) => move(400 + i * 25, i * 5)), up], 'half');
    expect(fast[fast.length - 2]!.state.offset).toBe(700);
    expect(last(fast).effects).toEqual([{ type: 'settle', target: 'close' }]);
  });

  it('follows only a quarter of a pull past full or past peek', () => {
    // From full, pulled down to start the drag, then 200 px above the press: 200 px past full.
    const pastFull = run([down(300), move(320, 10), move(100, 20)], 'full');
    expect(last(pastFull).state.offset).toBe(40 - 200 * 0.25);
    // From peek, 50 px further down.
    const pastPeek = run([down(940), move(960, 10), move(990, 20)], 'peek');
    expect(last(pastPeek).state.offset).toBe(928 + 50 * 0.25);
  });

  it('stays pending below the threshold and ignores presses in the home-gesture zone', () => {
    const small = run([down(850), move(853, 10, 204)]);
    expect(last(small).state.phase).toBe('pending');
    expect(last(small).effects).toEqual([]);

    const zone = run([down(993), move(900, 10)]);
    expect(zone.map((r) => r.state.phase)).toEqual(['idle', 'idle']);
  });

  it('hands sideways moves to the pager, and diagonal ones within the ratio to the sheet', () => {
    const sideways = run([down(640, 100), move(650, 10, 113)], 'half');
    expect(last(sideways).state).toMatchObject({ phase: 'delegated', axis: 'horizontal' });
    expect(last(sideways).effects).toEqual([{ type: 'claim', axis: 'horizontal' }]);

    // 11 px across, 10 down: not more than 1.2 times, so the sheet moves.
    const diagonal = run([down(600, 100), move(610, 10, 111)], 'half');
    expect(last(diagonal).state).toMatchObject({ phase: 'dragging', axis: 'vertical', offset: 460 });
    expect(last(diagonal).effects[0]).toEqual({ type: 'claim', axis: 'vertical' });

    const noPaging = run([down(600, 100), move(601, 10, 130)], 'half', false);
    expect(last(noPaging).state.phase).toBe('dragging');
  });

  it('at full lets scrolled content scroll and moves the sheet when pulled down from the top', () => {
    const scrolled = run([down(300, 200, 0, 120), move(320, 10)], 'full');
    expect(last(scrolled).state).toMatchObject({ phase: 'delegated', axis: 'vertical' });
    expect(last(scrolled).effects).toEqual([]);

    const upward = run([down(300), move(280, 10)], 'full');
    expect(last(upward).state.phase).toBe('delegated');

    const atTop = run([down(300), move(320, 10), move(400, 20), up], 'full');
    expect(atTop[1]!.state).toMatchObject({ phase: 'dragging', offset: 60 });
    expect(atTop[2]!.effects).toEqual([{ type: 'prevent-default' }, { type: 'offset', px: 140 }]);
  });

  it('settles back on a cancel while dragging and only resets otherwise', () => {
    const cancel: PointerStep = { type: 'cancel' };
    expect(last(run([down(600), move(650, 10), cancel], 'half')).effects).toEqual([{ type: 'settle', target: 'half' }]);
    const pending = last(run([down(600), cancel], 'half'));
    expect(pending.effects).toEqual([]);
    expect(pending.state).toEqual(idleGesture(450));
    const tap = last(run([down(600), move(602, 10), up], 'half'));
    expect(tap.effects).toEqual([]);
    expect(tap.state.phase).toBe('idle');
  });

  it('keeps the velocity when two moves come at the same time', () => {
    const results = run([down(600), move(620, 10), move(640, 10)], 'half');
    expect(results[2]!.state.velocity).toBe(results[1]!.state.velocity);
    expect(results[2]!.state.offset).toBe(490);
  });
});

describe('section swipes', () => {
  const release = (fromX: number, toX: number, index: number, locked = false) =>
    swipeRelease(swipeMove(swipePress(fromX), toX), { x: toX, width: 400, index, count: 3, locked });

  it.each([
    ['a quarter to the left', 300, 200, 1, 2],
    ['a quarter to the right', 100, 200, 1, 0],
    ['less than a quarter', 100, 199, 1, 1],
    ['left past the last section', 300, 100, 2, 2],
    ['right past the first section', 100, 300, 0, 0],
  ])('%s', (_name, fromX, toX, index, expected) => {
    expect(release(fromX, toX, index)).toBe(expected);
  });

  it('pages nowhere while the sheet holds the vertical axis, and not for moves of up to 8 px', () => {
    expect(release(300, 100, 1, true)).toBe(1);
    expect(swipeMove(swipePress(300), 292).swiping).toBe(false);
    expect(swipeMove(swipePress(300), 291).swiping).toBe(true);
  });
});
