// The row of formatting buttons over the note (at the bottom of the pane on narrow screens).
// It acts on the view the pane hands it: the column that last took the focus.
import type { EditorView } from '@codemirror/view';
import { useEffect, useState, type MouseEvent } from 'react';
import { messages } from '../../shell/messages';
import { isTaskLine } from './formatCommands';
import {
  FORMAT_COMMAND_ITEMS,
  HISTORY_ITEMS,
  NARROW_PRIMARY_IDS,
  isMacPlatform,
  itemTitle,
  type FormatBarItem,
} from './formatBarItems';
import './formatBar.css';

export interface FormatBarProps {
  view: EditorView | null;
  /** The narrow-screen layout: big buttons at the bottom, history first, no disabled ones. */
  narrow: boolean;
}

/** More than this much of the window under the visible viewport means an on-screen keyboard. */
const KEYBOARD_COVERS_PX = 80;

export default function FormatBar({ view, narrow }: FormatBarProps) {
  const taskActive = useCaretOnTaskLine(view);
  const keyboardShown = useOnScreenKeyboard(narrow);
  if (view === null || (narrow && keyboardShown)) return null;

  const mac = isMacPlatform();
  const groups = narrow ? narrowGroups() : wideGroups();
  const iconSize = narrow ? 20 : 15;
  // On a phone the editor keeps the focus, and with it the on-screen keyboard.
  const keepFocus = narrow ? (event: MouseEvent) => event.preventDefault() : undefined;

  return (
    <div
      className={narrow ? 'format-bar format-bar--narrow' : 'format-bar'}
      role="toolbar"
      aria-label={messages.EDITOR_FORMAT_BAR_TOOLTIP}
      data-format-bar
    >
      {groups.map((group, index) => (
        <div className="format-bar__group" key={index}>
          {index > 0 && !narrow && <span className="format-bar__divider" aria-hidden />}
          {group.map((item) => {
            const title = itemTitle(item.label, item.hint, mac);
            const active = item.id === 'task-list' && taskActive;
            const Icon = item.icon;
            return (
              <button
                key={item.id}
                type="button"
                className={active ? 'format-bar__button is-active' : 'format-bar__button'}
                title={title}
                aria-label={title}
                aria-pressed={item.id === 'task-list' ? active : undefined}
                data-format={item.id}
                disabled={item.run === null}
                onMouseDown={keepFocus}
                onClick={() => item.run?.(view)}
              >
                <Icon size={iconSize} aria-hidden />
              </button>
            );
          })}
        </div>
      ))}
    </div>
  );
}

function wideGroups(): FormatBarItem[][] {
  const groups: FormatBarItem[][] = [];
  for (const item of FORMAT_COMMAND_ITEMS) (groups[item.group - 1] ??= []).push(item);
  return groups;
}

function narrowGroups(): FormatBarItem[][] {
  const byId = new Map(FORMAT_COMMAND_ITEMS.map((item) => [item.id, item]));
  const primary = NARROW_PRIMARY_IDS.map((id) => byId.get(id)!);
  const rest = FORMAT_COMMAND_ITEMS.filter((item) => item.run !== null && !NARROW_PRIMARY_IDS.includes(item.id));
  return [HISTORY_ITEMS, primary, rest];
}

/**
 * Whether the caret of a focused `view` stands on a task line: looked at again whenever the
 * page's selection changes and on key-up and mouse-up in the editor; off when it loses focus.
 */
function useCaretOnTaskLine(view: EditorView | null): boolean {
  const [active, setActive] = useState(false);
  useEffect(() => {
    if (view === null) {
      setActive(false);
      return;
    }
    const check = () => {
      const { state } = view;
      setActive(view.hasFocus && isTaskLine(state.doc.lineAt(state.selection.main.head).text));
    };
    const clear = () => setActive(false);
    const editor = view.dom;
    check();
    document.addEventListener('selectionchange', check);
    editor.addEventListener('keyup', check);
    editor.addEventListener('mouseup', check);
    editor.addEventListener('focusout', clear);
    return () => {
      document.removeEventListener('selectionchange', check);
      editor.removeEventListener('keyup', check);
      editor.removeEventListener('mouseup', check);
      editor.removeEventListener('focusout', clear);
    };
  }, [view]);
  return active;
}

/** Whether an on-screen keyboard covers the bottom of the window (watched on narrow screens only). */
function useOnScreenKeyboard(watch: boolean): boolean {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    const viewport = window.visualViewport;
    if (!watch || !viewport) {
      setShown(false);
      return;
    }
    const update = () => setShown(window.innerHeight - (viewport.height + viewport.offsetTop) > KEYBOARD_COVERS_PX);
    update();
    viewport.addEventListener('resize', update);
    viewport.addEventListener('scroll', update);
    return () => {
      viewport.removeEventListener('resize', update);
      viewport.removeEventListener('scroll', update);
    };
  }, [watch]);
  return shown;
}
