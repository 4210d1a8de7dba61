// The footer under the editor: the primary note's counts on the left; conflicts, waiting
// writes, the active note's save state, file type and encoding on the right.
import { Fragment, type ReactNode } from 'react';
import { isCanvasFile } from '../services/supportedFiles';
import { messages } from '../shell/messages';
import { preferencesStore } from '../shell/preferencesStore';
import { editorStore, type SaveStatus } from './editorStore';
import './statusBar.css';

type Tone = 'success' | 'muted' | 'warning' | 'destructive';

const SAVE_LABELS: Record<SaveStatus, { label: string; tone: Tone }> = {
  saved: { label: `✓ ${messages.STATUS_SAVED}`, tone: 'success' },
  saving: { label: `⟳ ${messages.STATUS_SAVING}`, tone: 'muted' },
  unsaved: { label: `● ${messages.STATUS_UNSAVED}`, tone: 'warning' },
  error: { label: `✗ ${messages.STATUS_ERROR}`, tone: 'destructive' },
  queued: { label: `⇡ ${messages.STATUS_QUEUED}`, tone: 'warning' },
  conflict: { label: `⚠ ${messages.STATUS_CONFLICT}`, tone: 'destructive' },
};

// The catalogue has no entry for this tooltip yet; it lives here, in one place, until it gets one.
const REVIEW_CONFLICTS_TITLE = 'Review conflicting changes';

const toneColour = (tone: Tone) => `hsl(var(--color-${tone}))`;

export interface StatusBarProps {
  /** Conflicts the save pipeline is holding; the button shows only when there are some. */
  conflictCount?: number;
  /** Writes staged while offline and not yet synced. */
  pendingWriteCount?: number;
  /** Opens the conflict dialog. */
  onReviewConflicts?: () => void;
}

export function StatusBar({ conflictCount = 0, pendingWriteCount = 0, onReviewConflicts }: StatusBarProps) {
  const zenMode = preferencesStore((state) => state.zenMode);
  const primaryFileId = editorStore((state) => state.primaryFileId);
  const primaryFileName = editorStore((state) => state.primaryFileName);
  const wordCount = editorStore((state) => state.wordCount);
  const charCount = editorStore((state) => state.charCount);
  const saveStatus = editorStore((state) => {
    const activeId = state.getActiveFileId();
    return activeId === null ? undefined : state.fileStatus[activeId]?.saveStatus;
  });

  if (zenMode) return null;

  const isCanvas = primaryFileName !== null && isCanvasFile(primaryFileName);
  // Counting words makes no sense for a board of cards.
  const showCounts = primaryFileId !== null && !isCanvas;

  const rightItems: Array<{ key: string; node: ReactNode }> = [];
  if (conflictCount > 0) {
    rightItems.push({
      key: 'conflicts',
      node: (
        <button
          type="button"
          className="status-bar__conflicts"
          title={REVIEW_CONFLICTS_TITLE}
          onClick={onReviewConflicts}
        >
          {`⚠ ${conflictCount} ${messages.CONFLICT_BADGE}${conflictCount > 1 ? 's' : ''}`}
        </button>
      ),
    });
  }
  if (pendingWriteCount > 0) {
    rightItems.push({
      key: 'pending',
      node: (
        <span className="status-bar__pending" title={messages.STATUS_QUEUED_TOAST}>
          {`⇡ ${pendingWriteCount} ${messages.STATUS_PENDING_SYNC}`}
        </span>
      ),
    });
  }
  if (saveStatus !== undefined) {
    const { label, tone } = SAVE_LABELS[saveStatus];
    rightItems.push({
      key: 'save',
      node: (
        <span className="status-bar__save" style={{ color: toneColour(tone) }}>
          {label}
        </span>
      ),
    });
  }
  rightItems.push({ key: 'type', node: <span>{isCanvas ? messages.CANVAS_FILE_TYPE : messages.STATUS_FILE_TYPE}</span> });
  rightItems.push({ key: 'encoding', node: <span>{messages.STATUS_ENCODING}</span> });

  return (
    <footer className="status-bar">
      <div className="status-bar__left">
        {showCounts && (
          <>
            <span>{`${wordCount.toLocaleString()} ${messages.EDITOR_WORDS}`}</span>
            <span className="status-bar__dot" aria-hidden="true">
              ·
            </span>
            <span>{`${charCount.toLocaleString()} ${messages.EDITOR_CHARS}`}</span>
          </>
        )}
      </div>
      <div className="status-bar__right">
        {rightItems.map(({ key, node }) => (
          <Fragment key={key}>
            {node}
            <span className="status-bar__divider" aria-hidden="true" />
          </Fragment>
        ))}
      </div>
    </footer>
  );
}
