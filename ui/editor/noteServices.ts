// The app's stores and registries as seen by a note editor.
import { toast } from 'sonner';
import { eventBus } from '../shell/eventBus';
import { registerOpenEditor } from '../workspace/openEditors';
import { registerPendingSave } from '../workspace/pendingSaves';
import { ENCRYPTED_PLACEHOLDER, useFileSystemStore } from '../workspace/fileSystemStore';
import { isEncryptedText } from '../workspace/encryptedNote';
import { clearPendingScroll, takePendingScroll } from '../shell/pendingScroll';
import { useTodoStore } from '../todo/todoStore';
import { editorStore } from './editorStore';
import type { NoteServices } from './noteController';

export const appNoteServices: NoteServices = {
  openFile: (id) => useFileSystemStore.getState().openFile(id),
  saveFile: (id, text) => useFileSystemStore.getState().saveFile(id, text),
  parseFileForTodos: (id, name, folderPath, text) => useTodoStore.getState().parseFileForTodos(id, name, folderPath, text),
  takePendingScroll,
  clearPendingScroll,
  setSaveStatus: (id, status) => editorStore.getState().setSaveStatus(id, status),
  setDirty: (id, dirty) => editorStore.getState().setDirty(id, dirty),
  closeFile: (id) => editorStore.getState().closeFile(id),
  registerOpenEditor,
  registerPendingSave,
  onScrollToLine: (handler) => eventBus.on('scroll-to-line', handler),
  // Ciphertext too: edited as text and saved, it would no longer open with any password.
  isLockedContent: (text) => text === ENCRYPTED_PLACEHOLDER || isEncryptedText(text),
  toastError: (text) => void toast.error(text),
  toastInfo: (text) => void toast.info(text),
  now: () => Date.now(),
};
