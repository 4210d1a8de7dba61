// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { afterNextPaint, useFirstPaintDone } from './afterFirstPaint';

// Animation frames are run by hand: a frame's callbacks, then (after its paint) queued tasks.
let frames: Array<() => void> = [];
const runFrame = () => {
  const due = frames;
  frames = [];
  due.forEach((callback) => callback());
};

beforeEach(() => {
  vi.useFakeTimers();
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (callback: () => void) => frames.push(callback));
  vi.stubGlobal('cancelAnimationFrame', (handle: number) => {
    frames[handle - 1] = () => {};
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('afterNextPaint', () => {
  it('runs the task after the coming frame, not inside it', () => {
    const task = vi.fn();
    afterNextPaint(task);
    vi.runAllTimers();
    expect(task).not.toHaveBeenCalled();
    runFrame();
    expect(task).not.toHaveBeenCalled();
    vi.runAllTimers();
    expect(task).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['before the frame', () => {}],
    ['after the frame, before the task', runFrame],
  ])('cancelled %s, never runs', (_, beforeCancel) => {
    const task = vi.fn();
    const cancel = afterNextPaint(task);
    beforeCancel();
    cancel();
    runFrame();
    vi.runAllTimers();
    expect(task).not.toHaveBeenCalled();
  });
});

describe('useFirstPaintDone', () => {
  it('is false for the first render and true once that screen has been painted', () => {
    const { result } = renderHook(() => useFirstPaintDone());
    expect(result.current).toBe(false);
    act(() => {
      runFrame();
      vi.runAllTimers();
    });
    expect(result.current).toBe(true);
  });
});
