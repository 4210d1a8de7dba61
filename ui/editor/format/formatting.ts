// Formatting commands and their key bindings for the note editor.
import type { Extension } from '@codemirror/state';
import { keymap, type EditorView } from '@codemirror/view';
import { bold, highlight, inlineCode, italic, strikethrough, type FormatCommand } from './formatCommands';

/**
 * Runs `command` on `view` as one transaction and gives the view the focus again. A read-only
 * note is left as it is; the key still counts as handled, so the browser does not act on it.
 */
export function runFormat(view: EditorView, command: FormatCommand): boolean {
  if (!view.state.readOnly) view.dispatch(command(view.state));
  view.focus();
  return true;
}

const bind = (key: string, command: FormatCommand) => ({ key, preventDefault: true, run: (view: EditorView) => runFormat(view, command) });

export const formatKeymap = [
  bind('Mod-b', bold),
  bind('Mod-i', italic),
  bind('Mod-Shift-x', strikethrough),
  bind('Mod-Shift-h', highlight),
  bind('Mod-e', inlineCode),
];

export const formatting: Extension = keymap.of(formatKeymap);
