// The scrolling list of groups. Rows have fixed heights and are placed absolutely, and only
// those in view (with a margin) are drawn, so twenty thousand tasks scroll like twenty.
import { ChevronDown, ChevronRight } from 'lucide-react';
import { memo, useCallback, useMemo, useRef } from 'react';
import { flushSync } from 'react-dom';
import { MOBILE_WIDTH_QUERY, useMediaQuery } from '../shell/useMediaQuery';
import { rangeInView, useScrollViewport } from '../shell/windowing';
import { TaskRow, type TaskRowHandlers } from './TaskRow';
import { layoutRows, type RowSizes, type TodoRow } from './todoRows';
import { todoTexts } from './todoTexts';
import type { NoteGroup } from './todoView';

/** Drawn beyond the visible part, so fast scrolling does not show blank space. */
const OVERSCAN_PX = 400;

/** Heights in px; the style sheet sizes the rows' contents to fit them. */
export const ROW_SIZES: Readonly<Record<'wide' | 'narrow', RowSizes>> = {
  wide: { folder: 28, folderGap: 10, note: 30, task: 30, datedTask: 44 },
  // Touch targets on narrow screens.
  narrow: { folder: 32, folderGap: 12, note: 40, task: 44, datedTask: 58 },
};

export const notePathLabel = (note: NoteGroup) =>
  note.folderPath === '' ? note.fileName : `${note.folderPath}/${note.fileName}`;

const NoteHeader = memo(function NoteHeader({
  note,
  collapsed,
  top,
  height,
  onToggle,
}: {
  note: NoteGroup;
  collapsed: boolean;
  top: number;
  height: number;
  onToggle(key: string): void;
}) {
  const Chevron = collapsed ? ChevronRight : ChevronDown;
  const label = notePathLabel(note);
  return (
    <button
      type="button"
      className="todo-note"
      style={{ top, height }}
      aria-expanded={!collapsed}
      title={label}
      onClick={() => onToggle(note.key)}
    >
      <Chevron className="todo-note__chevron" size={14} aria-hidden />
      <span className="todo-note__name">{label}</span>
      <span className="todo-note__count">{note.tasks.length}</span>
    </button>
  );
});

export interface TodoListProps {
  rows: readonly TodoRow[];
  now: number;
  handlers: TaskRowHandlers;
  onToggleNote(key: string): void;
}

export function TodoList({ rows, now, handlers, onToggleNote }: TodoListProps) {
  const narrow = useMediaQuery(MOBILE_WIDTH_QUERY);
  const layout = useMemo(() => layoutRows(rows, ROW_SIZES[narrow ? 'narrow' : 'wide']), [rows, narrow]);
  const container = useRef<HTMLDivElement>(null);
  const viewport = useScrollViewport(container);
  const { measure } = viewport;
  // Drawn before the frame that shows the new scroll position, so a jump further than the
  // margin never shows an empty frame.
  const onScroll = useCallback(() => flushSync(measure), [measure]);
  const [start, end] = rangeInView(layout, viewport.top - OVERSCAN_PX, viewport.top + viewport.height + OVERSCAN_PX);

  const drawn = [];
  for (let i = start; i < end; i++) {
    const row = rows[i]!;
    const top = layout.tops[i]!;
    const height = layout.heights[i]!;
    switch (row.kind) {
      case 'folder':
        drawn.push(
          <div key={row.key} className="todo-folder" style={{ top, height }} title={row.folderPath || todoTexts.ROOT_PATH}>
            {row.folderPath || todoTexts.ROOT_PATH}
          </div>,
        );
        break;
      case 'note':
        drawn.push(
          <NoteHeader
            key={row.key}
            note={row.note}
            collapsed={row.collapsed}
            top={top}
            height={height}
            onToggle={onToggleNote}
          />,
        );
        break;
      case 'task':
      case 'subtask':
        drawn.push(
          <TaskRow
            key={row.key}
            task={row.task}
            top={top}
            height={height}
            depth={row.kind === 'task' ? 0 : 1}
            subtaskCount={row.kind === 'task' ? row.subtaskCount : 0}
            subtasksCollapsed={row.kind === 'task' && row.subtasksCollapsed}
            now={now}
            handlers={handlers}
          />,
        );
        break;
    }
  }

  return (
    <div ref={container} className={`todo-list${narrow ? ' todo-list--narrow' : ''}`} data-todo-list="" onScroll={onScroll}>
      <div className="todo-list__rows" style={{ height: layout.total }}>
        {drawn}
      </div>
    </div>
  );
}
