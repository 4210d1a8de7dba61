// Going from a search result to its line in the editor. The line is also left as the pending
// target, so an editor still reading the note when the event comes takes it once the note is in.
import { editorStore } from '../../editor/editorStore';
import { eventBus } from '../../shell/eventBus';
import { setPendingScroll } from '../../shell/pendingScroll';
import type { SearchResult } from './searchFiles';

/** How long after opening the note the editor is asked to move to the line. */
export const SCROLL_DELAY_MS = 100;

export function openSearchResult({ fileId, fileName, lineNumber }: SearchResult): void {
  setPendingScroll(fileId, lineNumber);
  editorStore.getState().openFile(fileId, fileName);
  setTimeout(() => eventBus.emit('scroll-to-line', { fileId, lineNumber }), SCROLL_DELAY_MS);
}
