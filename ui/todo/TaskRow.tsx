// One task of the list: its checkbox, its text (which leads to its line) and its due date.
// A top-level task with sub-tasks carries the chevron that folds them.
import { Calendar, Check, ChevronDown, ChevronRight } from 'lucide-react';
import { memo } from 'react';
import { messages } from '../shell/messages';
import type { TodoItem, TodoStatus } from './todoParser';
import { TICK_LABELS } from './todoTexts';
import { formatDueDate, isOverdue } from './todoView';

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
}: TaskRowProps) {
  const Chevron = subtasksCollapsed ? ChevronRight : ChevronDown;
  const subtaskLabel = subtasksCollapsed ? messages.TODO_EXPAND_SUBTASKS : messages.TODO_COLLAPSE_SUBTASKS;
  const overdue = isOverdue(task, now);
  return (
    <div
      className={`todo-row todo-row--${task.status}${depth === 1 ? ' todo-row--subtask' : ''}`}
      style={{ top, height }}
      data-task-id={task.id}
    >
      <span className="todo-row__gutter">
        {subtaskCount > 0 && (
          <button
            type="button"
            className="todo-row__fold"
            aria-label={subtaskLabel}
            title={subtaskLabel}
            aria-expanded={!subtasksCollapsed}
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
        title={TICK_LABELS[task.status]}
        onClick={() => handlers.onTick(task)}
      >
        <StatusMark status={task.status} />
      </button>
      <button
        type="button"
        className="todo-row__body"
        title={`${task.fileName}:${task.lineNumber}`}
        onClick={() => handlers.onOpen(task)}
      >
        <span className="todo-row__text">{task.text}</span>
        {task.dueDate && (
          <span className={`todo-row__due${overdue ? ' is-overdue' : ''}`}>
            <Calendar size={10} aria-hidden />
            {formatDueDate(task.dueDate)}
          </span>
        )}
      </button>
    </div>
  );
});
