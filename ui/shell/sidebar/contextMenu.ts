// The items of a tree row's context menu and where the menu goes on screen. Items are
// built from what the row is and where it lives; the tree maps each action to its work.
import {
  Copy,
  ExternalLink,
  FilePlus,
  FolderOpen,
  FolderPlus,
  Info,
  ListChecks,
  Lock,
  LockOpen,
  Pencil,
  Trash2,
  type LucideIcon,
} from 'lucide-react';
import type { SourceKind } from '../../services/fileService';
import { messages } from '../messages';
import { isWindowsHost, platformKind, type PlatformKind } from '../../services/platform';
import { sidebarTexts } from './sidebarTexts';

// The catalogue names the file manager after macOS only; the host also runs on Linux and
// Windows, where "Finder" would be wrong. These two wait for catalogue keys of their own.
export const SHOW_IN_FILES_LABEL = 'Show in Files';
export const SHOW_IN_EXPLORER_LABEL = 'Show in Explorer';

export type MenuAction =
  | 'new-file'
  | 'new-folder'
  | 'rename'
  | 'duplicate'
  | 'file-info'
  | 'reveal'
  | 'open-in-drive'
  | 'open-in-onedrive'
  | 'scan'
  | 'delete'
  | 'lock-file'
  | 'unlock-file'
  | 'decrypt-file'
  | 'change-password'
  | 'lock-folder'
  | 'unlock-folder'
  | 'decrypt-folder'
  | 'change-folder-password';

export interface MenuItem {
  action: MenuAction;
  label: string;
  icon: LucideIcon;
  destructive?: boolean;
  disabled?: boolean;
}

export interface MenuTarget {
  type: 'file' | 'folder';
  /** The source of the root the row belongs to. */
  source: SourceKind;
  /** Whether the to-do index has already read the entry's tasks. */
  scanned: boolean;
  /** The entry's name: only Markdown notes can be locked. */
  name?: string;
  /** Where the entry stands with encryption; absent for a plain entry. */
  lock?: EntryLock;
}

export interface EntryLock {
  encrypted: boolean;
  unlocked: boolean;
  /** Inside an encrypted folder, whose password rules the entry. */
  inEncryptedFolder: boolean;
}

export type DesktopSystem = 'mac' | 'windows' | 'linux';

export interface MenuEnvironment {
  platform: PlatformKind;
  system: DesktopSystem;
}

export function currentMenuEnvironment(): MenuEnvironment {
  const agent = typeof navigator === 'undefined' ? '' : navigator.userAgent;
  const system: DesktopSystem = isWindowsHost() ? 'windows' : /mac/i.test(agent) ? 'mac' : 'linux';
  return { platform: platformKind(), system };
}

const REVEAL_LABELS: Record<DesktopSystem, string> = {
  mac: messages.CTX_REVEAL_FINDER,
  windows: SHOW_IN_EXPLORER_LABEL,
  linux: SHOW_IN_FILES_LABEL,
};

/** Where the item lives outside Mirel: the system's file manager for local desktop roots. */
function locationItems(target: MenuTarget, env: MenuEnvironment): MenuItem[] {
  if (target.source === 'local' && env.platform === 'desktop') {
    return [{ action: 'reveal', label: REVEAL_LABELS[env.system], icon: FolderOpen }];
  }
  if (target.source === 'google-drive') return [{ action: 'open-in-drive', label: messages.CTX_OPEN_IN_DRIVE, icon: ExternalLink }];
  if (target.source === 'onedrive') return [{ action: 'open-in-onedrive', label: messages.CTX_OPEN_IN_ONEDRIVE, icon: ExternalLink }];
  return [];
}

const item = (action: MenuAction, label: string, icon: LucideIcon, destructive = false): MenuItem =>
  destructive ? { action, label, icon, destructive } : { action, label, icon };

