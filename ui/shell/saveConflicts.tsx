// The save-conflict dialog: a note changed elsewhere while the user edited it, and saving it
// waits until the user chooses which version to keep.
import * as Dialog from '@radix-ui/react-dialog';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { toast } from 'sonner';
import { useFileSystemStore } from '../workspace/fileSystemStore';
import type { ConflictChoice, ConflictRecord } from '../workspace/savePipeline';
import { formatMessage, messages } from './messages';
import { useOpenedOnce } from './useOpenedOnce';

export const CONFLICTS_TOAST_ID = 'save-conflicts';

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export interface SaveConflictDialogState {
  open: boolean;
  /** Conflicts the user still has to settle (not being discarded). */
  waiting: ConflictRecord[];
  openDialog(): void;
  /** "Decide later", Escape or a click outside: closes and leaves a reminder. */
  decideLater(): void;
}

/** Whether the dialog is open, and when it opens by itself. */
export function useSaveConflictDialog(): SaveConflictDialogState {
  const conflicts = useFileSystemStore((state) => state.saveConflicts);
  const waiting = useMemo(() => Object.values(conflicts).filter((conflict) => !conflict.discarding), [conflicts]);
  const [open, setOpen] = useState(false);
  const [reminderWanted, setReminderWanted] = useState(false);
  const knownIds = useRef<ReadonlySet<string>>(new Set());

  useEffect(() => {
    useFileSystemStore
      .getState()
      .loadSaveConflicts()
      .catch((error: unknown) => console.error('[App] could not read staged conflicts:', error));
  }, []);

  // A conflict the store did not hold before opens the dialog.
  useEffect(() => {
    const ids = Object.keys(conflicts);
    const gained = ids.some((id) => !knownIds.current.has(id));
    knownIds.current = new Set(ids);
    if (gained) setOpen(true);
  }, [conflicts]);

  useEffect(() => {
    if (open && waiting.length === 0) setOpen(false);
  }, [open, waiting.length]);

  useEffect(() => {
    if (open || waiting.length === 0) {
      toast.dismiss(CONFLICTS_TOAST_ID);
      if (waiting.length === 0) setReminderWanted(false);
      return;
    }
    if (!reminderWanted) return;
    toast.info(formatMessage(messages.SAVE_CONFLICT_WAITING, { count: waiting.length }), {
      id: CONFLICTS_TOAST_ID,
      duration: Infinity,
      action: { label: messages.SAVE_CONFLICT_RESOLVE, onClick: () => setOpen(true) },
    });
  }, [open, waiting.length, reminderWanted]);

  const openDialog = useCallback(() => setOpen(true), []);
  const decideLater = useCallback(() => {
    setOpen(false);
    setReminderWanted(true);
  }, []);

  return { open, waiting, openDialog, decideLater };
}

const CHOICES: ReadonlyArray<{ choice: ConflictChoice; label: string; hint: string }> = [
  { choice: 'mine', label: messages.SAVE_CONFLICT_KEEP_MINE, hint: messages.SAVE_CONFLICT_KEEP_MINE_HINT },
  { choice: 'theirs', label: messages.SAVE_CONFLICT_KEEP_THEIRS, hint: messages.SAVE_CONFLICT_KEEP_THEIRS_HINT },
  { choice: 'both', label: messages.SAVE_CONFLICT_KEEP_BOTH, hint: messages.SAVE_CONFLICT_KEEP_BOTH_HINT },
];

export interface SaveConflictDialogProps {
  open: boolean;
  waiting: readonly ConflictRecord[];
  onDecideLater(): void;
}

export function SaveConflictDialog({ open, waiting, onDecideLater }: SaveConflictDialogProps) {
  // One settlement at a time: two choices racing on one note would both write.
  const [busy, setBusy] = useState(false);
  const rendered = useOpenedOnce(open);

  const choose = async (conflict: ConflictRecord, choice: ConflictChoice) => {
    setBusy(true);
    try {
      await useFileSystemStore.getState().resolveSaveConflict(conflict.fileId, choice);
    } catch (error) {
      toast.error(
        formatMessage(messages.SAVE_CONFLICT_RESOLVE_FAILED, { name: conflict.fileName, message: errorText(error) }),
      );
    } finally {
      setBusy(false);
    }
  };

  if (!rendered) return null;
  return (
    <Dialog.Root
      open={open}
      onOpenChange={(next) => {
        if (!next) onDecideLater();
      }}
    >
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content className="dialog conflict-dialog">
          <Dialog.Title className="dialog__title">{messages.SAVE_CONFLICT_TITLE}</Dialog.Title>
          <Dialog.Description className="dialog__description">{messages.SAVE_CONFLICT_INTRO}</Dialog.Description>
          <ul className="conflict-list">
            {waiting.map((conflict) => (
              <li key={conflict.fileId} className="conflict-list__item">
                <span className="conflict-list__name" title={conflict.fileName}>
                  {conflict.fileName}
                </span>
                <span className="conflict-list__choices">
                  {CHOICES.map(({ choice, label, hint }) => (
                    <button
                      key={choice}
                      type="button"
                      className={`shell-button${choice === 'mine' ? ' shell-button--primary' : ''}`}
                      title={hint}
                      disabled={busy}
                      onClick={() => void choose(conflict, choice)}
                    >
                      {label}
                    </button>
                  ))}
                </span>
              </li>
            ))}
          </ul>
          <div className="dialog__footer">
            <button type="button" className="shell-button shell-button--quiet" disabled={busy} onClick={onDecideLater}>
              {messages.SAVE_CONFLICT_LATER}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
