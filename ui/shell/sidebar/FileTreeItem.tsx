// One row of the tree: a folder or a file, indented by depth. While it is renamed or its
// deletion is being confirmed, the row holds the field or the question instead. Rows are
// items of the tree one level below their folder (opened folders' headers are level 1).
import { ChevronDown, ChevronRight, LayoutDashboard, Lock, LockOpen } from 'lucide-react';
import { memo, type DragEvent, type MouseEvent } from 'react';
import { isCanvasFile } from '../../services/supportedFiles';
import { formatMessage, messages } from '../messages';
import { InlineNameField } from './InlineNameField';
import { sidebarTexts } from './sidebarTexts';
import { displayLabel, type VisibleRow } from './treeModel';

export const INDENT_BASE = 12;
export const INDENT_STEP = 16;

export const rowIndent = (depth: number) => INDENT_BASE + INDENT_STEP * depth;

export type RowMode = 'normal' | 'rename' | 'confirm-delete';

/** An encrypted note's or folder's state; null for a plain one. */
export type RowLock = 'locked' | 'unlocked' | null;

/** How the row takes part in a drag: the target itself, or inside a target's block. */
export type DropHighlight = 'target' | 'block' | null;

/** One object for all rows, so that rows re-render only when their own state changes. */
export interface RowHandlers {
  onClick(row: VisibleRow, event: MouseEvent): void;
  onContextMenu(row: VisibleRow, event: MouseEvent): void;
  onDragStart(row: VisibleRow, event: DragEvent): void;
  onDragEnd(): void;
  onRename(row: VisibleRow, name: string | null): void;
  onDeleteAnswer(row: VisibleRow, confirmed: boolean): void;
}

export interface FileTreeItemProps {
  row: VisibleRow;
  /** The tree's roving focus key of this row. */
  navKey: string;
  /** The one item of the tree that Tab reaches. */
  tabbable: boolean;
  /** 1-based place among the entries of its folder, and their number. */
  position: number;
  count: number;
  top: number;
  height: number;
  expanded: boolean;
  selected: boolean;
  focused: boolean;
  drop: DropHighlight;
  dropKey: string;
  mode: RowMode;
  lock: RowLock;
  handlers: RowHandlers;
}

function RowIcon({ row, expanded }: { row: VisibleRow; expanded: boolean }) {
  if (row.type === 'folder') {
    const Chevron = expanded ? ChevronDown : ChevronRight;
    return <Chevron className="tree-row__icon" size={14} aria-hidden />;
  }
  if (isCanvasFile(row.name)) return <LayoutDashboard className="tree-row__icon tree-row__icon--canvas" size={14} aria-hidden />;
  return <span className="tree-row__icon" aria-hidden />;
}

function LockMark({ lock }: { lock: 'locked' | 'unlocked' }) {
  const Icon = lock === 'locked' ? Lock : LockOpen;
  return (
    // Left out of the row's accessible name, which stays the entry's label.
    <span className={`tree-row__lock is-${lock}`} title={messages.ENCRYPT_LOCKED_LABEL} data-lock={lock} aria-hidden>
      <Icon size={12} />
    </span>
  );
}

export const FileTreeItem = memo(function FileTreeItem({
  row,
  navKey,
  tabbable,
  position,
  count,
  top,
  height,
  expanded,
  selected,
  focused,
  drop,
  dropKey,
  mode,
  lock,
  handlers,
}: FileTreeItemProps) {
  const classes = ['tree-row'];
  if (selected) classes.push('is-selected');
  if (focused) classes.push('is-focused');
  if (drop === 'target') classes.push('is-drop-target');
  if (drop === 'block') classes.push('is-in-drop-block');
  if (mode === 'confirm-delete') classes.push('is-confirming');
  const question = mode === 'confirm-delete' ? formatMessage(sidebarTexts.DELETE_CONFIRM, { name: row.name }) : '';

  return (
    <div
      role="treeitem"
      aria-level={row.depth + 2}
      aria-selected={selected}
      aria-expanded={row.type === 'folder' ? expanded : undefined}
      aria-posinset={position}
      aria-setsize={count}
      tabIndex={tabbable ? 0 : -1}
      data-nav-key={navKey}
      className={classes.join(' ')}
      style={{ top, height, paddingLeft: rowIndent(row.depth) }}
      data-id={row.id}
      data-drop={dropKey}
      draggable={mode === 'normal'}
      onClick={mode === 'normal' ? (event) => handlers.onClick(row, event) : undefined}
      onContextMenu={(event) => (mode === 'normal' ? handlers.onContextMenu(row, event) : event.preventDefault())}
      onDragStart={(event) => handlers.onDragStart(row, event)}
      onDragEnd={handlers.onDragEnd}
    >
      <RowIcon row={row} expanded={expanded} />
      {mode === 'rename' ? (
        <InlineNameField
          initial={row.name}
          selectBase
          label={sidebarTexts.MENU_RENAME}
          onCommit={(value) => handlers.onRename(row, value)}
          onCancel={() => handlers.onRename(row, null)}
        />
      ) : mode === 'confirm-delete' ? (
        <span
          className="tree-row__confirm"
          role="group"
          onKeyDown={(event) => {
            if (event.key !== 'Escape') return;
            event.stopPropagation();
            handlers.onDeleteAnswer(row, false);
          }}
        >
          {/* Cut short in a narrow panel: the tooltip keeps the whole name readable. */}
          <span className="tree-row__label" title={question}>
            {question}
          </span>
          <button type="button" className="tree-row__answer" onClick={() => handlers.onDeleteAnswer(row, true)}>
            {sidebarTexts.DELETE_YES}
          </button>
          <button type="button" className="tree-row__answer" autoFocus onClick={() => handlers.onDeleteAnswer(row, false)}>
            {sidebarTexts.DELETE_NO}
          </button>
        </span>
      ) : (
        <span className="tree-row__label" title={row.name}>
          {displayLabel(row.name, row.type)}
        </span>
      )}
      {lock !== null && mode === 'normal' && <LockMark lock={lock} />}
    </div>
  );
});
