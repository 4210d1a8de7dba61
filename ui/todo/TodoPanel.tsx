// The to-do panel: every task of the index, filtered and grouped by folder and note, ticked
// in place and opened at its line. Filter choices are preferences; which groups are folded
// and whether the search field is open last only while the panel is shown.
import { CircleDot, ListChecks, Search, SlidersHorizontal, X } from 'lucide-react';
import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from 'react';
import { IconButton } from '../shell/IconButton';
import { messages } from '../shell/messages';
import { preferencesStore, type TodoFilterStatus } from '../shell/preferencesStore';
import { useFileSystemStore } from '../workspace/fileSystemStore';
import { goToTask } from './goToTask';
import { ScanPrompts } from './ScanPrompts';
import { StatusMark, type TaskRowHandlers } from './TaskRow';
import { TodoFilterBar, type FilterSectionName } from './TodoFilterBar';
import { TodoList } from './TodoList';
import { flattenGroups } from './todoRows';
import { useTodoStore } from './todoStore';
import { todoTexts } from './todoTexts';
import { toggleTodo } from './toggleTodo';
import {
  filterTasks,
  folderPathsOf,
  groupTasks,
  pendingCount,
  subtasksByParent,
  type RootRef,
} from './todoView';
import './todoPanel.css';

const collator = new Intl.Collator();

/** The opened root folders as the panel needs them; the same array while none of that changes. */
function useRoots(): readonly RootRef[] {
  const directories = useFileSystemStore((s) => s.directories);
  const previous = useRef<readonly RootRef[]>([]);
  return useMemo(() => {
    const roots = directories.map(({ id, name, source }) => ({ id, name, source }));
    const last = previous.current;
    const same =
      roots.length === last.length &&
      roots.every((root, i) => root.id === last[i]!.id && root.name === last[i]!.name && root.source === last[i]!.source);
    if (!same) previous.current = roots;
    return previous.current;
  }, [directories]);
}

/** The current time, moved on at every local midnight, when due dates turn overdue. */
function useToday(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const midnight = new Date(now);
    midnight.setHours(24, 0, 0, 0);
    const timer = setTimeout(() => setNow(Date.now()), Math.max(1000, midnight.getTime() - Date.now()));
    return () => clearTimeout(timer);
  }, [now]);
  return now;
}

function toggledIn<T>(set: ReadonlySet<T>, value: T): ReadonlySet<T> {
  const next = new Set(set);
  if (!next.delete(value)) next.add(value);
  return next;
}

function TodoHeader({ count }: { count: number }) {
  const query = preferencesStore((s) => s.todoSearchQuery);
  const filterBarOpen = preferencesStore((s) => s.todoFilterBarOpen);
  // A search kept from an earlier showing stays visible, so the list never hides a filter.
  const [searchOpen, setSearchOpen] = useState(() => query !== '');
  const preferences = preferencesStore.getState();
  const closeSearch = () => {
    preferences.setTodoSearchQuery('');
    setSearchOpen(false);
  };

  return (
    <header className="todo-header">
      {searchOpen ? (
        <input
          className="todo-header__search"
          type="search"
          autoFocus
          value={query}
          placeholder={messages.TODO_SEARCH_PLACEHOLDER}
          aria-label={messages.TODO_SEARCH_PLACEHOLDER}
          onChange={(event) => preferences.setTodoSearchQuery(event.target.value)}
          onKeyDown={(event) => {
            if (event.key !== 'Escape') return;
            event.preventDefault();
            closeSearch();
          }}
        />
      ) : (
        <h2 className="todo-header__title">
          {messages.TODO_TITLE}
          <span className="todo-header__badge">{count}</span>
        </h2>
      )}
      <span className="todo-header__actions">
        {searchOpen ? (
          <IconButton
            label={messages.SEARCH_PANEL_CLOSE}
            onClick={() => (query !== '' ? preferences.setTodoSearchQuery('') : closeSearch())}
          >
            <X size={15} aria-hidden />
          </IconButton>
        ) : (
          <IconButton label={todoTexts.SEARCH_OPEN} onClick={() => setSearchOpen(true)}>
            <Search size={15} aria-hidden />
          </IconButton>
        )}
        <IconButton label={todoTexts.ADVANCED_FILTERS} active={filterBarOpen} onClick={preferences.toggleTodoFilterBar}>
          <SlidersHorizontal size={15} aria-hidden />
        </IconButton>
      </span>
    </header>
  );
}

