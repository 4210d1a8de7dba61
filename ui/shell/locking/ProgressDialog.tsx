// How far a folder-wide encryption operation has come. It sits above everything else and
// cannot be dismissed: it goes away when the operation ends. Cancel only raises the
// operation's cancel flag; the operation decides when to stop.
import * as Dialog from '@radix-ui/react-dialog';
import { messages } from '../messages';
import { lockingTexts } from './lockingTexts';
import './locking.css';

export type ProgressPhase = 'encrypting' | 'decrypting' | 'rolling-back';

/** What a folder operation reports as it goes. */
export interface ProgressReport {
  folderName: string;
  total: number;
  /** 1-based number of the file being worked on. */
  current: number;
  currentFile: string;
  phase: ProgressPhase;
}

/** Before the operation's first report. */
export const INITIAL_PROGRESS = (folderName: string, phase: ProgressPhase = 'encrypting'): ProgressReport => ({
  folderName,
  total: 0,
  current: 0,
  currentFile: '',
  phase,
});

const TITLES: Record<ProgressPhase, string> = {
  encrypting: messages.ENCRYPT_PROGRESS_ENCRYPTING,
  decrypting: messages.ENCRYPT_PROGRESS_DECRYPTING,
  'rolling-back': messages.ENCRYPT_PROGRESS_ROLLING_BACK,
};

/** Whole percent done; 0 until the total is known, never past 100. */
export function progressPercent(current: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.min(100, Math.max(0, Math.round((current / total) * 100)));
}

export function progressLine({ folderName, current, total, phase }: ProgressReport): string {
  if (phase === 'rolling-back') return lockingTexts.PROGRESS_UNDOING;
  return `${lockingTexts.PROGRESS_FILES_INSIDE}"${folderName}" — ${current}/${total}`;
}

export interface ProgressDialogProps {
  progress: ProgressReport;
  /** Without it there is no Cancel: an operation that cannot stop half way safely. */
  onCancel?(): void;
}

export function ProgressDialog({ progress, onCancel }: ProgressDialogProps) {
  const percent = progressPercent(progress.current, progress.total);
  const title = TITLES[progress.phase];
  const keepOpen = (event: Event) => event.preventDefault();
  return (
    <Dialog.Root open>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay progress-dialog__backdrop" />
        <Dialog.Content
          className="dialog progress-dialog"
          onEscapeKeyDown={keepOpen}
          onPointerDownOutside={keepOpen}
          onInteractOutside={keepOpen}
        >
          <Dialog.Title className="dialog__title">{title}</Dialog.Title>
          <Dialog.Description className="dialog__description">{progressLine(progress)}</Dialog.Description>
          <div
            className="progress-dialog__track"
            role="progressbar"
            aria-label={title}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent}
          >
            <div className="progress-dialog__bar" style={{ width: `${percent}%` }} />
          </div>
          <p className="progress-dialog__file" title={progress.currentFile}>
            {progress.currentFile}
          </p>
          {progress.phase !== 'rolling-back' && onCancel && (
            <div className="dialog__footer">
              <button type="button" className="shell-button" onClick={onCancel}>
                {messages.ENCRYPT_PROGRESS_CANCEL}
              </button>
            </div>
          )}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
