// Going from a task row to its line in the editor. The target is left in the pending slot
// first: an editor that still has to load the note takes it when it is done, and one that
// already shows the note clears it while handling the event.
import { editorStore } from '../editor/editorStore';
import { eventBus } from '../shell/eventBus';
import { preferencesStore } from '../shell/preferencesStore';
import { isMobileHost } from '../services/platform';
import { MOBILE_WIDTH_QUERY } from '../shell/useMediaQuery';
import { setPendingScroll } from '../shell/pendingScroll';
import type { TodoItem } from './todoParser';


export function goToTask(task: TodoItem): void {
  setPendingScroll(task.fileId, task.lineNumber);
  editorStore.getState().openFile(task.fileId, task.fileName);
  // The mobile layout (phones and tablets, any narrow window) shows one thing at a time:
  // bring the editor forward.
  const narrow = typeof window.matchMedia === 'function' && window.matchMedia(MOBILE_WIDTH_QUERY).matches;
  if (narrow || isMobileHost()) {
    preferencesStore.getState().setMobileActiveTab('editor');
  }
  eventBus.emit('scroll-to-line', { fileId: task.fileId, lineNumber: task.lineNumber });
}
