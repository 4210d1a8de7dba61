// Guarding work that has not reached its file when the page goes away.
import { useEffect } from 'react';
import { editorStore, isUnsavedStatus, type FileStatus } from '../editor/editorStore';
import type { ConflictRecord } from '../workspace/savePipeline';
import { useFileSystemStore } from '../workspace/fileSystemStore';
import { flushPendingSaves } from '../workspace/pendingSaves';
import { LEAVE_PAGE_WARNING } from './shellTexts';

/**
 * An open note not saved yet, or a conflict whose user version would be lost: one being
 * discarded is settled, and one staged in the browser's database outlives the page.
 */
export function hasUnsavedWork(
  fileStatus: Record<string, FileStatus> = editorStore.getState().fileStatus,
  conflicts: Record<string, ConflictRecord> = useFileSystemStore.getState().saveConflicts,
): boolean {
  return (
    Object.values(fileStatus).some((entry) => isUnsavedStatus(entry.saveStatus)) ||
    Object.values(conflicts).some((conflict) => !conflict.discarding && !conflict.staged)
  );
}

function flushEditors(): void {
  void flushPendingSaves();
}

/** The browser's leave-page confirmation while work is unsaved; saves flushed when the page hides. */
export function useLeavePageGuard(): void {
  useEffect(() => {
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      if (!hasUnsavedWork()) return;
      event.preventDefault();
      // Older engines show the confirmation only for a return value.
      event.returnValue = LEAVE_PAGE_WARNING;
    };
    const onVisibilityChange = () => {
      if (document.visibilityState === 'hidden') flushEditors();
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    document.addEventListener('visibilitychange', onVisibilityChange);
    window.addEventListener('pagehide', flushEditors);
    return () => {
      window.removeEventListener('beforeunload', onBeforeUnload);
      document.removeEventListener('visibilitychange', onVisibilityChange);
      window.removeEventListener('pagehide', flushEditors);
    };
  }, []);
}
