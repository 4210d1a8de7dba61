// What choosing a palette item does. Every effect goes through a store action or an event-bus
// request, so the palette holds no reference to the panels it drives.
import { editorStore } from '../../editor/editorStore';
import { eventBus } from '../../shell/eventBus';
import { preferencesStore } from '../../shell/preferencesStore';
import { NEW_CANVAS_NAME } from '../../shell/shortcuts';
import { toggleTheme } from '../../shell/theme';
import { MOBILE_WIDTH_QUERY } from '../../shell/useMediaQuery';
import { setPendingScroll } from '../../shell/pendingScroll';
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import type { CommandId, OpenFile } from './paletteItems';

/**
 * Opens a note in the editor, with the caret on `lineNumber` (1-based) when one is given. The
 * target waits in the pending slot for an editor that still has to load the note; one that
 * already shows it takes the event at once.
 */
export function openNote(file: OpenFile, lineNumber?: number): void {
  if (lineNumber !== undefined) setPendingScroll(file.id, lineNumber);
  editorStore.getState().openFile(file.id, file.name);
  // The narrow layout shows one thing at a time: bring the editor forward.
  if (typeof window.matchMedia === 'function' && window.matchMedia(MOBILE_WIDTH_QUERY).matches) {
    preferencesStore.getState().setMobileActiveTab('editor');
  }
  if (lineNumber !== undefined) eventBus.emit('scroll-to-line', { fileId: file.id, lineNumber });
}

export function runCommand(command: CommandId): void {
  const preferences = preferencesStore.getState();
  switch (command) {
    case 'search-files':
      return preferences.toggleSearchPanel();
    case 'toggle-outline':
      return preferences.toggleTocPanel();
    case 'toggle-theme':
      return toggleTheme();
    case 'toggle-todo':
      return preferences.toggleRightPanel();
    case 'zen-mode':
      return preferences.toggleZenMode();
    case 'new-canvas': {
      const firstRoot = useFileSystemStore.getState().directories[0];
      if (firstRoot !== undefined) eventBus.emit('create-file', { dirId: firstRoot.id, defaultName: NEW_CANVAS_NAME });
      return;
    }
    case 'lock-file':
      return eventBus.emit('encrypt-file');
    case 'unlock-file':
      return eventBus.emit('decrypt-file');
    case 'lock-all':
      void useFileSystemStore.getState().lockAllFiles();
      return;
  }
}
