// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ACTIVITY_EVENTS, IDLE_CHECK_INTERVAL_MS, startIdleTimer, type IdleTimer } from './idleTimer';

const MINUTE = 60_000;
let timer: IdleTimer | undefined;

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  timer?.stop();
  timer = undefined;
  vi.useRealTimers();
});

describe('idle timer', () => {
  it('fires once within 15 s after the timeout, and not again without new activity', () => {
    const onIdle = vi.fn();
    timer = startIdleTimer(5 * MINUTE, onIdle);
    vi.advanceTimersByTime(5 * MINUTE - 1);
    expect(onIdle).not.toHaveBeenCalled();
    vi.advanceTimersByTime(IDLE_CHECK_INTERVAL_MS);
    expect(onIdle).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(60 * MINUTE);
    expect(onIdle).toHaveBeenCalledTimes(1);
  });

  it.each(ACTIVITY_EVENTS)('"%s" anywhere in the document counts as activity', (name) => {
    const onIdle = vi.fn();
    timer = startIdleTimer(5 * MINUTE, onIdle);
    vi.advanceTimersByTime(4 * MINUTE);
    // Scroll events of inner elements do not bubble: the timer listens while they travel down.
    const inner = document.body.appendChild(document.createElement('div'));
    inner.dispatchEvent(new Event(name, { bubbles: name !== 'scroll' }));
    inner.remove();
    vi.advanceTimersByTime(4 * MINUTE);
    expect(onIdle).not.toHaveBeenCalled();
    vi.advanceTimersByTime(MINUTE + IDLE_CHECK_INTERVAL_MS);
    expect(onIdle).toHaveBeenCalledTimes(1);
  });

  it('after firing, new activity and another full timeout fire it again', () => {
    const onIdle = vi.fn();
    timer = startIdleTimer(5 * MINUTE, onIdle);
    vi.advanceTimersByTime(5 * MINUTE + IDLE_CHECK_INTERVAL_MS);
    expect(onIdle).toHaveBeenCalledTimes(1);
    document.dispatchEvent(new MouseEvent('mousemove'));
    vi.advanceTimersByTime(4 * MINUTE);
    expect(onIdle).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(MINUTE + IDLE_CHECK_INTERVAL_MS);
    expect(onIdle).toHaveBeenCalledTimes(2);
  });

  it('listens passively, and stopping removes the listeners and the check', () => {
    const add = vi.spyOn(document, 'addEventListener');
    const remove = vi.spyOn(document, 'removeEventListener');
    const onIdle = vi.fn();
    timer = startIdleTimer(MINUTE, onIdle);
    for (const name of ACTIVITY_EVENTS) {
      expect(add).toHaveBeenCalledWith(name, expect.any(Function), expect.objectContaining({ passive: true }));
    }
    timer.stop();
    expect(remove.mock.calls.map(([name]) => name).sort()).toEqual([...ACTIVITY_EVENTS].sort());
    vi.advanceTimersByTime(10 * MINUTE);
    expect(onIdle).not.toHaveBeenCalled();
  });
});
