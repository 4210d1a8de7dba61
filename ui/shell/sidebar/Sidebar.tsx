// The left panel: header, the browser warning, the tree of opened folders (or the empty
// state), the add-source footer and the bottom bar with the panel toggles and settings.
import {
  FolderOpen,
  FolderPlus,
  ListTodo,
  Moon,
  PanelLeft,
  Rows2,
  Rows3,
  Search,
  Settings,
  Sun,
  Timer,
  TriangleAlert,
} from 'lucide-react';
import { useState } from 'react';
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import { requestCommandPalette } from '../commandPalette';
import { filledSlots } from '../slots/filledSlots';
import { IconButton } from '../IconButton';
import { messages } from '../messages';
import { openExternalUrl } from '../openExternalUrl';
import { preferencesStore } from '../preferencesStore';
import { APP_VERSION, PRODUCT_WEBSITE_URL } from '../buildSettings';
import { addLocalFolder, hasFolderAccess } from './fileOperations';
import { FileTree } from './FileTree';
import { QuickFileButtons } from './QuickFilesSection';
import { useQuickFileDrop } from '../quickFileDrop';
import { DriveConnectButton } from './DriveConnect';
import { OneDriveConnectButton, useOneDriveTouchPreload } from './OneDriveConnect';
import { shortcutHints, sidebarTexts } from './sidebarTexts';
import { lockTimeoutButtonText, lockTimeoutLabel } from './treeModel';
import './sidebar.css';
import { Logo } from '../Logo';

// Dismissed for the rest of the run: the sidebar remounts whenever search takes its place.
let browserWarningDismissed = false;


function SidebarHeader() {
  const fontSize = preferencesStore((s) => s.sidebarFontSize);
  const density = preferencesStore((s) => s.sidebarDensity);
  const preferences = preferencesStore.getState();
  const densityTitle = density === 'dense' ? messages.SIDEBAR_DENSITY_DENSE : messages.SIDEBAR_DENSITY_SPARSE;
  const searchTitle = messages.SEARCH_PLACEHOLDER + shortcutHints.SEARCH;
  const DensityIcon = density === 'dense' ? Rows3 : Rows2;
  return (
    <header className="sidebar__header">
      <button
        type="button"
        className="icon-button sidebar__logo"
        title={messages.SIDEBAR_TREE_TOGGLE}
        aria-label={messages.SIDEBAR_TREE_TOGGLE}
        onClick={preferences.toggleLeftPanel}
      >
        <Logo size={20} />
      </button>
      <button
        type="button"
        className="sidebar__app-name"
        title={sidebarTexts.OPEN_WEBSITE}
        onClick={() => void openExternalUrl(PRODUCT_WEBSITE_URL)}
      >
        {messages.APP_NAME}
      </button>
      <span className="sidebar__header-actions">
        <IconButton label={messages.SIDEBAR_FONT_SIZE} onClick={preferences.cycleSidebarFontSize}>
          <span className="sidebar__font-letter" style={{ fontSize: fontSize === 'compact' ? 10 : 14 }} aria-hidden>
            A
          </span>
        </IconButton>
        <IconButton label={densityTitle} onClick={preferences.cycleSidebarDensity}>
          <DensityIcon size={15} aria-hidden />
        </IconButton>
        {filledSlots.search && (
          <IconButton label={searchTitle} onClick={preferences.toggleSearchPanel}>
            <Search size={15} aria-hidden />
          </IconButton>
        )}
      </span>
    </header>
  );
}

function BrowserWarning({ onDismiss }: { onDismiss(): void }) {
  return (
    <div className="sidebar__warning" role="note">
      <TriangleAlert className="sidebar__warning-icon" size={15} aria-hidden />
      <div className="sidebar__warning-text">
        <strong>{messages.BROWSER_WARNING_TITLE}</strong>
        <p>
          {messages.BROWSER_WARNING_BODY} <b>{messages.BROWSER_WARNING_CHROME}</b>
          {sidebarTexts.BROWSER_WARNING_OR} <b>{messages.BROWSER_WARNING_EDGE}</b>.
        </p>
      </div>
      <button
        type="button"
        className="icon-button sidebar__warning-dismiss"
        aria-label={messages.BROWSER_WARNING_DISMISS}
        title={messages.BROWSER_WARNING_DISMISS}
        onClick={onDismiss}
      >
        ✕
      </button>
    </div>
  );
}

function EmptyState({ onOpenFolder }: { onOpenFolder(): void }) {
  // Quick files and the cloud sources add their buttons here.
  return (
    <div className="sidebar__empty">
      <FolderOpen className="sidebar__empty-icon" size={36} strokeWidth={1.5} aria-hidden />
      <p className="sidebar__empty-title">{messages.FILE_TREE_EMPTY_TITLE}</p>
      <p className="sidebar__empty-subtitle">{messages.FILE_TREE_EMPTY_SUBTITLE}</p>
      <div className="sidebar__empty-actions">
        <QuickFileButtons className="shell-button" />
        <button type="button" className="shell-button shell-button--primary" onClick={onOpenFolder}>
          <FolderOpen size={14} aria-hidden />
          {messages.FILE_TREE_OPEN_FOLDER}
        </button>
        <DriveConnectButton className="shell-button" label={messages.FILE_TREE_CONNECT_DRIVE} />
        <OneDriveConnectButton className="shell-button" label={messages.FILE_TREE_CONNECT_ONEDRIVE} />
      </div>
    </div>
  );
}

