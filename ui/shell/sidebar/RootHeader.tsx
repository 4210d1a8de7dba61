// The header row of an opened folder: where it lives, its name, and on hover (or while it
// has the keyboard) the buttons that create in it or remove it from the sidebar. A click on
// the row itself opens or closes the folders below it all at once. In the tree it is the
// first-level item its entries hang from.
import { Cloud, FilePlus, Folder, FolderPlus, LayoutDashboard, X, type LucideIcon } from 'lucide-react';
import { memo, type MouseEvent } from 'react';
import type { RootFolderNode, SourceKind } from '../../services/fileService';
import { messages } from '../messages';
import { shortcutHints, sidebarTexts } from './sidebarTexts';

export interface RootHeaderHandlers {
  onToggle(root: RootFolderNode): void;
  onCreate(root: RootFolderNode, kind: 'file' | 'folder', initial: string): void;
  onRemove(root: RootFolderNode): void;
}

const SOURCES: Record<SourceKind, { icon: LucideIcon; title: string }> = {
  local: { icon: Folder, title: sidebarTexts.SOURCE_LOCAL },
  'google-drive': { icon: Cloud, title: sidebarTexts.SOURCE_GOOGLE_DRIVE },
  onedrive: { icon: Cloud, title: sidebarTexts.SOURCE_ONEDRIVE },
};

export interface RootHeaderProps {
  root: RootFolderNode;
  top: number;
  height: number;
  dropKey: string;
  dropTarget: boolean;
  handlers: RootHeaderHandlers;
  /** The tree's roving focus key of this header. */
  navKey: string;
  /** The one item of the tree that Tab reaches; its buttons follow it in the tab order. */
  tabbable: boolean;
  focused: boolean;
  /** 1-based place among the opened folders, and their number. */
  position: number;
  count: number;
}

export const RootHeader = memo(function RootHeader({
  root,
  top,
  height,
  dropKey,
  dropTarget,
  handlers,
  navKey,
  tabbable,
  focused,
  position,
  count,
}: RootHeaderProps) {
  const source = SOURCES[root.source];
  const act = (work: () => void) => (event: MouseEvent) => {
    event.stopPropagation();
    work();
  };
  const buttons = [
    {
      title: messages.FILE_TREE_CREATE_FILE_TITLE + shortcutHints.NEW_FILE,
      icon: FilePlus,
      run: () => handlers.onCreate(root, 'file', sidebarTexts.UNTITLED),
    },
    {
      title: messages.FILE_TREE_CREATE_CANVAS_TITLE + shortcutHints.NEW_CANVAS,
      icon: LayoutDashboard,
      run: () => handlers.onCreate(root, 'file', sidebarTexts.UNTITLED_CANVAS),
    },
    {
      title: messages.FILE_TREE_CREATE_FOLDER_TITLE + shortcutHints.NEW_FOLDER,
      icon: FolderPlus,
      run: () => handlers.onCreate(root, 'folder', sidebarTexts.UNTITLED),
    },
    { title: messages.FILE_TREE_REMOVE_DIR, icon: X, run: () => handlers.onRemove(root) },
  ];

  return (
    <div
      className={`root-header${dropTarget ? ' is-drop-target' : ''}${focused ? ' is-focused' : ''}`}
      style={{ top, height }}
      role="treeitem"
      aria-label={root.name}
      aria-level={1}
      aria-expanded
      aria-selected={false}
      aria-posinset={position}
      aria-setsize={count}
      tabIndex={tabbable ? 0 : -1}
      data-nav-key={navKey}
      data-root-id={root.id}
      data-drop={dropKey}
      onClick={() => handlers.onToggle(root)}
    >
      <span className={`root-header__source root-header__source--${root.source}`} title={source.title}>
        <source.icon size={14} aria-label={source.title} />
      </span>
      <span className="root-header__name" title={root.name}>
        {root.name.toUpperCase()}
      </span>
      <span className="root-header__actions">
        {buttons.map(({ title, icon: Icon, run }) => (
          <button
            key={title}
            type="button"
            className="root-header__button"
            title={title}
            aria-label={title}
            tabIndex={tabbable ? 0 : -1}
            onClick={act(run)}
          >
            <Icon size={14} aria-hidden />
          </button>
        ))}
      </span>
    </div>
  );
});
