// The sheet's Tasks section: a filter over the task texts, the count of open tasks, and the
// to-do panel. The filter is emptied when the section goes away.
import { ListFilter, X } from 'lucide-react';
import { useEffect, useMemo } from 'react';
import { pendingCount } from '../../todo/todoView';
import { useTodoStore } from '../../todo/todoStore';
import { messages } from '../messages';
import { preferencesStore } from '../preferencesStore';
import { LazyRegion, TodoRegion } from '../regions';

function OpenCount() {
  const items = useTodoStore((s) => s.items);
  const count = useMemo(() => pendingCount(items.values()), [items]);
  return (
    <p className="mobile-tasks__count" data-open-count={count}>
      {count} {messages.MOBILE_TASKS_OPEN_COUNT}
    </p>
  );
}

export function TasksSection({ active }: { active: boolean }) {
  const query = preferencesStore((s) => s.todoSearchQuery);
  const { setTodoSearchQuery } = preferencesStore.getState();

  useEffect(() => {
    if (!active) return;
    return () => preferencesStore.getState().setTodoSearchQuery('');
  }, [active]);

  return (
    <div className="mobile-tasks">
      <div className="mobile-field">
        <ListFilter size={15} className="mobile-field__icon" aria-hidden />
        <input
          type="search"
          className="mobile-field__input"
          placeholder={messages.MOBILE_SEARCH_TASKS_PLACEHOLDER}
          aria-label={messages.MOBILE_SEARCH_TASKS_PLACEHOLDER}
          value={query}
          onChange={(event) => setTodoSearchQuery(event.target.value)}
        />
        {query !== '' && (
          <button
            type="button"
            className="icon-button mobile-field__clear"
            title={messages.SEARCH_PANEL_CLOSE}
            aria-label={messages.SEARCH_PANEL_CLOSE}
            onClick={() => setTodoSearchQuery('')}
          >
            <X size={15} aria-hidden />
          </button>
        )}
      </div>
      {query === '' && <OpenCount />}
      <div className="mobile-tasks__panel">
        <LazyRegion region="todo" component={TodoRegion} />
      </div>
    </div>
  );
}
