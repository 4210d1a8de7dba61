// The scrolling list of groups. Rows have fixed heights and are placed absolutely, and only
// those in view (with a margin) are drawn, so twenty thousand tasks scroll like twenty.
// To assistive technology and the keyboard the list is a tree: notes, their tasks and the
// tasks' sub-tasks, with one row that Tab reaches and the arrows moving from there.
import { ChevronDown, ChevronRight } from 'lucide-react';
import {
  memo,
  useCallback,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type FocusEvent,
  type KeyboardEvent,
} from 'react';
import { flushSync } from 'react-dom';
import { MOBILE_WIDTH_QUERY, useMediaQuery } from '../shell/useMediaQuery';
import { rovingFocusBlur } from '../shell/rovingFocus';
import { rangeInView, useScrollViewport } from '../shell/windowing';
import { TaskRow, type TaskRowHandlers } from './TaskRow';
import { layoutRows, rowPlaces, type RowPlace, type RowSizes, type TodoRow } from './todoRows';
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
  place,
  navKey,
  tabbable,
  focused,
}: {
  note: NoteGroup;
  collapsed: boolean;
  top: number;
  height: number;
  onToggle(key: string): void;
  place: RowPlace;
  navKey: string;
  tabbable: boolean;
  focused: boolean;
}) {
  const Chevron = collapsed ? ChevronRight : ChevronDown;
  const label = notePathLabel(note);
  return (
    <div
      className={`todo-note${focused ? ' is-focused' : ''}`}
      style={{ top, height }}
      // Named by what it shows: the note's path and its number of tasks.
      role="treeitem"
      aria-expanded={!collapsed}
      aria-level={place.level}
      aria-posinset={place.position}
      aria-setsize={place.count}
      tabIndex={tabbable ? 0 : -1}
      data-nav-key={navKey}
      title={label}
      onClick={() => onToggle(note.key)}
    >
      <Chevron className="todo-note__chevron" size={14} aria-hidden />
      <span className="todo-note__name">{label}</span>
      <span className="todo-note__count">{note.tasks.length}</span>
    </div>
  );
});

export interface TodoListProps {
  rows: readonly TodoRow[];
  now: number;
  handlers: TaskRowHandlers;
  onToggleNote(key: string): void;
}

/** The rows the keyboard stops on: notes, tasks and sub-tasks, by their index among all rows. */
function focusableIndices(rows: readonly TodoRow[]): number[] {
  const indices: number[] = [];
  rows.forEach((row, index) => {
    if (row.kind !== 'folder') indices.push(index);
  });
  return indices;
}

/** The row a task or note hangs from: a sub-task's task, a task's note. */
function parentIndex(rows: readonly TodoRow[], index: number): number {
  const kind = rows[index]?.kind;
  const parentKind = kind === 'subtask' ? 'task' : kind === 'task' ? 'note' : null;
  if (parentKind === null) return -1;
  for (let i = index - 1; i >= 0; i--) if (rows[i]!.kind === parentKind) return i;
  return -1;
}

