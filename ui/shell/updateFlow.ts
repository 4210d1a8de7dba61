// The update conversation, all in toasts: one check at start that offers a newer version,
// and the install flow the offer's button starts (check again, download and verify,
// install; the new version runs from the next start, Mirel never restarts itself).
import { toast } from 'sonner';
import { editorStore } from '../editor/editorStore';
import { invoke, type OfferedUpdate } from '../services/hostBridge';
import { isWindowsHost } from '../services/platform';
import { waitForPendingSaves } from '../workspace/pendingSaves';
import { PENDING_SAVE_WAIT_MS } from '../workspace/savePipeline';
import { formatMessage, messages } from './messages';

/** Toasts that wait for the user stay until they act. */
const UNTIL_DISMISSED = Infinity;

async function release(update: OfferedUpdate): Promise<void> {
  try {
    await invoke('resources.close', { id: update.id });
  } catch (error) {
    console.warn('[useUpdateCheck] could not release the update:', error);
  }
}

function offerButtons() {
  return {
    action: { label: messages.UPDATE_INSTALL, onClick: () => void runInstallFlow() },
    cancel: { label: messages.UPDATE_LATER, onClick: () => {} },
  };
}

/**
 * Windows replaces a running program's files only once it has closed its notes: the open
 * notes must be saved first. The message that stops the install, or null to go on.
 */
async function unsavedNoteMessage(): Promise<string | null> {
  const { primaryFileId, primaryFileName, secondaryFileId, secondaryFileName } = editorStore.getState();
  const open = [
    { id: primaryFileId, name: primaryFileName },
    { id: secondaryFileId, name: secondaryFileName },
  ].filter((file): file is { id: string; name: string | null } => file.id !== null);
  if (!(await waitForPendingSaves(open.map((file) => file.id), PENDING_SAVE_WAIT_MS))) {
    return messages.SAVE_STILL_RUNNING;
  }
  const statuses = editorStore.getState().fileStatus;
  const failed = open.find((file) => {
    const status = statuses[file.id]?.saveStatus;
    return status === 'error' || status === 'conflict';
  });
  return failed ? formatMessage(messages.UPDATE_SAVE_FAILED, { name: failed.name || failed.id }) : null;
}

/** Checks, downloads, verifies and installs, telling the user in one toast replaced in place. */
export async function runInstallFlow(): Promise<void> {
  const id = toast.loading(messages.UPDATE_CHECKING);
  let update: OfferedUpdate | null = null;
  try {
    update = await invoke('updater.check');
    if (!update) {
      toast.success(messages.UPDATE_NONE, { id });
      return;
    }
    toast.loading(formatMessage(messages.UPDATE_INSTALLING, { version: update.version }), { id });
    await invoke('updater.download', { id: update.id });
    if (isWindowsHost()) {
      const blocked = await unsavedNoteMessage();
      if (blocked !== null) {
        toast.error(blocked, { id, duration: UNTIL_DISMISSED, ...offerButtons() });
        return;
      }
    }
    await invoke('updater.install', { id: update.id });
    toast.success(formatMessage(messages.UPDATE_INSTALLED, { version: update.version }), {
      id,
      duration: UNTIL_DISMISSED,
      closeButton: true,
    });
  } catch (error) {
    console.error('[useUpdateCheck] install failed:', error);
    toast.error(messages.UPDATE_FAILED, { id, duration: UNTIL_DISMISSED, ...offerButtons() });
  } finally {
    if (update) await release(update);
  }
}

/**
 * The check made once per start: offers a newer version in a toast while the frame is
 * still mounted; a failed check is only logged.
 */
export async function checkForUpdateAtStart(isMounted: () => boolean): Promise<void> {
  let update: OfferedUpdate | null;
  try {
    update = await invoke('updater.check');
  } catch (error) {
    console.warn('[useUpdateCheck] update check failed:', error);
    return;
  }
  if (!update) return;
  const { version } = update;
  await release(update);
  if (!isMounted()) return;
  toast(formatMessage(messages.UPDATE_AVAILABLE, { version }), { duration: UNTIL_DISMISSED, ...offerButtons() });
}
