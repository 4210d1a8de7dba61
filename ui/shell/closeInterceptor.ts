// The desktop window asks the page before it closes (the host dispatches a cancelable
// "mirel:close-requested" on window once the page has said it listens). Unsaved work is
// flushed first, for at most PENDING_SAVE_WAIT_MS, then the page closes the window itself.
import { useEffect, useRef } from 'react';
import { toast } from 'sonner';
import { invoke, isHostPresent } from '../services/hostBridge';
import { useFileSystemStore } from '../workspace/fileSystemStore';
import { waitForPendingSaves } from '../workspace/pendingSaves';
import { PENDING_SAVE_WAIT_MS } from '../workspace/savePipeline';
import { messages } from './messages';
import { hasUnsavedWork } from './unsavedWork';

export const CLOSE_REQUESTED_EVENT = 'mirel:close-requested';

export interface CloseInterceptorDeps {
  /** A conflict the user has not settled yet (not being discarded). */
  hasWaitingConflicts(): boolean;
  hasUnsavedWork(): boolean;
  openConflictDialog(): void;
  showBeforeCloseNotice(): void;
  /** Flushes the pending saves and settles, however they end, within the time limit. */
  flushPendingSaves(): Promise<unknown>;
  closeWindow(): Promise<unknown>;
}

export interface CloseInterceptor {
  /** Handles one close request; cancelling it keeps the window open. */
  onCloseRequested(event: Event): void;
}

export function createCloseInterceptor(deps: CloseInterceptorDeps): CloseInterceptor {
  // Conflicts stop the first request only: the user was told, and a second close means it.
  let conflictsShown = false;
  // While the page closes the window itself, its own request must pass.
  let closing = false;

  async function flushThenClose() {
    try {
      await deps.flushPendingSaves();
    } catch (error) {
      console.error('[App] pending saves failed before closing:', error);
    }
    try {
      await deps.closeWindow();
    } catch (error) {
      closing = false;
      console.error('[App] could not close the window:', error);
    }
  }

  return {
    onCloseRequested(event) {
      if (closing) return;
      if (!conflictsShown && deps.hasWaitingConflicts()) {
        conflictsShown = true;
        event.preventDefault();
        deps.openConflictDialog();
        deps.showBeforeCloseNotice();
        return;
      }
      if (!deps.hasUnsavedWork()) return;
      event.preventDefault();
      closing = true;
      void flushThenClose();
    },
  };
}

export function hasWaitingConflicts(): boolean {
  return Object.values(useFileSystemStore.getState().saveConflicts).some((conflict) => !conflict.discarding);
}

// Registrations with the host run strictly in turn, so a quick unmount and remount (or an
// unmount before the host answered) always ends in the state of the last one.
let hostRegistrations: Promise<unknown> = Promise.resolve();

function queueHostRegistration(command: 'event.listen' | 'event.unlisten'): void {
  hostRegistrations = hostRegistrations.then(() =>
    invoke(command, { event: 'close-requested' }).catch((error: unknown) =>
      console.error(`[App] ${command} for close requests failed:`, error),
    ),
  );
}

/** On the desktop host: holds close requests while work is unsaved or conflicts wait. */
export function useCloseInterceptor(openConflictDialog: () => void): void {
  const openDialog = useRef(openConflictDialog);
  useEffect(() => {
    openDialog.current = openConflictDialog;
  });

  useEffect(() => {
    if (!isHostPresent()) return;
    const interceptor = createCloseInterceptor({
      hasWaitingConflicts,
      hasUnsavedWork: () => hasUnsavedWork(),
      openConflictDialog: () => openDialog.current(),
      showBeforeCloseNotice: () => toast.info(messages.SAVE_CONFLICT_BEFORE_CLOSE),
      flushPendingSaves: () => waitForPendingSaves(undefined, PENDING_SAVE_WAIT_MS),
      closeWindow: () => invoke('window.close'),
    });
    const onCloseRequested = (event: Event) => interceptor.onCloseRequested(event);
    window.addEventListener(CLOSE_REQUESTED_EVENT, onCloseRequested);
    queueHostRegistration('event.listen');
    return () => {
      window.removeEventListener(CLOSE_REQUESTED_EVENT, onCloseRequested);
      queueHostRegistration('event.unlisten');
    };
  }, []);
}
