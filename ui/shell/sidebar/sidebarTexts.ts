// Texts of the sidebar that the message catalogue has no key for yet. They live here, in
// one place, so that moving them into the catalogue later touches nothing else.
import { messages } from '../messages';

export const sidebarTexts = {
  OPEN_WEBSITE: `Open ${messages.APP_NAME} website`,
  /** The accessible name of the tree of opened folders. */
  TREE_LABEL: 'Folders',
  SOURCE_LOCAL: 'Local directory',
  SOURCE_GOOGLE_DRIVE: 'Google Drive',
  SOURCE_ONEDRIVE: 'OneDrive',
  ADD_LOCAL_FOLDER: 'Local Folder',
  UNTITLED: 'Untitled',
  UNTITLED_CANVAS: 'Untitled.canvas',
  MENU_RENAME: 'Rename',
  MENU_DUPLICATE: 'Duplicate',
  MENU_DELETE: 'Delete',
  MENU_SCAN: 'Scan for Tasks',
  MENU_SCANNED: '✓ Scanned',
  DELETE_CONFIRM: 'Delete “{name}”?',
  DELETE_YES: 'Yes',
  DELETE_NO: 'No',
  TRANSFER_SOURCE_FALLBACK: 'source',
  TRANSFER_TARGET_FALLBACK: 'root',
  /** Between the two browser names of the browser warning. */
  BROWSER_WARNING_OR: ' or',
} as const;

// Keyboard hints appended to tooltips; the keys are the same in every language.
export const shortcutHints = {
  SEARCH: ' (Ctrl+F / Ctrl+Shift+F)',
  TREE: ' (Ctrl+[)',
  TODO: ' (Ctrl+])',
  NEW_FILE: ' (Ctrl+K)',
  NEW_CANVAS: ' (Ctrl+J)',
  NEW_FOLDER: ' (Ctrl+L)',
  COMMAND_PALETTE: 'Ctrl+P',
} as const;
