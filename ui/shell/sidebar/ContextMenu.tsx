// A row's context menu at the pointer (or under the row, from the keyboard). It closes on any
// click, on Escape and on a right-click outside it; choosing an item closes it first and then
// acts.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { placeMenu, type MenuAction, type MenuItem } from './contextMenu';

export interface ContextMenuProps {
  x: number;
  y: number;
  items: MenuItem[];
  /** Opened from the keyboard: the first item takes the focus, ready for Enter. */
  focusFirst?: boolean;
  onChoose(action: MenuAction): void;
  onClose(): void;
}

export function ContextMenu({ x, y, items, focusFirst = false, onChoose, onClose }: ContextMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState({ left: x, top: y });

  // Measured before paint, so the menu never shows across the window's edge first.
  useLayoutEffect(() => {
    const element = menu.current;
    if (!element) return;
    const { width, height } = element.getBoundingClientRect();
    setPosition(placeMenu({ x, y }, { width, height }, { width: window.innerWidth, height: window.innerHeight }));
    const first = focusFirst ? element.querySelector<HTMLButtonElement>('button:not(:disabled)') : null;
    (first ?? element).focus();
  }, [x, y, focusFirst]);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      // Escape belongs to the menu while it is open, not to the shell's close-the-note rule.
      event.stopPropagation();
      event.preventDefault();
      onClose();
    };
    const onRightClick = (event: MouseEvent) => {
      if (!menu.current?.contains(event.target as Node)) onClose();
    };
    // Registered after the opening right-click has finished travelling.
    const timer = setTimeout(() => {
      document.addEventListener('click', onClose);
      document.addEventListener('contextmenu', onRightClick, true);
    }, 0);
    window.addEventListener('keydown', onKeyDown, true);
    window.addEventListener('blur', onClose);
    window.addEventListener('resize', onClose);
    return () => {
      clearTimeout(timer);
      document.removeEventListener('click', onClose);
      document.removeEventListener('contextmenu', onRightClick, true);
      window.removeEventListener('keydown', onKeyDown, true);
      window.removeEventListener('blur', onClose);
      window.removeEventListener('resize', onClose);
    };
  }, [onClose]);

  return createPortal(
    <div
      ref={menu}
      className="context-menu"
      role="menu"
      tabIndex={-1}
      style={{ left: position.left, top: position.top }}
      onContextMenu={(event) => event.preventDefault()}
      onKeyDown={(event) => {
        if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
        event.preventDefault();
        const buttons = Array.from(menu.current?.querySelectorAll<HTMLButtonElement>('button:not(:disabled)') ?? []);
        if (buttons.length === 0) return;
        const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
        const step = event.key === 'ArrowDown' ? 1 : -1;
        const next = at < 0 ? (step > 0 ? 0 : buttons.length - 1) : (at + step + buttons.length) % buttons.length;
        buttons[next].focus();
      }}
    >
      {items.map((item) => {
        const classes = ['context-menu__item'];
        if (item.destructive) classes.push('is-destructive');
        return (
          <button
            key={item.action}
            type="button"
            role="menuitem"
            className={classes.join(' ')}
            disabled={item.disabled}
            onClick={(event) => {
              event.stopPropagation();
              onClose();
              onChoose(item.action);
            }}
          >
            <item.icon size={14} aria-hidden />
            <span>{item.label}</span>
          </button>
        );
      })}
    </div>,
    document.body,
  );
}