const STATE_FILTERS: ReadonlyArray<{ status: TodoFilterStatus; label: string }> = [
  { status: 'incomplete', label: messages.TODO_FILTER_INCOMPLETE },
  { status: 'in-progress', label: messages.TODO_FILTER_IN_PROGRESS },
  { status: 'completed', label: messages.TODO_FILTER_DONE },
];

function StateFilters() {
  const filters = preferencesStore((s) => s.todoFilters);
  const preferences = preferencesStore.getState();
  return (
    <div className="todo-states" role="group">
      <button
        type="button"
        className={`todo-state todo-state--icon${filters.length === 0 ? ' is-pressed' : ''}`}
        title={messages.TODO_FILTER_ACTIVE}
        aria-label={messages.TODO_FILTER_ACTIVE}
        aria-pressed={filters.length === 0}
        onClick={preferences.clearTodoFilters}
      >
        <CircleDot size={14} aria-hidden />
      </button>
      {STATE_FILTERS.map(({ status, label }) => {
        const pressed = filters.includes(status);
        return (
          <button
            key={status}
            type="button"
            className={`todo-state${pressed ? ' is-pressed' : ''}`}
            title={label}
            aria-label={label}
            aria-pressed={pressed}
            onClick={() => preferences.toggleTodoFilter(status)}
          >
            <StatusMark status={status} />
            <span className="todo-state__label">{label}</span>
          </button>
        );
      })}
    </div>
  );
}

function EmptyList() {
  return (
    <div className="todo-empty">
      <ListChecks className="todo-empty__icon" size={44} strokeWidth={1.25} aria-hidden />
      <p className="todo-empty__title">{messages.TODO_EMPTY_TITLE}</p>
      <p className="todo-empty__subtitle">
        {messages.TODO_EMPTY_SUBTITLE} <code>{messages.TODO_EMPTY_CHECKBOX}</code> {messages.TODO_EMPTY_SUFFIX}
      </p>
    </div>
  );
}

export default function TodoPanel() {
  const items = useTodoStore((s) => s.items);
  const roots = useRoots();
  const statuses = preferencesStore((s) => s.todoFilters);
  // Typing stays quick with a large index: the list follows the field when it can.
  const search = useDeferredValue(preferencesStore((s) => s.todoSearchQuery));
  const sourceIds = preferencesStore((s) => s.todoSourceFilter);
  const folderFilter = preferencesStore((s) => s.todoFolderFilter);
  const filterBarOpen = preferencesStore((s) => s.todoFilterBarOpen);
  const sortOrder = preferencesStore((s) => s.todoSortOrder);
  const [collapsedNotes, setCollapsedNotes] = useState<ReadonlySet<string>>(() => new Set());
  const [collapsedTasks, setCollapsedTasks] = useState<ReadonlySet<string>>(() => new Set());
  const [foldedSections, setFoldedSections] = useState<ReadonlySet<FilterSectionName>>(() => new Set());
  const now = useToday();

  const count = useMemo(() => pendingCount(items.values()), [items]);
  const subtasks = useMemo(() => subtasksByParent(items.values()), [items]);
  const folderPaths = useMemo(() => (filterBarOpen ? folderPathsOf(items.values()) : []), [items, filterBarOpen]);
  const groups = useMemo(() => {
    const listed = filterTasks(items.values(), { statuses, search, sourceIds, folderPaths: folderFilter }, roots);
    return groupTasks(listed, sortOrder, collator);
  }, [items, statuses, search, sourceIds, folderFilter, roots, sortOrder]);
  const rows = useMemo(
    () => flattenGroups(groups, subtasks, collapsedNotes, collapsedTasks),
    [groups, subtasks, collapsedNotes, collapsedTasks],
  );

  const handlers = useMemo<TaskRowHandlers>(
    () => ({
      onTick: (task) => void toggleTodo(task),
      onOpen: goToTask,
      onToggleSubtasks: (taskId) => setCollapsedTasks((current) => toggledIn(current, taskId)),
    }),
    [],
  );
  const toggleNote = useCallback((key: string) => setCollapsedNotes((current) => toggledIn(current, key)), []);

  return (
    <section className="todo-panel" data-region="todo">
      <TodoHeader count={count} />
      {filterBarOpen && (
        <TodoFilterBar
          roots={roots}
          folderPaths={folderPaths}
          folded={foldedSections}
          onFold={(section) => setFoldedSections((current) => toggledIn(current, section))}
        />
      )}
      <StateFilters />
      <ScanPrompts roots={roots} />
      {groups.length === 0 ? (
        <EmptyList />
      ) : (
        <TodoList rows={rows} now={now} handlers={handlers} onToggleNote={toggleNote} />
      )}
    </section>
  );
}
