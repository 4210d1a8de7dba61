// The thin column shown instead of the collapsed left panel.
import { ChevronRight, Command, FolderTree, ListTodo } from 'lucide-react';
import { useState, type MouseEvent } from 'react';
import { messages } from './messages';
import { preferencesStore } from './preferencesStore';
import { EXPAND_SIDEBAR_LABEL } from './shellTexts';
import { requestCommandPalette } from './commandPalette';
import { Logo } from './Logo';
import { filledSlots } from './slots/filledSlots';

export function openLeftPanel(): void {
  const preferences = preferencesStore.getState();
  if (preferences.leftPanelCollapsed) preferences.toggleLeftPanel();
}

const onButton = (event: MouseEvent) => (event.target as Element).closest('button') !== null;

export function CollapsedRail() {
  const [hinting, setHinting] = useState(false);

  return (
    <nav
      className="collapsed-rail"
      data-region="collapsed-rail"
      onClick={(event) => {
        if (!onButton(event)) openLeftPanel();
      }}
      onMouseMove={(event) => setHinting(!onButton(event))}
      onMouseLeave={() => setHinting(false)}
    >
      <button
        type="button"
        className="icon-button rail-button rail-button--logo"
        title={messages.APP_NAME}
        aria-label={EXPAND_SIDEBAR_LABEL}
        onClick={openLeftPanel}
      >
        <Logo size={22} />
      </button>
      <div className="collapsed-rail__filler" aria-hidden="true">
        <ChevronRight className={`collapsed-rail__chevron${hinting ? ' is-visible' : ''}`} size={16} />
      </div>
      {filledSlots.palette && (
        <button
          type="button"
          className="icon-button rail-button"
          title={messages.TOPBAR_OPEN_CMD_PALETTE}
          aria-label={messages.TOPBAR_OPEN_CMD_PALETTE}
          onClick={() => {
            openLeftPanel();
            requestCommandPalette();
          }}
        >
          <Command size={16} />
        </button>
      )}
      <button
        type="button"
        className="icon-button rail-button"
        title={`${messages.SIDEBAR_TODO} (Ctrl+])`}
        aria-label={`${messages.SIDEBAR_TODO} (Ctrl+])`}
        onClick={() => preferencesStore.getState().toggleRightPanel()}
      >
        <ListTodo size={16} />
      </button>
      <button
        type="button"
        className="icon-button rail-button"
        title={`${messages.SIDEBAR_TREE_TOGGLE} (Ctrl+[)`}
        aria-label={`${messages.SIDEBAR_TREE_TOGGLE} (Ctrl+[)`}
        onClick={openLeftPanel}
      >
        <FolderTree size={16} />
      </button>
    </nav>
  );
}
