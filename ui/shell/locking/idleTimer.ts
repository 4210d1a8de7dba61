// Notices a period without input. Any pointer, key, touch or scroll in the document counts
// as activity; a check every 15 seconds fires the callback once when the timeout has passed
// since the last activity, and not again until there has been new activity.
import { useEffect, useRef } from 'react';

export const IDLE_CHECK_INTERVAL_MS = 15_000;

export const ACTIVITY_EVENTS = ['mousemove', 'mousedown', 'keydown', 'touchstart', 'scroll'] as const;

export interface IdleTimer {
  /** Counts as activity now. */
  reset(): void;
  /** Removes the listeners and the check. */
  stop(): void;
}

export function startIdleTimer(timeoutMs: number, onIdle: () => void, target: EventTarget = document): IdleTimer {
  let lastActivity = Date.now();
  let fired = false;
  const reset = () => {
    lastActivity = Date.now();
    fired = false;
  };
  // Capturing, so that scrolling inside any element counts too (scroll does not bubble);
  // passive, so that listening never holds up scrolling.
  const options: AddEventListenerOptions = { capture: true, passive: true };
  for (const name of ACTIVITY_EVENTS) target.addEventListener(name, reset, options);
  const check = setInterval(() => {
    if (fired || Date.now() - lastActivity < timeoutMs) return;
    fired = true;
    onIdle();
  }, IDLE_CHECK_INTERVAL_MS);

  return {
    reset,
    stop() {
      clearInterval(check);
      for (const name of ACTIVITY_EVENTS) target.removeEventListener(name, reset, options);
    },
  };
}

/**
 * Runs an idle timer while `enabled`; a change of the timeout or of `enabled` starts it
 * afresh, with now as the last activity. Returns a reset that counts as activity.
 */
export function useIdleTimer(timeoutMs: number, onIdle: () => void, enabled: boolean): () => void {
  const callback = useRef(onIdle);
  const timer = useRef<IdleTimer | null>(null);
  useEffect(() => {
    callback.current = onIdle;
  });
  useEffect(() => {
    if (!enabled) return;
    const running = startIdleTimer(timeoutMs, () => callback.current());
    timer.current = running;
    return () => {
      running.stop();
      if (timer.current === running) timer.current = null;
    };
  }, [timeoutMs, enabled]);
  const reset = useRef(() => timer.current?.reset());
  return reset.current;
}
