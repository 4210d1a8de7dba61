// The format bar's buttons, in their groups: what each one shows and which command it runs.
import type { EditorView } from '@codemirror/view';
import { redo, undo } from '@codemirror/commands';
import {
  Bold,
  Code,
  Columns3,
  Heading1,
  Heading2,
  Heading3,
  Italic,
  Link2,
  List,
  ListIndentDecrease,
  ListIndentIncrease,
  ListOrdered,
  ListTodo,
  Minus,
  Quote,
  Redo2,
  SquareTerminal,
  Strikethrough,
  Table,
  TableCellsMerge,
  Undo2,
  type LucideIcon,
} from 'lucide-react';
import type { ComponentType, SVGProps } from 'react';
import { messages } from '../../shell/messages';
import * as commands from './formatCommands';
import { runFormat } from './formatting';
import { HighlighterIcon } from './HighlighterIcon';

export type FormatIcon = LucideIcon | ComponentType<SVGProps<SVGSVGElement> & { size?: number }>;

export interface FormatBarItem {
  id: string;
  group: number;
  icon: FormatIcon;
  label: string;
  /** The shortcut's key after the modifier sign, for the five commands that have one. */
  hint?: string;
  /** What the button does to the view; none for the buttons that stay disabled. */
  run: ((view: EditorView) => void) | null;
}

function item(id: string, group: number, icon: FormatIcon, label: string, command: commands.FormatCommand | null, hint?: string): FormatBarItem {
  return { id, group, icon, label, hint, run: command && ((view) => void runFormat(view, command)) };
}

export const FORMAT_COMMAND_ITEMS: FormatBarItem[] = [
  item('bold', 1, Bold, messages.FORMAT_BOLD, commands.bold, 'B'),
  item('italic', 1, Italic, messages.FORMAT_ITALIC, commands.italic, 'I'),
  item('strikethrough', 1, Strikethrough, messages.FORMAT_STRIKETHROUGH, commands.strikethrough, '⇧X'),
  item('highlight', 1, HighlighterIcon, messages.FORMAT_HIGHLIGHT, commands.highlight, '⇧H'),
  item('inline-code', 1, Code, messages.FORMAT_INLINE_CODE, commands.inlineCode, 'E'),
  item('link', 1, Link2, messages.FORMAT_LINK, commands.insertLink),
  item('heading-1', 2, Heading1, messages.FORMAT_HEADING_1, commands.heading1),
  item('heading-2', 2, Heading2, messages.FORMAT_HEADING_2, commands.heading2),
  item('heading-3', 2, Heading3, messages.FORMAT_HEADING_3, commands.heading3),
  item('bullet-list', 3, List, messages.FORMAT_BULLET_LIST, commands.bulletList),
  item('ordered-list', 3, ListOrdered, messages.FORMAT_ORDERED_LIST, commands.orderedList),
  item('task-list', 3, ListTodo, messages.FORMAT_TASK_LIST, commands.toggleTask),
  item('blockquote', 4, Quote, messages.FORMAT_BLOCKQUOTE, commands.blockquote),
  item('code-block', 4, SquareTerminal, messages.FORMAT_CODE_BLOCK, commands.toggleCodeFence),
  item('horizontal-rule', 4, Minus, messages.FORMAT_HORIZONTAL_RULE, commands.horizontalRule),
  item('indent', 5, ListIndentIncrease, messages.FORMAT_INCREASE_INDENT, commands.indent),
  item('outdent', 5, ListIndentDecrease, messages.FORMAT_DECREASE_INDENT, commands.outdent),
  item('insert-table', 6, Table, messages.FORMAT_INSERT_TABLE, commands.insertTable),
  // What adding a row or a column should do is not settled yet: shown, never enabled.
  item('add-row', 6, TableCellsMerge, messages.FORMAT_ADD_ROW, null),
  item('add-column', 6, Columns3, messages.FORMAT_ADD_COLUMN, null),
];

/** The narrow layout's first group: the editor's own history. */
export const HISTORY_ITEMS: FormatBarItem[] = [
  { id: 'undo', group: 0, icon: Undo2, label: messages.MOBILE_UNDO, run: (view) => (undo(view), view.focus()) },
  { id: 'redo', group: 0, icon: Redo2, label: messages.MOBILE_REDO, run: (view) => (redo(view), view.focus()) },
];

/** The narrow layout's second group, in this order; the other enabled commands follow. */
export const NARROW_PRIMARY_IDS = ['bold', 'italic', 'heading-1', 'bullet-list', 'task-list', 'inline-code', 'link'];

export function isMacPlatform(platform: string = navigator.platform): boolean {
  return platform.includes('Mac');
}

/** The title: the label, and for a command with a shortcut the shortcut in brackets. */
export function itemTitle(label: string, hint: string | undefined, mac: boolean): string {
  return hint === undefined ? label : `${label} (${mac ? '⌘' : 'Ctrl+'}${hint})`;
}
