// The to-do panel's texts that have no catalogue entry (its set of entries is fixed). Kept
// together so moving them into the catalogue later is one edit.
import type { TodoSortOrder } from '../shell/preferencesStore';
import type { TodoStatus } from './todoParser';

export const todoTexts = {
  SEARCH_OPEN: 'Search tasks',
  /** The accessible name of the list of tasks. */
  LIST_LABEL: 'Tasks',
  ADVANCED_FILTERS: 'Advanced filters',
  SORT: 'Sort',
  /** How a folder path shows when it is empty. */
  ROOT_PATH: '/',
  CLOUD_MARK: '☁',
  LOCAL_MARK: '💻',
} as const;

export const SORT_LABELS: Readonly<Record<TodoSortOrder, string>> = {
  'by-file': 'By file',
  'by-due-date-asc': 'Due date ↑',
  'by-due-date-desc': 'Due date ↓',
};

/** A checkbox's accessible name says what a click does. */
export const TICK_LABELS: Readonly<Record<TodoStatus, string>> = {
  incomplete: 'Mark in progress',
  'in-progress': 'Mark complete',
  completed: 'Mark incomplete',
};
