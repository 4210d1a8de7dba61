// The draggable bottom sheet. Pointer events run through the gesture step function; during
// a drag the offset is written straight to the element once per frame, and a settle animates
// to the detent before it is reported.
import { useCallback, useEffect, useLayoutEffect, useRef, type KeyboardEvent, type PointerEvent, type ReactNode } from 'react';
import type { MobileSheetDetent } from '../preferencesStore';
import { REDUCED_MOTION_QUERY, useMediaQuery } from '../useMediaQuery';
import { collapseDetent, type SheetLayout } from './sheetGeometry';
import { idleGesture, sheetGesture, type GestureEffect, type PointerStep } from './sheetGesture';

export const SETTLE_MS = 320;
export const SETTLE_EASING = 'cubic-bezier(0.32, 0.72, 0, 1)';

export interface BottomSheetProps {
  detent: MobileSheetDetent;
  layout: SheetLayout;
  label: string;
  /** Sideways moves go to the section pager. */
  pagingEnabled: boolean;
  onDetentChange(detent: MobileSheetDetent): void;
  onClose(): void;
  /** Told whenever the sheet takes a drag's axis for itself or hands it over. */
  onAxisClaim?(axis: 'horizontal' | 'vertical'): void;
  children: ReactNode;
}

/** The scroll position of the scrolling box under the press, up to the sheet itself. */
function scrollTopUnder(target: EventTarget, sheet: HTMLElement): number {
  for (let node = target instanceof Element ? target : null; node && node !== sheet; node = node.parentElement) {
    if (node.scrollHeight > node.clientHeight && /auto|scroll/.test(getComputedStyle(node).overflowY)) {
      return node.scrollTop;
    }
  }
  return 0;
}

export function BottomSheet(props: BottomSheetProps) {
  const { detent, layout, label, pagingEnabled, children } = props;
  const sheetRef = useRef<HTMLDivElement>(null);
  const gesture = useRef(idleGesture(layout.offsets[detent]));
  const frame = useRef<number | null>(null);
  const settling = useRef<{ timer: ReturnType<typeof setTimeout>; finish(): void } | null>(null);
  const reducedMotion = useMediaQuery(REDUCED_MOTION_QUERY);
  // The latest props for handlers that outlive a render (timers, frames).
  const latest = useRef(props);
  latest.current = props;
  const placed = useRef(false);

  const place = useCallback(
    (px: number, animate: boolean) => {
      const sheet = sheetRef.current;
      if (!sheet) return;
      sheet.style.transition = animate && !reducedMotion ? `transform ${SETTLE_MS}ms ${SETTLE_EASING}` : 'none';
      sheet.style.transform = `translate3d(0, ${px}px, 0)`;
    },
    [reducedMotion],
  );

  const finishSettling = useCallback(() => {
    const running = settling.current;
    if (!running) return;
    clearTimeout(running.timer);
    settling.current = null;
    running.finish();
  }, []);

  const settle = useCallback(
    (target: MobileSheetDetent | 'close') => {
      finishSettling();
      const { layout: now, detent: current } = latest.current;
      place(target === 'close' ? now.offsets.peek + now.viewportHeight : now.offsets[target], true);
      const finish = () => {
        const { onClose, onDetentChange } = latest.current;
        if (target === 'close') {
          onClose();
          // The bottom sheet never goes away: closed, it comes back to rest at its detent.
          place(latest.current.layout.offsets[latest.current.detent], true);
        } else if (target !== current) {
          onDetentChange(target);
        }
      };
      settling.current = { timer: setTimeout(() => finishSettling(), reducedMotion ? 0 : SETTLE_MS), finish };
    },
    [finishSettling, place, reducedMotion],
  );

  // A detent set from outside (a tap, a key, a note opened) animates there unless a drag runs.
  useLayoutEffect(() => {
    if (gesture.current.phase === 'dragging') return;
    // A settle still under way was overtaken: it must not report its detent afterwards.
    if (settling.current) {
      clearTimeout(settling.current.timer);
      settling.current = null;
    }
    gesture.current = idleGesture(layout.offsets[detent]);
    place(layout.offsets[detent], placed.current);
    placed.current = true;
  }, [detent, layout, place]);

  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      if (settling.current) clearTimeout(settling.current.timer);
    },
    [],
  );

  // The browser's own scrolling is held back only while the sheet is being dragged; touch
  // listeners must be registered as not passive for that.
  useEffect(() => {
    const sheet = sheetRef.current;
    if (!sheet) return;
    const hold = (event: TouchEvent) => {
      if (gesture.current.phase === 'dragging' && event.cancelable) event.preventDefault();
    };
    sheet.addEventListener('touchmove', hold, { passive: false });
    return () => sheet.removeEventListener('touchmove', hold);
  }, []);

  const apply = (effects: GestureEffect[], event: PointerEvent<HTMLDivElement>) => {
    for (const effect of effects) {
      switch (effect.type) {
        case 'claim':
          latest.current.onAxisClaim?.(effect.axis);
          // Captured only once the sheet drags, so a tap still lands on the button under it.
          if (effect.axis === 'vertical') {
            try {
              event.currentTarget.setPointerCapture(event.pointerId);
            } catch {
              // The pointer is already gone.
            }
          }
          break;
        case 'prevent-default':
          event.preventDefault();
          break;
        case 'offset':
          if (frame.current === null) {
            frame.current = requestAnimationFrame(() => {
              frame.current = null;
              place(gesture.current.offset, false);
            });
          }
          break;
        case 'settle':
          if (frame.current !== null) cancelAnimationFrame(frame.current);
          frame.current = null;
          settle(effect.target);
          break;
      }
    }
  };

  const step = (event: PointerEvent<HTMLDivElement>, pointer: PointerStep) => {
    const result = sheetGesture(gesture.current, pointer, {
      layout: latest.current.layout,
      detent: latest.current.detent,
      pagingEnabled: latest.current.pagingEnabled,
    });
    gesture.current = result.state;
    apply(result.effects, event);
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (!event.isPrimary || (event.pointerType === 'mouse' && event.button !== 0)) return;
    // A press during a settle starts from where that settle was going.
    finishSettling();
    const scrollTop = scrollTopUnder(event.target, event.currentTarget);
    step(event, { type: 'down', x: event.clientX, y: event.clientY, time: event.timeStamp, scrollTop });
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!event.isPrimary) return;
    step(event, { type: 'move', x: event.clientX, y: event.clientY, time: event.timeStamp });
  };
  const onPointerUp = (event: PointerEvent<HTMLDivElement>) => {
    if (event.isPrimary) step(event, { type: 'up' });
  };
  const onPointerCancel = (event: PointerEvent<HTMLDivElement>) => {
    if (event.isPrimary) step(event, { type: 'cancel' });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Escape') return;
    event.stopPropagation();
    if (detent === 'peek') props.onClose();
    else props.onDetentChange(collapseDetent(detent));
  };

  const modal = detent !== 'peek';
  return (
    <div
      ref={sheetRef}
      className="bottom-sheet"
      data-detent={detent}
      data-paging={pagingEnabled || undefined}
      role={modal ? 'dialog' : 'region'}
      aria-modal={modal || undefined}
      aria-label={label}
      style={{ height: layout.viewportHeight, ['--sheet-rest-offset' as string]: `${layout.offsets[detent]}px` }}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerCancel}
      onKeyDown={onKeyDown}
    >
      {children}
    </div>
  );
}
