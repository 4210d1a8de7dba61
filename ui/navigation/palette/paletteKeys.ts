// The window-wide keys the palette owns while it is mounted: Command+P opens and closes it,
// Escape closes it, and Command+Shift+J toggles zen mode whether or not it is open.
// "Command" is the command key or the control key.
import { useLayoutEffect, useRef } from 'react';
import { preferencesStore } from '../../shell/preferencesStore';

export type PaletteKeyAction = 'toggle-palette' | 'close-palette' | 'toggle-zen';

type KeyFacts = Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey' | 'shiftKey' | 'altKey' | 'isComposing'>;

export function paletteKeyAction(event: KeyFacts, paletteOpen: boolean): PaletteKeyAction | null {
  if (event.isComposing) return null;
  const command = event.metaKey || event.ctrlKey;
  // With Shift the letter arrives in upper case (or lower, with Caps Lock on).
  const letter = event.key.toLowerCase();
  if (command && !event.altKey && letter === 'p' && !event.shiftKey) return 'toggle-palette';
  if (command && !event.altKey && letter === 'j' && event.shiftKey) return 'toggle-zen';
  if (paletteOpen && event.key === 'Escape') return 'close-palette';
  return null;
}

/**
 * Listens in the capture phase, ahead of the editor and the frame's own shortcuts: the
 * palette's keys are answered here and marked handled, so nothing else acts on them too.
 */
export function usePaletteKeys(open: boolean, setOpen: (open: boolean) => void): void {
  const state = useRef({ open, setOpen });
  state.current = { open, setOpen };
  // Listening from the moment the palette's place is in the page.
  useLayoutEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const action = paletteKeyAction(event, state.current.open);
      if (action === null) return;
      event.preventDefault();
      if (action === 'toggle-zen') preferencesStore.getState().toggleZenMode();
      else {
        const next = action === 'toggle-palette' ? !state.current.open : false;
        // Set at once, so a second press before the next render sees the change.
        state.current.open = next;
        state.current.setOpen(next);
      }
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, []);
}