function SourceFooter({ onAddLocal }: { onAddLocal(): void }) {
  // Quick files ("New File", "Upload File") and the cloud sources join this row.
  return (
    <div className="sidebar__footer">
      <QuickFileButtons className="sidebar__source-button" />
      <button type="button" className="sidebar__source-button" onClick={onAddLocal}>
        <FolderPlus size={14} aria-hidden />
        {sidebarTexts.ADD_LOCAL_FOLDER}
      </button>
      <DriveConnectButton className="sidebar__source-button" label={sidebarTexts.SOURCE_GOOGLE_DRIVE} />
      <OneDriveConnectButton className="sidebar__source-button" label={sidebarTexts.SOURCE_ONEDRIVE} />
    </div>
  );
}

function BottomBar() {
  const theme = preferencesStore((s) => s.theme);
  const autoLockTimeout = preferencesStore((s) => s.autoLockTimeout);
  const preferences = preferencesStore.getState();
  const [settingsOpen, setSettingsOpen] = useState(false);
  const lockTitle = `${messages.SIDEBAR_LOCK_TIMEOUT}: ${lockTimeoutLabel(autoLockTimeout)}`;
  const themeTitle = theme === 'dark' ? messages.THEME_TOGGLE_LIGHT : messages.THEME_TOGGLE_DARK;
  const ThemeIcon = theme === 'dark' ? Sun : Moon;
  const treeTitle = messages.SIDEBAR_TREE_TOGGLE + shortcutHints.TREE;
  const todoTitle = messages.SIDEBAR_TODO + shortcutHints.TODO;
  // The name holds the key shown on the button, so saying what is seen finds it.
  const paletteTitle = `${messages.TOPBAR_OPEN_CMD_PALETTE} — ${shortcutHints.COMMAND_PALETTE}`;

  return (
    <div className="sidebar__bottom">
      {settingsOpen && (
        <div className="sidebar__settings" role="group" aria-label={messages.SIDEBAR_SETTINGS}>
          <button
            type="button"
            className="icon-button sidebar__lock-timeout"
            title={lockTitle}
            aria-label={lockTitle}
            onClick={preferences.cycleAutoLockTimeout}
          >
            <Timer size={14} aria-hidden />
            <span className="sidebar__mono">{lockTimeoutButtonText(autoLockTimeout)}</span>
          </button>
          <IconButton label={themeTitle} onClick={() => preferences.setTheme(theme === 'dark' ? 'light' : 'dark')}>
            <ThemeIcon size={14} aria-hidden />
          </IconButton>
          <span className="sidebar__version sidebar__mono" title={`${messages.APP_VERSION_LABEL} ${APP_VERSION}`}>
            v{APP_VERSION}
          </span>
        </div>
      )}
      <div className="sidebar__bar">
        <IconButton label={treeTitle} onClick={preferences.toggleLeftPanel}>
          <PanelLeft size={15} aria-hidden />
        </IconButton>
        <IconButton label={todoTitle} onClick={preferences.toggleRightPanel}>
          <ListTodo size={15} aria-hidden />
        </IconButton>
        <button
          type="button"
          className={`icon-button sidebar-icon-button${settingsOpen ? ' is-active' : ''}`}
          title={messages.SIDEBAR_SETTINGS}
          aria-label={messages.SIDEBAR_SETTINGS}
          aria-expanded={settingsOpen}
          onClick={() => setSettingsOpen((open) => !open)}
        >
          <Settings size={15} aria-hidden />
        </button>
        {filledSlots.palette && (
          <button
            type="button"
            className="sidebar__palette-button"
            title={paletteTitle}
            aria-label={paletteTitle}
            onClick={requestCommandPalette}
          >
            {shortcutHints.COMMAND_PALETTE}
          </button>
        )}
      </div>
    </div>
  );
}

export interface SidebarProps {
  /** False inside the mobile search sheet, which has controls of its own. */
  showBottomBar?: boolean;
}

export function Sidebar({ showBottomBar = true }: SidebarProps) {
  const hasRoots = useFileSystemStore((s) => s.directories.length > 0);
  const [warningShown, setWarningShown] = useState(() => !browserWarningDismissed && !hasFolderAccess());
  // Files dragged in from outside become quick files.
  const fileDrop = useQuickFileDrop({ overlay: true, refuseOthers: true });
  useOneDriveTouchPreload();

  const openFolder = (fromEmptyState: boolean) => {
    // Without folder access there is nothing to open: the warning says why.
    if (!hasFolderAccess()) {
      browserWarningDismissed = false;
      setWarningShown(true);
      return;
    }
    void addLocalFolder(fromEmptyState);
  };

  return (
    // Not a landmark of its own: the panel holding it is one, named, on the desktop.
    <div className={fileDrop.active ? 'sidebar quick-drop-active' : 'sidebar'} {...fileDrop.handlers}>
      <SidebarHeader />
      {warningShown && (
        <BrowserWarning
          onDismiss={() => {
            browserWarningDismissed = true;
            setWarningShown(false);
          }}
        />
      )}
      <FileTree emptyState={<EmptyState onOpenFolder={() => openFolder(true)} />} />
      {hasRoots && <SourceFooter onAddLocal={() => openFolder(false)} />}
      {showBottomBar && <BottomBar />}
      {fileDrop.overlay}
    </div>
  );
}
