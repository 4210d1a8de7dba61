// A side panel whose width the user drags with a thin handle along its inner edge.
import { useEffect, useRef, type ReactNode } from 'react';

export const LEFT_PANEL_LIMITS = { min: 160, max: 400 } as const;
export const RIGHT_PANEL_LIMITS = { min: 200, max: 440 } as const;

export function clampWidth(width: number, limits: { min: number; max: number }): number {
  return Math.round(Math.min(limits.max, Math.max(limits.min, width)));
}

export interface ResizablePanelProps {
  /** Which side of the window: the handle sits on the edge facing the editor. */
  side: 'left' | 'right';
  width: number;
  limits: { min: number; max: number };
  onResize(width: number): void;
  region: string;
  label?: string;
  children?: ReactNode;
}

interface Drag {
  startX: number;
  startWidth: number;
  bodyCursor: string;
  bodyUserSelect: string;
}

export function ResizablePanel({ side, width, limits, onResize, region, label, children }: ResizablePanelProps) {
  const panelRef = useRef<HTMLElement>(null);
  const stopDrag = useRef<(() => void) | null>(null);

  // A drag still running when the panel goes away must give the page its cursor back.
  useEffect(() => () => stopDrag.current?.(), []);

  const onMouseDown = (event: React.MouseEvent) => {
    if (event.button !== 0 || !panelRef.current) return;
    event.preventDefault();
    const panel = panelRef.current;
    const body = document.body;
    const drag: Drag = {
      startX: event.clientX,
      // A panel that was never laid out (no rendered width) starts from its stored width.
      startWidth: panel.getBoundingClientRect().width || width,
      bodyCursor: body.style.cursor,
      bodyUserSelect: body.style.userSelect,
    };
    body.style.cursor = 'col-resize';
    body.style.userSelect = 'none';
    document.documentElement.classList.add('is-resizing-panel');

    const onMove = (move: MouseEvent) => {
      const moved = side === 'left' ? move.clientX - drag.startX : drag.startX - move.clientX;
      const next = clampWidth(drag.startWidth + moved, limits);
      panel.style.width = `${next}px`;
      onResize(next);
    };
    const onUp = () => stopDrag.current?.();
    stopDrag.current = () => {
      stopDrag.current = null;
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
      body.style.cursor = drag.bodyCursor;
      body.style.userSelect = drag.bodyUserSelect;
      document.documentElement.classList.remove('is-resizing-panel');
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
  };

  return (
    <aside
      ref={panelRef}
      className={`side-panel side-panel--${side}`}
      style={{ width }}
      data-region={region}
      aria-label={label}
    >
      <div className="side-panel__content">{children}</div>
      <div
        className="side-panel__handle"
        role="separator"
        aria-orientation="vertical"
        aria-valuenow={width}
        aria-valuemin={limits.min}
        aria-valuemax={limits.max}
        onMouseDown={onMouseDown}
      />
    </aside>
  );
}
