// The sheet's heavier sections (the file tree with its search, the task list) are fetched after
// the layout's first paint, when the phone is idle, or at once when the sheet is raised first.
import { preloadable } from '../preloadable';

export const filesSection = preloadable(() => import('./FilesSection').then((module) => module.FilesSection));
export const tasksSection = preloadable(() => import('./TasksSection').then((module) => module.TasksSection));

/** Fetches both; a failure shows where the section is drawn, so it is only silenced here. */
export function loadSheetSections(): Promise<unknown> {
  return Promise.all([filesSection.load(), tasksSection.load()]).catch(() => undefined);
}
