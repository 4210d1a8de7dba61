// The sheet's Recent section: the notes opened lately, newest first.
import { Clock, FileText } from 'lucide-react';
import { editorStore } from '../../editor/editorStore';
import { messages } from '../messages';
import { preferencesStore } from '../preferencesStore';

export function RecentSection() {
  const recent = preferencesStore((s) => s.recentFiles);
  const primaryId = editorStore((s) => s.primaryFileId);
  if (recent.length === 0) {
    return (
      <div className="mobile-recent__empty">
        <Clock size={32} strokeWidth={1.5} aria-hidden />
        <p>{messages.MOBILE_RECENT_EMPTY}</p>
      </div>
    );
  }
  return (
    <ul className="mobile-recent mobile-section__scroll">
      {recent.map((entry) => (
        <li key={entry.fileId}>
          <button
            type="button"
            className={entry.fileId === primaryId ? 'mobile-recent__row is-current' : 'mobile-recent__row'}
            aria-current={entry.fileId === primaryId ? 'page' : undefined}
            onClick={() => editorStore.getState().openFile(entry.fileId, entry.fileName)}
          >
            <FileText size={15} aria-hidden />
            <span>{entry.fileName}</span>
          </button>
        </li>
      ))}
    </ul>
  );
}