/** Reading the entry's tasks into the to-do panel; shown done, and not offered again, once read. */
const scanItem = (scanned: boolean): MenuItem =>
  scanned
    ? { action: 'scan', label: sidebarTexts.MENU_SCANNED, icon: ListChecks, disabled: true }
    : item('scan', sidebarTexts.MENU_SCAN, ListChecks);

const PLAIN: EntryLock = { encrypted: false, unlocked: false, inEncryptedFolder: false };

/**
 * Locking a single note: offered for Markdown notes outside encrypted folders (an
 * encrypted folder's password covers its notes). Lock and a new password carry a closed
 * lock, the others an open one.
 */
function fileLockItems({ name = '', lock = PLAIN }: MenuTarget): MenuItem[] {
  if (lock.inEncryptedFolder) return [];
  if (!lock.encrypted) {
    return name.toLowerCase().endsWith('.md') ? [item('lock-file', messages.ENCRYPT_LOCK_FILE, Lock)] : [];
  }
  if (!lock.unlocked) return [item('unlock-file', messages.ENCRYPT_UNLOCK_FILE, LockOpen)];
  return [
    item('decrypt-file', messages.ENCRYPT_DECRYPT_FILE, LockOpen),
    item('change-password', messages.ENCRYPT_CHANGE_PASSWORD, Lock),
  ];
}

/**
 * Locking a whole folder: offered for folders outside encrypted folders (one password
 * covers the whole tree). The icons follow the file items.
 */
function folderLockItems({ lock = PLAIN }: MenuTarget): MenuItem[] {
  if (!lock.encrypted) return lock.inEncryptedFolder ? [] : [item('lock-folder', messages.ENCRYPT_LOCK_FOLDER, Lock)];
  if (!lock.unlocked) return [item('unlock-folder', messages.ENCRYPT_UNLOCK_FOLDER, LockOpen)];
  return [
    item('decrypt-folder', messages.ENCRYPT_DECRYPT_FOLDER, LockOpen),
    item('change-folder-password', messages.ENCRYPT_CHANGE_FOLDER_PASSWORD, Lock),
  ];
}

/**
 * The menu of one row, in order. A file's encryption items follow Delete; a folder's sit
 * between the task scan and Delete.
 */
export function contextMenuItems(target: MenuTarget, env: MenuEnvironment): MenuItem[] {
  const rename = item('rename', sidebarTexts.MENU_RENAME, Pencil);
  const info = item('file-info', messages.FILE_INFO_TITLE, Info);
  const remove = item('delete', sidebarTexts.MENU_DELETE, Trash2, true);
  if (target.type === 'folder') {
    return [
      item('new-file', messages.FILE_TREE_CREATE_FILE_TITLE, FilePlus),
      item('new-folder', messages.FILE_TREE_CREATE_FOLDER_TITLE, FolderPlus),
      rename,
      info,
      ...locationItems(target, env),
      scanItem(target.scanned),
      ...folderLockItems(target),
      remove,
    ];
  }
  return [
    rename,
    item('duplicate', sidebarTexts.MENU_DUPLICATE, Copy),
    info,
    ...locationItems(target, env),
    scanItem(target.scanned),
    remove,
    ...fileLockItems(target),
  ];
}

export const MENU_EDGE_MARGIN = 8;

/**
 * The menu's top-left corner: at the pointer, unless it would cross the right or bottom
 * edge of the window; then it ends 8 px inside that edge (never above or left of 0).
 */
export function placeMenu(
  pointer: { x: number; y: number },
  size: { width: number; height: number },
  viewport: { width: number; height: number },
): { left: number; top: number } {
  const left = pointer.x + size.width > viewport.width ? viewport.width - size.width - MENU_EDGE_MARGIN : pointer.x;
  const top = pointer.y + size.height > viewport.height ? viewport.height - size.height - MENU_EDGE_MARGIN : pointer.y;
  return { left: Math.max(0, left), top: Math.max(0, top) };
}
