// The floating new-note button, shown at peek while a folder is open.
import { Plus } from 'lucide-react';
import { messages } from '../messages';

export function NewNoteButton({ onClick }: { onClick(): void }) {
  return (
    <button
      type="button"
      className="mobile-new-note"
      title={messages.MOBILE_NEW_NOTE}
      aria-label={messages.MOBILE_NEW_NOTE}
      onClick={onClick}
    >
      <Plus size={26} aria-hidden />
    </button>
  );
}