export function TodoList({ rows, now, handlers, onToggleNote }: TodoListProps) {
  const narrow = useMediaQuery(MOBILE_WIDTH_QUERY);
  const layout = useMemo(() => layoutRows(rows, ROW_SIZES[narrow ? 'narrow' : 'wide']), [rows, narrow]);
  const places = useMemo(() => rowPlaces(rows), [rows]);
  const stops = useMemo(() => focusableIndices(rows), [rows]);
  const container = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const viewport = useScrollViewport(container);
  const { measure } = viewport;
  // Drawn before the frame that shows the new scroll position, so a jump further than the
  // margin never shows an empty frame.
  const onScroll = useCallback(() => flushSync(measure), [measure]);
  const [start, end] = rangeInView(layout, viewport.top - OVERSCAN_PX, viewport.top + viewport.height + OVERSCAN_PX);

  // The row that has, or last had, the keyboard focus (a row key), and a request to move the
  // DOM focus onto it once it is drawn.
  const [focusedKey, setFocusedKey] = useState<string | null>(null);
  const [focusSerial, setFocusSerial] = useState(0);
  const [keyboardMode, setKeyboardMode] = useState(false);
  const focusInside = useRef(false);
  const lastFocusStop = useRef(0);

  const focusedIndex = focusedKey === null ? -1 : rows.findIndex((row) => row.key === focusedKey);
  const tabStopIndex = focusedIndex >= 0 ? focusedIndex : (stops[0] ?? -1);
  const latest = useRef({ rows, stops, layout, tabStopIndex });
  useLayoutEffect(() => {
    latest.current = { rows, stops, layout, tabStopIndex };
  });

  const focusRow = useCallback((key: string) => {
    setFocusedKey(key);
    setFocusSerial((serial) => serial + 1);
  }, []);

  // A focused row that left the list (ticked out of the filter, folded away) hands the focus
  // to the row now at its place, or to the last one, so that it never falls to the page.
  useLayoutEffect(() => {
    if (focusedIndex >= 0) {
      lastFocusStop.current = Math.max(0, stops.indexOf(focusedIndex));
      return;
    }
    if (focusedKey === null || stops.length === 0) return;
    const next = rows[stops[Math.min(lastFocusStop.current, stops.length - 1)]!]!.key;
    const active = document.activeElement;
    if (focusInside.current && (active === null || active === document.body)) focusRow(next);
    else setFocusedKey(next);
  }, [focusedIndex, focusedKey, rows, stops, focusRow]);

  useLayoutEffect(() => {
    if (focusSerial === 0) return;
    const { rows, layout } = latest.current;
    const index = rows.findIndex((row) => row.key === focusedKey);
    const element = container.current;
    if (index < 0 || !element) return;
    const top = (list.current?.offsetTop ?? 0) + layout.tops[index]!;
    const bottom = top + layout.heights[index]!;
    if (top < element.scrollTop) element.scrollTop = top;
    else if (bottom > element.scrollTop + element.clientHeight) element.scrollTop = bottom - element.clientHeight;
    const row = [...(list.current?.querySelectorAll<HTMLElement>('[data-nav-key]') ?? [])].find(
      (candidate) => candidate.dataset.navKey === focusedKey,
    );
    row?.focus({ preventScroll: true });
    setKeyboardMode(true);
    // Only on a request: a re-render must not pull the focus back into the list.
  }, [focusSerial]);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const target = event.target as HTMLElement;
    // Keys of the buttons inside a row are theirs; the list works rows as a whole.
    if (target.dataset.navKey === undefined || event.altKey || event.metaKey || event.ctrlKey) return;
    const { rows, stops } = latest.current;
    const index = rows.findIndex((row) => row.key === target.dataset.navKey);
    const row = rows[index];
    if (!row || row.kind === 'folder') return;
    const at = stops.indexOf(index);
    const moveToStop = (stop: number) => {
      const next = stops[Math.max(0, Math.min(stops.length - 1, stop))];
      if (next !== undefined) focusRow(rows[next]!.key);
    };
    const toggle = () => (row.kind === 'note' ? onToggleNote(row.note.key) : handlers.onToggleSubtasks(row.task.id));
    const open = row.kind === 'note' ? !row.collapsed : row.kind === 'task' && row.subtaskCount > 0 && !row.subtasksCollapsed;
    const closed = row.kind === 'note' ? row.collapsed : row.kind === 'task' && row.subtaskCount > 0 && row.subtasksCollapsed;
    switch (event.key) {
      case 'ArrowDown':
        moveToStop(at + 1);
        break;
      case 'ArrowUp':
        moveToStop(at - 1);
        break;
      case 'Home':
        moveToStop(0);
        break;
      case 'End':
        moveToStop(stops.length - 1);
        break;
      case 'ArrowRight':
        if (closed) toggle();
        else if (open) moveToStop(at + 1);
        break;
      case 'ArrowLeft':
        if (open) toggle();
        else if (parentIndex(rows, index) >= 0) focusRow(rows[parentIndex(rows, index)]!.key);
        break;
      case 'Enter':
        if (row.kind === 'note') toggle();
        else handlers.onOpen(row.task);
        break;
      case ' ':
        if (row.kind === 'note') toggle();
        else handlers.onTick(row.task);
        break;
      default:
        return;
    }
    event.preventDefault();
  };

  const onFocus = (event: FocusEvent<HTMLDivElement>) => {
    focusInside.current = true;
    const key = (event.target as HTMLElement).dataset.navKey;
    if (key !== undefined) setFocusedKey(key);
  };

  const onBlur = (event: FocusEvent<HTMLDivElement>) => rovingFocusBlur(event, focusInside, setKeyboardMode);

  const drawnIndices: number[] = [];
  for (let i = start; i < end; i++) drawnIndices.push(i);
  // The focused row and the one Tab reaches stay drawn when scrolled away: the focus needs a place.
  for (const extra of new Set([focusedIndex, tabStopIndex])) {
    if (extra >= 0 && (extra < start || extra >= end)) drawnIndices.push(extra);
  }

  const drawn = drawnIndices.map((i) => {
    const row = rows[i]!;
    const top = layout.tops[i]!;
    const height = layout.heights[i]!;
    const place = places[i]!;
    const tabbable = i === tabStopIndex;
    const focused = keyboardMode && i === focusedIndex;
    switch (row.kind) {
      case 'folder':
        return (
          // The notes' names hold their folder path: the heading is for the eye.
          <div key={row.key} className="todo-folder" style={{ top, height }} title={row.folderPath || todoTexts.ROOT_PATH} aria-hidden>
            {row.folderPath || todoTexts.ROOT_PATH}
          </div>
        );
      case 'note':
        return (
          <NoteHeader
            key={row.key}
            note={row.note}
            collapsed={row.collapsed}
            top={top}
            height={height}
            onToggle={onToggleNote}
            place={place}
            navKey={row.key}
            tabbable={tabbable}
            focused={focused}
          />
        );
      case 'task':
      case 'subtask':
        return (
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
            place={place}
            navKey={row.key}
            tabbable={tabbable}
            focused={focused}
          />
        );
    }
  });

  return (
    <div
      ref={container}
      className={`todo-list${narrow ? ' todo-list--narrow' : ''}`}
      data-todo-list=""
      onScroll={onScroll}
      onKeyDown={onKeyDown}
      onFocus={onFocus}
      onBlur={onBlur}
    >
      <div ref={list} className="todo-list__rows" style={{ height: layout.total }} role="tree" aria-label={todoTexts.LIST_LABEL}>
        {drawn}
      </div>
    </div>
  );
}
