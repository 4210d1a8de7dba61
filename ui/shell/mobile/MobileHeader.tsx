// The slim header: the open note's name, the save state as a coloured dot, and the "more"
// button that opens the settings sheet.
import { Moon, MoreHorizontal, Sun } from 'lucide-react';
import { useState } from 'react';
import { editorStore } from '../../editor/editorStore';
import { APP_VERSION } from '../buildSettings';
import { IconButton } from '../IconButton';
import { messages } from '../messages';
import { preferencesStore } from '../preferencesStore';
import { PlainSheet } from './PlainSheet';

export type SyncState = 'conflict' | 'pending' | 'idle';

export function syncState(conflictCount: number, pendingWriteCount: number): SyncState {
  if (conflictCount > 0) return 'conflict';
  return pendingWriteCount > 0 ? 'pending' : 'idle';
}

const SYNC_LABELS: Readonly<Record<SyncState, string>> = {
  conflict: messages.MOBILE_SYNC_CONFLICT,
  pending: messages.MOBILE_SYNC_PENDING,
  idle: messages.MOBILE_SYNC_IDLE,
};

function SettingsSheet({ open, onClose }: { open: boolean; onClose(): void }) {
  const theme = preferencesStore((s) => s.theme);
  const dark = theme === 'dark';
  const ThemeIcon = dark ? Sun : Moon;
  const themeLabel = dark ? messages.THEME_TOGGLE_LIGHT : messages.THEME_TOGGLE_DARK;
  return (
    <PlainSheet open={open} onClose={onClose} title={messages.MOBILE_SETTINGS_TITLE} edge="bottom">
      <button
        type="button"
        className="mobile-settings__row"
        onClick={() => preferencesStore.getState().setTheme(dark ? 'light' : 'dark')}
      >
        <ThemeIcon size={18} aria-hidden />
        {themeLabel}
      </button>
      <p className="mobile-settings__version">
        {messages.APP_VERSION_LABEL} {APP_VERSION}
      </p>
    </PlainSheet>
  );
}

export interface MobileHeaderProps {
  conflictCount: number;
  pendingWriteCount: number;
}

export function MobileHeader({ conflictCount, pendingWriteCount }: MobileHeaderProps) {
  // The name of the last note is kept across restarts before the note itself is open again.
  const name = editorStore((s) => (s.primaryFileId === null ? null : s.primaryFileName));
  const [settingsOpen, setSettingsOpen] = useState(false);
  const sync = syncState(conflictCount, pendingWriteCount);
  return (
    <header className="mobile-header">
      <div className="mobile-header__row">
        <h1 className="mobile-header__title">{name ?? messages.APP_NAME}</h1>
        <span
          className="mobile-header__sync"
          data-sync={sync}
          role="img"
          aria-label={SYNC_LABELS[sync]}
          title={SYNC_LABELS[sync]}
        />
        <IconButton label={messages.MOBILE_MORE_ACTIONS} onClick={() => setSettingsOpen(true)} className="mobile-header__more">
          <MoreHorizontal size={20} aria-hidden />
        </IconButton>
      </div>
      <SettingsSheet open={settingsOpen} onClose={() => setSettingsOpen(false)} />
    </header>
  );
}
