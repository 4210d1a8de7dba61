// The keyboard shortcuts handled for the whole window. "Command" is the command key or the
// control key. Rules are tried in order; the first that applies acts and stops the key's
// default action.
import { useEffect } from 'react';
import { editorStore } from '../editor/editorStore';
import { useFileSystemStore } from '../workspace/fileSystemStore';
import { eventBus } from './eventBus';
import { preferencesStore } from './preferencesStore';
import { filledSlots } from './slots/filledSlots';

const TEXT_INPUT_TYPES = new Set(['', 'text', 'search', 'email', 'url', 'tel', 'password', 'number']);

/** A text input or a text area: where Escape belongs to the field. */
export function isTextField(element: Element | null): boolean {
  if (element instanceof HTMLTextAreaElement) return true;
  return element instanceof HTMLInputElement && TEXT_INPUT_TYPES.has(element.type.toLowerCase());
}

/** A text field or editable content (the editor): where plain letters are typed text. */
export function isTypingTarget(element: Element | null): boolean {
  if (element === null) return false;
  if (isTextField(element) || (element as HTMLElement).isContentEditable) return true;
  // Also read the attribute: not every DOM implements isContentEditable.
  const host = element.closest('[contenteditable]');
  return host !== null && host.getAttribute('contenteditable')?.toLowerCase() !== 'false';
}

export function focusFileTree(): void {
  document.querySelector<HTMLElement>('[data-file-tree]')?.focus();
}

export const NEW_CANVAS_NAME = 'Untitled.canvas';

/** Acts on a key-down event if a shortcut applies; true when one did. */
export function handleShortcutKey(event: KeyboardEvent): boolean {
  // A dialog closing on Escape, or an editor that used the key, already answered it.
  if (event.defaultPrevented || event.isComposing) return false;

  const preferences = preferencesStore.getState();
  const editor = editorStore.getState();
  const firstRootId = useFileSystemStore.getState().directories[0]?.id;
  const command = event.metaKey || event.ctrlKey;
  const { key, shiftKey: shift, altKey: alt } = event;
  const focused = document.activeElement;

  const act = (run: () => void) => {
    event.preventDefault();
    run();
    return true;
  };
  const createFile = (defaultName?: string) => {
    if (firstRootId === undefined) return;
    eventBus.emit('create-file', defaultName === undefined ? { dirId: firstRootId } : { dirId: firstRootId, defaultName });
  };

  if (key === 'Escape') {
    if (preferences.zenMode) return act(preferences.toggleZenMode);
    if (isTextField(focused)) return false;
    if (editor.splitMode) return act(editor.toggleSplit);
    const primary = editor.primaryFileId;
    if (primary !== null) {
      return act(() => {
        editor.closeFile(primary);
        focusFileTree();
      });
    }
    return false;
  }

  if (command) {
    // With Shift the letter arrives in upper case (or lower, with Caps Lock on).
    const shifted = (letter: string) => shift && key.toLowerCase() === letter;
    if (!shift && key === 'n' && firstRootId !== undefined) return act(() => createFile());
    if (shifted('n') && firstRootId !== undefined) {
      return act(() => eventBus.emit('create-folder', { dirId: firstRootId }));
    }
    if (key === '1') return act(focusFileTree);
    // Panels not built yet leave their keys to the browser.
    if (shifted('f') && filledSlots.search) return act(preferences.toggleSearchPanel);
    if (shifted('o') && filledSlots.outline) return act(preferences.toggleTocPanel);
  }

  // Single keys: anywhere with Command, otherwise only outside text.
  if (shift || alt) return false;
  if (!command && isTypingTarget(focused)) return false;
  switch (key) {
    case 'k':
      return act(() => createFile());
    case 'l':
      return act(() => {
        if (firstRootId !== undefined) eventBus.emit('create-folder', { dirId: firstRootId });
      });
    case 'j':
      return act(() => createFile(NEW_CANVAS_NAME));
    case 'm':
      return act(() => eventBus.emit('add-canvas-text-node'));
    case ']':
      return act(preferences.toggleRightPanel);
    case '[':
      return act(preferences.toggleLeftPanel);
    case 'f':
      if (!filledSlots.search) return false;
      return act(() => {
        if (!preferences.leftPanelCollapsed && preferences.searchPanelOpen) {
          eventBus.emit('focus-search-input');
          return;
        }
        if (preferences.leftPanelCollapsed) preferences.toggleLeftPanel();
        if (!preferences.searchPanelOpen) preferences.toggleSearchPanel();
      });
    default:
      return false;
  }
}

export function useGlobalShortcuts(): void {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      handleShortcutKey(event);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
}
