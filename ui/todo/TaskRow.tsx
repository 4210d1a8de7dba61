// One task of the list: its checkbox, its text (which leads to its line) and its due date.
// A top-level task with sub-tasks carries the chevron that folds them. The row is an item of
// the list's tree, named by its text and checked as its task stands; the keyboard works the
// row as a whole (the list handles its keys), so the buttons inside are for the pointer.
import { Calendar, Check, ChevronDown, ChevronRight } from 'lucide-react';
import { memo, useId } from 'react';
import { messages } from '../shell/messages';
import type { TodoItem, TodoStatus } from './todoParser';
import { TICK_LABELS } from './todoTexts';
import type { RowPlace } from './todoRows';
import { formatDueDate, isOverdue } from './todoView';

const CHECKED: Readonly<Record<TodoStatus, 'true' | 'false' | 'mixed'>> = {
  incomplete: 'false',
  'in-progress': 'mixed',
  completed: 'true',
};

/** The drawn state square, shared by the rows' checkboxes and the state filters. */
export function StatusMark({ status }: { status: TodoStatus }) {
  return (
    <span className={`todo-mark todo-mark--${status}`} aria-hidden>
      {status === 'completed' && <Check className="todo-mark__check" strokeWidth={3.5} />}
      {status === 'in-progress' && <span className="todo-mark__dash" />}
    </span>
  );
}

/** One object for all rows, so that rows re-render only when their own task changes. */
export interface TaskRowHandlers {
  onTick(task: TodoItem): void;
  onOpen(task: TodoItem): void;
  onToggleSubtasks(taskId: string): void;
}

export interface TaskRowProps {
  task: TodoItem;
  top: number;
  height: number;
  /** 0 for a top-level task; sub-tasks are indented with a line on their left. */
  depth: 0 | 1;
  subtaskCount: number;
  subtasksCollapsed: boolean;
  /** Milliseconds; overdue dates are judged against it. */
  now: number;
  handlers: TaskRowHandlers;
  place: RowPlace;
  /** The list's roving focus key of this row. */
  navKey: string;
  /** The one row of the list that Tab reaches. */
  tabbable: boolean;
  focused: boolean;
}

export const TaskRow = memo(function TaskRow({
  task,
  top,
  height,
  depth,
  subtaskCount,
  subtasksCollapsed,
  now,
  handlers,
  place,
  navKey,
  tabbable,
  focused,
}: TaskRowProps) {
  const Chevron = subtasksCollapsed ? ChevronRight : ChevronDown;
  const subtaskLabel = subtasksCollapsed ? messages.TODO_EXPAND_SUBTASKS : messages.TODO_COLLAPSE_SUBTASKS;
  const overdue = isOverdue(task, now);
  const textId = useId();
  const dueId = useId();
  return (
    <div
      className={`todo-row todo-row--${task.status}${depth === 1 ? ' todo-row--subtask' : ''}${focused ? ' is-focused' : ''}`}
      style={{ top, height }}
      data-task-id={task.id}
      role="treeitem"
      // Named by what it shows, its text and due date, not by the buttons' labels.
      aria-labelledby={task.dueDate ? `${textId} ${dueId}` : textId}
      aria-checked={CHECKED[task.status]}
      aria-expanded={subtaskCount > 0 ? !subtasksCollapsed : undefined}
      aria-level={place.level}
      aria-posinset={place.position}
      aria-setsize={place.count}
      tabIndex={tabbable ? 0 : -1}
      data-nav-key={navKey}
    >
      <span className="todo-row__gutter">
        {subtaskCount > 0 && (
          <button
            type="button"
            className="todo-row__fold"
            aria-label={subtaskLabel}
            title={subtaskLabel}
            aria-expanded={!subtasksCollapsed}
            tabIndex={-1}
            onClick={() => handlers.onToggleSubtasks(task.id)}
          >
            <Chevron size={12} aria-hidden />
          </button>
        )}
      </span>
      <button
        type="button"
        className="todo-row__tick"
        aria-label={TICK_LABELS[task.status]}
        // The box says which task it ticks, after what a click does.
        aria-describedby={textId}
        title={TICK_LABELS[task.status]}
        tabIndex={-1}
        onClick={() => handlers.onTick(task)}
      >
        <StatusMark status={task.status} />
      </button>
      <button
        type="button"
        className="todo-row__body"
        title={`${task.fileName}:${task.lineNumber}`}
        tabIndex={-1}
        onClick={() => handlers.onOpen(task)}
      >
        <span className="todo-row__text" id={textId}>
          {task.text}
        </span>
        {/* Keeps the text and the date apart as words wherever the row's text is read. */}{' '}
        {task.dueDate && (
          <span className={`todo-row__due${overdue ? ' is-overdue' : ''}`} id={dueId}>
            <Calendar size={10} aria-hidden />
            {formatDueDate(task.dueDate)}
          </span>
        )}
      </button>
    </div>
  );
});
