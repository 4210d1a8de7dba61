// The advanced filters: the sort order, and which root folders and folders the list draws
// from. Each section folds under its heading; the choices themselves are preferences.
import { ChevronDown, ChevronRight } from 'lucide-react';
import type { ReactNode } from 'react';
import { messages } from '../shell/messages';
import { preferencesStore, type TodoSortOrder } from '../shell/preferencesStore';
import { SORT_LABELS, todoTexts } from './todoTexts';
import { isFilterChecked, toggleFilterEntry, type RootRef } from './todoView';

export type FilterSectionName = 'sort' | 'sources' | 'folders';

function FilterSection({
  title,
  folded,
  onFold,
  children,
}: {
  title: string;
  folded: boolean;
  onFold(): void;
  children: ReactNode;
}) {
  const Chevron = folded ? ChevronRight : ChevronDown;
  return (
    <section className="todo-filter-section">
      <button type="button" className="todo-filter-section__heading" aria-expanded={!folded} onClick={onFold}>
        <Chevron size={12} aria-hidden />
        {title}
      </button>
      {!folded && children}
    </section>
  );
}

function FilterOption({
  label,
  checked,
  mark,
  onToggle,
}: {
  label: string;
  checked: boolean;
  mark?: string;
  onToggle(): void;
}) {
  return (
    <label className="todo-filter-option" title={label}>
      <input type="checkbox" checked={checked} onChange={onToggle} />
      <span className="todo-filter-option__label">{label}</span>
      {mark && (
        <span className="todo-filter-option__mark" aria-hidden>
          {mark}
        </span>
      )}
    </label>
  );
}

export interface TodoFilterBarProps {
  roots: readonly RootRef[];
  /** Distinct folder paths of all tasks, in their listed order. */
  folderPaths: readonly string[];
  /** Kept by the panel, so sections stay folded while the bar is closed and opened again. */
  folded: ReadonlySet<FilterSectionName>;
  onFold(section: FilterSectionName): void;
}

export function TodoFilterBar({ roots, folderPaths, folded, onFold: fold }: TodoFilterBarProps) {
  const sortOrder = preferencesStore((s) => s.todoSortOrder);
  const sourceFilter = preferencesStore((s) => s.todoSourceFilter);
  const folderFilter = preferencesStore((s) => s.todoFolderFilter);
  const preferences = preferencesStore.getState();
  const rootIds = roots.map((root) => root.id);

  return (
    <div className="todo-filter-bar">
      <FilterSection title={todoTexts.SORT} folded={folded.has('sort')} onFold={() => fold('sort')}>
        <div className="todo-pills" role="group" aria-label={todoTexts.SORT}>
          {(Object.keys(SORT_LABELS) as TodoSortOrder[]).map((order) => (
            <button
              key={order}
              type="button"
              className={`todo-pill${order === sortOrder ? ' is-chosen' : ''}`}
              aria-pressed={order === sortOrder}
              onClick={() => preferences.setTodoSort(order)}
            >
              {SORT_LABELS[order]}
            </button>
          ))}
        </div>
      </FilterSection>
      <FilterSection title={messages.TODO_FILTER_SOURCES} folded={folded.has('sources')} onFold={() => fold('sources')}>
        <div className="todo-filter-options">
          {roots.map((root) => (
            <FilterOption
              key={root.id}
              label={root.name}
              mark={root.source === 'google-drive' ? todoTexts.CLOUD_MARK : todoTexts.LOCAL_MARK}
              checked={isFilterChecked(sourceFilter, root.id)}
              onToggle={() => preferences.setTodoSourceFilter(toggleFilterEntry(sourceFilter, root.id, rootIds))}
            />
          ))}
        </div>
      </FilterSection>
      {folderPaths.length > 0 && (
        <FilterSection title={messages.TODO_FILTER_FOLDERS} folded={folded.has('folders')} onFold={() => fold('folders')}>
          <div className="todo-filter-options todo-filter-options--scroll">
            {folderPaths.map((path) => (
              <FilterOption
                key={path}
                label={path || todoTexts.ROOT_PATH}
                checked={isFilterChecked(folderFilter, path)}
                onToggle={() => preferences.setTodoFolderFilter(toggleFilterEntry(folderFilter, path, folderPaths))}
              />
            ))}
          </div>
        </FilterSection>
      )}
    </div>
  );
}
