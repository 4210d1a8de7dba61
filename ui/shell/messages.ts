// Every text Mirel shows to the user, and the few it writes to the console, keyed by
// area. Components and services take their wording from here and fill "{name}"-style
// placeholders with formatMessage; nothing user-visible is spelled out elsewhere.

/** Note files Mirel opens, in the order they are listed to the user. */
export const SUPPORTED_EXTENSIONS = ['.md', '.txt', '.html', '.canvas'] as const;

/** "a, b, and c" — a comma list with "and" before the last item. */
function listWithAnd(items: readonly string[]): string {
  if (items.length <= 1) return items.join('');
  if (items.length === 2) return `${items[0]} and ${items[1]}`;
  return `${items.slice(0, -1).join(', ')}, and ${items[items.length - 1]}`;
}

const unsupportedFilesText = `Only ${listWithAnd(SUPPORTED_EXTENSIONS)} files are supported`;

const catalogue = {
  // Application and loading
  APP_NAME: 'Mirel',
  AUTH_POPUP_DONE: 'Signed in. You can close this window.',
  LAZY_LOAD_FAILED:
    'This part of Mirel could not be downloaded. Check your connection, then reload.',
  LAZY_LOAD_RELOAD: 'Reload',
  DIAGRAMS_NEED_NEWER_BROWSER:
    'Diagrams need a newer browser: Safari 17.4 or later, or a current Chrome, Edge or Firefox.',
  RENDER_FAILED: 'Something went wrong while showing this. Reload to try again.',
  APP_VERSION_LABEL: 'Version',

  // Sidebar and file tree
  FILE_TREE_EMPTY_TITLE: 'No directories yet',
  FILE_TREE_EMPTY_SUBTITLE: 'Add a folder to get started',
  FILE_TREE_OPEN_FOLDER: 'Open Folder',
  FILE_TREE_CONNECT_DRIVE: 'Connect Drive',
  FILE_TREE_CREATE_FILE_TITLE: 'New File',
  FILE_TREE_CREATE_FOLDER_TITLE: 'New Folder',
  FILE_TREE_FILENAME_PLACEHOLDER: 'filename.md',
  FILE_TREE_FOLDER_PLACEHOLDER: 'folder name',
  FILE_TREE_ADD_DIR_FAILED: 'Failed to add directory:',
  FILE_TREE_REMOVE_DIR: 'Remove directory',
  FILE_TREE_ALREADY_CONNECTED: '"{name}" is already connected.',
  FILE_TREE_OPEN_FOLDER_FAILED: 'Failed to open folder: {message}',
  FILE_TREE_DRIVE_ERROR: 'Drive: {message}',
  FILE_TREE_ONEDRIVE_ERROR: 'OneDrive: {message}',
  FILE_TREE_IMPORT_FAILED: 'Import failed: {message}',
  FILE_TREE_MOVE_FAILED: 'Move failed: {message}',
  FILE_TREE_MOVED: 'Moved "{name}" to "{target}"',
  FILE_TREE_COPIED: 'Copied "{name}" to "{target}"',
  FILE_TREE_MOVED_TO_ROOT: 'Moved "{name}" to root',
  FILE_TREE_TRANSFER_TARGET_MISSING: 'Target directory not found',
  FILE_TREE_TRANSFER_FAILED: 'Transfer failed: {message}',
  FILE_TREE_NO_WEB_URL: 'Could not get web URL for this item',
  FILE_TREE_OPEN_IN_WEB_FAILED: 'Failed to open in web: {message}',
  CTX_REVEAL_FINDER: 'Reveal in Finder',
  CTX_OPEN_IN_DRIVE: 'Open in Google Drive',
  CTX_OPEN_IN_ONEDRIVE: 'Open in OneDrive',
  THEME_TOGGLE_DARK: 'Switch to dark mode',
  THEME_TOGGLE_LIGHT: 'Switch to light mode',
  TOPBAR_OPEN_CMD_PALETTE: 'Open command palette',
  TOPBAR_BROWSER_NO_FOLDER: 'Your browser does not support folder access. Use Chrome or Edge.',
  BROWSER_WARNING_TITLE: 'Limited browser support',
  BROWSER_WARNING_BODY: 'For the best experience (folder access, auto-save), use',
  BROWSER_WARNING_CHROME: 'Chrome',
  BROWSER_WARNING_EDGE: 'Edge',
  BROWSER_WARNING_DISMISS: 'Dismiss',
  FILE_INFO_TITLE: 'File Info',
  FILE_INFO_CLOSE: 'Close',
  FILE_INFO_LABEL_NAME: 'Name',
  FILE_INFO_LABEL_TYPE: 'Type',
  FILE_INFO_LABEL_SIZE: 'Size',
  FILE_INFO_LABEL_MODIFIED: 'Modified',
  FILE_INFO_LABEL_PATH: 'Path',
  FILE_INFO_TYPE_FOLDER: 'Folder',
  FILE_INFO_TYPE_FILE: 'File',
  FILE_INFO_ZERO_BYTES: '0 B',
  DND_UNSUPPORTED_TYPE: unsupportedFilesText,
  DND_DIALOG_TITLE: 'Move or copy?',
  DND_BTN_MOVE: 'Move',
  DND_BTN_COPY: 'Copy',
  DND_BTN_CANCEL: 'Cancel',
  DND_TRANSFER_IN_PROGRESS: 'Transferring…',
  FILE_TREE_CONNECT_ONEDRIVE: 'Connect OneDrive',
  SIDEBAR_DENSITY_DENSE: 'Dense rows',
  SIDEBAR_DENSITY_SPARSE: 'Sparse rows',
  SIDEBAR_FONT_SIZE: 'Font size',
  SIDEBAR_TREE_TOGGLE: 'Toggle sidebar',
  SIDEBAR_TODO: 'Toggle to-do panel',
  SIDEBAR_SETTINGS: 'Settings',
  SIDEBAR_LOCK_TIMEOUT: 'Lock Timeout',
  FILE_TREE_CREATE_CANVAS_TITLE: 'New Canvas',
  TREE_TURN_TIMEOUT:
    'Another change in this folder is still running. Try again in a moment, or reload if it does not finish.',
  LOOSE_FILES_SECTION: 'QUICK FILES',
  LOOSE_FILES_CREATE: 'New File',
  LOOSE_FILES_UPLOAD: 'Upload File',
  LOOSE_FILES_CLOSE: 'Close',
  LOOSE_FILES_SAVE: 'Save to disk',
  LOOSE_FILES_SAVE_SUCCESS: 'File saved to disk',
  LOOSE_FILES_MOVE_SUCCESS: 'File moved to directory',
  LOOSE_FILES_UNSUPPORTED: unsupportedFilesText,
  LOOSE_FILES_DROP_HERE: 'Drop files here to create quick files',
  FILE_TREE_REMOVE_DIR_CONFIRM_TITLE: 'Remove directory?',
  FILE_TREE_REMOVE_DIR_CONFIRM_BODY:
    'This won’t delete the folder from disk — it will only be removed from the file tree.',
  FILE_TREE_REMOVE_DIR_CONFIRM: 'Remove',

  // File operations
  RENAME_FAILED: 'Could not rename {name}: {message}',
  RENAME_REFRESH_FAILED: 'Renamed to {name}, but the file list could not be refreshed: {message}',
  DUPLICATE_FAILED: 'Could not duplicate {name}: {message}',
  CREATE_FILE_FAILED: 'Could not create "{name}": {message}',

  // Editor
  EDITOR_EMPTY_TITLE: 'Nothing open',
  EDITOR_EMPTY_SUBTITLE: 'Open a file from the sidebar, or press',
  EDITOR_EMPTY_SHORTCUT: 'Ctrl+P',
  EDITOR_EMPTY_SUFFIX: 'to search',
  EDITOR_CLOSE_SPLIT: 'Close split view',
  EDITOR_SPLIT_VIEW: 'Split view',
  EDITOR_SPLIT_HINT: 'Choose a file from the sidebar to display in split view',
  EDITOR_WORDS: 'words',
  EDITOR_CHARS: 'char',
  IMAGE_TOO_LARGE: 'Image exceeds 5 MB limit',
  IMAGE_UNSUPPORTED_TYPE: 'Unsupported image type. Use PNG, JPEG, GIF, or WebP',
  IMAGE_PASTE_ERROR: 'Failed to embed image',
  EDITOR_URL_IMAGE_PREVIEW_OFF: 'URL Image Preview',
  EDITOR_COPY_BLOCK: 'Copy block',
  EDITOR_FORMAT_BAR_TOOLTIP: 'Formatting bar',
  FORMAT_BOLD: 'Bold',
  FORMAT_ITALIC: 'Italic',
  FORMAT_STRIKETHROUGH: 'Strikethrough',
  FORMAT_HIGHLIGHT: 'Highlight',
  FORMAT_INLINE_CODE: 'Inline Code',
  FORMAT_LINK: 'Link',
  FORMAT_HEADING_1: 'Heading 1',
  FORMAT_HEADING_2: 'Heading 2',
  FORMAT_HEADING_3: 'Heading 3',
  FORMAT_BULLET_LIST: 'Bullet List',
  FORMAT_ORDERED_LIST: 'Ordered List',
  FORMAT_TASK_LIST: 'Task List',
  FORMAT_BLOCKQUOTE: 'Blockquote',
  FORMAT_CODE_BLOCK: 'Code Block',
  FORMAT_HORIZONTAL_RULE: 'Horizontal Rule',
  FORMAT_INCREASE_INDENT: 'Increase Indent',
  FORMAT_DECREASE_INDENT: 'Decrease Indent',
  FORMAT_INSERT_TABLE: 'Insert Table (3×3)',
  FORMAT_ADD_ROW: 'Add Row Below',
  FORMAT_ADD_COLUMN: 'Add Column Right',
  EDITOR_JIRA_TOOLTIP: 'Convert to Jira markup',
  EDITOR_JIRA_COPY: 'Copy Jira markup',
  EDITOR_JIRA_COPIED: 'Copied Jira markup to clipboard',
  TOC_PANEL_TITLE: 'OUTLINE',
  TOC_EMPTY_TITLE: 'No headings',
  TOC_EMPTY_SUBTITLE: 'Open a markdown file with headings to see an outline',
  EDITOR_TOC_TOOLTIP: 'Outline',
  EDITOR_NARROW: 'Narrow',
  EDITOR_WIDE: 'Wide',

  // To-do
  TODO_TITLE: 'TO-DO',
  TODO_EMPTY_TITLE: 'No tasks found',
  TODO_EMPTY_SUBTITLE: 'Open files with',
  TODO_EMPTY_CHECKBOX: '[ ]',
  TODO_EMPTY_SUFFIX: 'checkboxes to track tasks here',
  TODO_FILTER_ACTIVE: 'Active',
  TODO_FILTER_INCOMPLETE: 'Incomplete',
  TODO_FILTER_IN_PROGRESS: 'In Progress',
  TODO_FILTER_DONE: 'Done',
  TODO_EXPAND_SUBTASKS: 'Expand sub-tasks',
  TODO_COLLAPSE_SUBTASKS: 'Collapse sub-tasks',
  TODO_SEARCH_PLACEHOLDER: 'Search tasks…',
  TODO_SCAN_CTA: 'Scan for tasks',
  TODO_SCAN_SKIP: 'Skip',
  TODO_SCANNING: 'Scanning…',
  TODO_FILTER_SOURCES: 'Sources',
  TODO_FILTER_FOLDERS: 'Folders',
  TODO_TOGGLE_FAILED: 'Could not update the to-do: {message}',
  TODO_TOGGLE_MOVED: 'That to-do has changed since the list was updated. Try again.',
  TODO_TOGGLE_LOCKED: 'Unlock the file to update its to-dos.',
  TODO_TOGGLE_NOT_LOADED: 'The file did not finish opening. Try again.',
  TODO_SCAN_FAILED: 'Could not scan {name} for to-dos: {message}',
  TODO_SCAN_FILES_FAILED: 'Could not read {count} of the files in {name}: {message}',
  TODO_SCAN_ENCRYPTED: 'Notes in an encrypted folder are not scanned for to-dos.',

  // Saving, sync and conflicts
  STATUS_QUEUED: 'Queued',
  SAVE_CONFLICT:
    '"{name}" was changed elsewhere since you opened it. Your version is kept; choose which to keep.',
  SAVE_CONFLICT_COPY_NAME: '{base} (conflicted copy {date})',
  SAVE_CONFLICT_NO_FOLDER: 'Could not find the folder of "{name}" to save a copy in.',
  SAVE_CONFLICT_RELOAD_FAILED:
    '"{name}" did not reopen after your choice, so this edit was not saved. Reopen the note to carry on.',
  SAVE_CONFLICT_LOCKED: 'Unlock "{name}" first: your version is encrypted when it is saved.',
  SAVE_CONFLICT_RESOLVE_FAILED: 'Could not settle the conflict in "{name}": {message}',
  SAVE_CONFLICT_TITLE: 'Changed elsewhere',
  SAVE_CONFLICT_INTRO:
    'These files were changed on another device or by another app while you were editing. Saving them is paused. Your version is kept until you choose.',
  SAVE_CONFLICT_KEEP_MINE: 'Keep mine',
  SAVE_CONFLICT_KEEP_MINE_HINT: 'Save your version over the other one.',
  SAVE_CONFLICT_KEEP_THEIRS: 'Keep theirs',
  SAVE_CONFLICT_KEEP_THEIRS_HINT: 'Open the other version and drop yours.',
  SAVE_CONFLICT_KEEP_BOTH: 'Keep both',
  SAVE_CONFLICT_KEEP_BOTH_HINT:
    'Save yours as a conflicted copy beside it, and open the other version.',
  SAVE_CONFLICT_LATER: 'Decide later',
  SAVE_CONFLICT_BEFORE_CLOSE:
    'Choose what to keep first: your version of a changed note is lost on closing. Close again to quit anyway.',
  SAVE_CONFLICT_WAITING: 'Saving is paused for {count} changed note(s) until you choose.',
  SAVE_CONFLICT_RESOLVE: 'Choose',
  STATUS_CONFLICT: 'Changed elsewhere',
  CONFLICT_BADGE: 'conflict',
  STATUS_QUEUED_TOAST: 'Offline — saved locally, will sync when you reconnect',
  STATUS_PENDING_SYNC: 'waiting to sync',
  STATUS_SYNCED_TOAST: 'Reconnected — pending changes synced',
  STATUS_SAVED: 'Saved',
  STATUS_SAVING: 'Saving',
  STATUS_UNSAVED: 'Unsaved',
  STATUS_ERROR: 'Error',
  STATUS_FILE_TYPE: 'Markdown',
  STATUS_ENCODING: 'UTF-8',
  SYNC_RECONNECT: 'Reconnect',
  RECONNECT_DRIVE: 'Sign in to Google Drive again to open {names}.',
  RECONNECT_ONEDRIVE: 'Sign in to OneDrive again to open {names}.',
  RECONNECT_FAILED: 'Sign-in did not complete. Try Reconnect again.',
  CLOUD_SIGNED_OUT_DRIVE:
    'Signed out of Google Drive. Reconnect to carry on; changes not uploaded yet are kept.',
  CLOUD_SIGNED_OUT_ONEDRIVE:
    'Signed out of OneDrive. Reconnect to carry on; changes not uploaded yet are kept.',
  CLOUD_TIMEOUT:
    '{provider} did not answer within {seconds} seconds. Check the connection and try again.',
  SAVE_STILL_RUNNING: 'A save is still in progress. Try again in a moment.',
  SAVE_FAILED_FIRST: 'The latest changes to {name} could not be saved. Save them first.',

  // Cloud services
  ONEDRIVE_BAD_PAGE_LINK:
    'OneDrive sent a folder page link outside Microsoft Graph ({origin}); stopped listing.',
  ONEDRIVE_FOLDER_PICKER_TITLE: 'Choose a OneDrive folder',
  ONEDRIVE_FOLDER_PICKER_SELECT: 'Select',
  ONEDRIVE_FOLDER_PICKER_CANCEL: 'Cancel',
  ONEDRIVE_FOLDER_PICKER_ROOT: 'OneDrive',
  ONEDRIVE_FOLDER_PICKER_LOADING: 'Loading folders…',
  ONEDRIVE_FOLDER_PICKER_EMPTY: 'No folders found',

  // Errors and log lines
  ERR_RATE_LIMITED: 'RATE_LIMITED',
  ERR_USE_FOLDER_PICKER: 'Use openFolderPicker() instead',
  ERR_NAME_HAS_SEPARATOR:
    '"{name}" cannot be used as a file name here: it contains / or \\, or is . or ..',
  ERR_NO_DIR_SELECTED: 'No directory selected',
  ERR_FOLDER_EXPAND_FAILED:
    'Could not open that folder — it may have been moved, renamed, or be outside the folder you granted access to.',
  ERR_OPEN_URL_FAILED: 'Could not open that link in your browser.',
  ERR_MOVE_PATH_NOT_FOUND: 'Move: path not found',
  ERR_OAUTH_NOT_CONFIGURED: 'Google OAuth not configured',
  LOG_HYDRATION_FAILED: 'Failed to hydrate UI preferences:',
  LOG_OAUTH_ERROR: 'OAuth error:',
  LOG_OAUTH_CALLBACK_ERROR: 'OAuth error_callback:',
  ERR_ONEDRIVE_NOT_CONFIGURED: 'OneDrive OAuth not configured',

  // Command palette
  CMD_PALETTE_PLACEHOLDER: 'Search files, commands...',
  CMD_PALETTE_LABEL: 'Command palette',
  CMD_SECTION_FILES: 'FILES',
  CMD_SECTION_COMMANDS: 'COMMANDS',
  CMD_SECTION_SEARCH: 'Search results',
  CMD_NO_RESULTS: 'No results found',
  CMD_TOGGLE_TODO: 'Toggle To-Do Panel',
  CMD_TOGGLE_THEME: 'Toggle Dark / Light Mode',
  CMD_ZEN_MODE: 'Enter Zen Mode',
  CMD_SEARCH_FILES: 'Search Files',
  CMD_NEW_CANVAS: 'New Canvas',
  CMD_TOGGLE_TOC: 'Toggle Outline',
  CMD_LOCK_FILE: 'Lock File',
  CMD_UNLOCK_FILE: 'Unlock File',
  CMD_LOCK_ALL: 'Lock All Files',

  // Search
  SEARCH_PANEL_TITLE: 'SEARCH',
  SEARCH_PANEL_CLOSE: 'Close search',
  SEARCH_PLACEHOLDER: 'Search across all files…',
  SEARCH_HINT: 'Type to search across all connected directories',
  SEARCH_NO_DIRS: 'Connect a directory to start searching',
  SEARCH_NO_RESULTS: 'No results found',
  SEARCH_RESULT_COUNT_CAP: '100+ matches — try a more specific query',
  SEARCH_RESULT_SINGULAR: 'match',
  SEARCH_RESULT_PLURAL: 'matches',

  // Mobile
  MOBILE_ONBOARDING_TITLE: 'Mirel',
  MOBILE_ONBOARDING_SUBTITLE: 'Markdown editor · task tracker',
  MOBILE_OPEN_LOCAL: 'Open Local Folder',
  MOBILE_OPEN_LOCAL_DESC: 'Select a directory on your device to start editing markdown notes.',
  MOBILE_CONNECT_DRIVE: 'Connect Google Drive',
  MOBILE_CONNECT_DRIVE_DESC: 'Sync your mirel across devices with seamless cloud integration.',
  MOBILE_ONBOARDING_HINT: 'Or tap Files below to get started',
  MOBILE_SETTINGS_TITLE: 'Settings',
  MOBILE_NEW_NOTE: 'New note',
  MOBILE_SEARCH_PLACEHOLDER: 'Search notes and tasks',
  MOBILE_SEARCH_TASKS_PLACEHOLDER: 'Filter tasks',
  MOBILE_TASKS_OPEN_COUNT: 'open',
  MOBILE_MORE_ACTIONS: 'More actions',
  MOBILE_UNDO: 'Undo',
  MOBILE_REDO: 'Redo',
  MOBILE_SEGMENT_FILES: 'Files',
  MOBILE_SEGMENT_TASKS: 'Tasks',
  MOBILE_SEGMENT_RECENT: 'Recent',
  MOBILE_RECENT_EMPTY: 'Files you open will appear here',
  MOBILE_SHEET_SEARCH: 'Search notes and tasks',
  MOBILE_SYNC_PENDING: 'Sync pending',
  MOBILE_SYNC_CONFLICT: 'Sync conflict',
  MOBILE_SYNC_IDLE: 'All changes saved',

  // Canvas
  CANVAS_LOADING: 'Loading canvas…',
  CANVAS_LOAD_ERROR: 'Failed to load canvas',
  CANVAS_EMPTY_TITLE: 'Empty canvas',
  CANVAS_EMPTY_SUBTITLE: 'Double-click to add a card',
  CANVAS_FILE_TYPE: 'Canvas',
  CANVAS_NODE_COLOR: 'Node color',
  CANVAS_NODE_PLACEHOLDER: 'Double-click to edit…',
  CANVAS_COLOR_PRESET: 'Color',
  CANVAS_COLOR_CLEAR: 'Clear color',
  CANVAS_FILE_LOADING: 'Loading file…',
  CANVAS_FILE_LOAD_ERROR: 'Could not load file',
  CANVAS_FILE_EMPTY: 'Empty file',
  CANVAS_FILE_OPEN: 'Open in editor',
  CANVAS_FILE_IMAGE_ERROR: 'Image failed to load',
  CANVAS_LINK_OPEN: 'Open link',
  CANVAS_GROUP_LABEL_PLACEHOLDER: 'Group label…',
  CANVAS_TOOLBAR_ADD_TEXT: 'Add text node',
  CANVAS_TOOLBAR_ADD_LINK: 'Add link node',
  CANVAS_TOOLBAR_ADD_GROUP: 'Add group',
  CANVAS_TOOLBAR_ZOOM_IN: 'Zoom in',
  CANVAS_TOOLBAR_ZOOM_OUT: 'Zoom out',
  CANVAS_TOOLBAR_FIT_VIEW: 'Fit view (⇧1)',
  CANVAS_TOOLBAR_TOGGLE_MINIMAP: 'Toggle minimap',
  CANVAS_TOOLBAR_TOGGLE_GRID: 'Toggle grid',
  CANVAS_CTX_ADD_TEXT: 'Add Text Card',
  CANVAS_CTX_ADD_LINK: 'Add Link Card',
  CANVAS_CTX_ADD_GROUP: 'Add Group',
  CANVAS_CTX_PASTE: 'Paste',
  CANVAS_CTX_SELECT_ALL: 'Select All',
  CANVAS_CTX_EDIT: 'Edit',
  CANVAS_CTX_COLOR: 'Color…',
  CANVAS_CTX_DUPLICATE: 'Duplicate',
  CANVAS_CTX_BRING_FRONT: 'Bring to Front',
  CANVAS_CTX_SEND_BACK: 'Send to Back',
  CANVAS_CTX_DELETE: 'Delete',
  CANVAS_CTX_UNDO: 'Undo',
  CANVAS_CTX_REDO: 'Redo',
  CANVAS_TOOLBAR_UNDO: 'Undo (⌘Z)',
  CANVAS_TOOLBAR_REDO: 'Redo (⌘⇧Z)',

  // Encryption
  ENCRYPT_LOCK_FILE: 'Lock File',
  ENCRYPT_UNLOCK_FILE: 'Unlock File',
  ENCRYPT_CHANGE_PASSWORD: 'Change Password',
  ENCRYPT_PROMPT_LOCK_TITLE: 'Encrypt this file',
  ENCRYPT_PROMPT_LOCK_SUBTITLE: 'Set a password to encrypt the file contents on disk.',
  ENCRYPT_PROMPT_UNLOCK_TITLE: 'File is encrypted',
  ENCRYPT_PROMPT_UNLOCK_SUBTITLE: 'Enter the password to unlock this file.',
  ENCRYPT_PASSWORD_LABEL: 'Password',
  ENCRYPT_CONFIRM_LABEL: 'Confirm password',
  ENCRYPT_WRONG_PASSWORD: 'Wrong password — try again',
  ENCRYPT_PASSWORD_MISMATCH: 'Passwords do not match',
  ENCRYPT_LOCK_SUCCESS: 'File encrypted',
  ENCRYPT_UNLOCK_SUCCESS: 'File unlocked',
  ENCRYPT_LOCKED_LABEL: 'Encrypted',
  ENCRYPT_WARNING_NO_RECOVERY: 'If you forget the password, the file cannot be recovered.',
  ENCRYPT_ALL_LOCKED: 'All files locked',
  ENCRYPT_AUTO_LOCK_OFF: 'Off',
  ENCRYPT_JIRA_WARNING: 'Copied decrypted content — this file is encrypted on disk',
  ENCRYPT_LOCK_FOLDER: 'Lock Folder',
  ENCRYPT_UNLOCK_FOLDER: 'Unlock Folder',
  ENCRYPT_DECRYPT_FOLDER: 'Decrypt Folder',
  ENCRYPT_DECRYPT_FILE: 'Decrypt File',
  ENCRYPT_CHANGE_FOLDER_PASSWORD: 'Change Folder Password',
  ENCRYPT_FOLDER_HAS_ENCRYPTED:
    'Cannot encrypt: folder contains previously encrypted files or folders. Decrypt them first.',
  ENCRYPT_DND_INTO_ENCRYPTED: 'Cannot move encrypted items into an encrypted folder',
  ENCRYPT_PLAIN_INTO_ENCRYPTED:
    'Cannot move unencrypted items into an encrypted folder — create the note inside it instead',
  ENCRYPT_NEWER_FORMAT: 'Encrypted by a newer version of Mirel. Update Mirel to open it.',
  ENCRYPT_CREATE_IN_LOCKED: 'Unlock "{name}" to create files in it',
  ENCRYPT_CREATE_IN_LOCKED_ROOT:
    '"{name}" is encrypted. Open one of its notes to unlock it, or add the folder that contains it instead.',
  ENCRYPT_UPLOAD_PENDING:
    '"{name}" has a change that has not uploaded yet. Try again once it has uploaded (unlock it first if it is locked), or resolve its conflict.',
  ENCRYPT_FOLDER_BUSY:
    '"{name}" is being encrypted, decrypted or re-encrypted. Try again when it has finished.',
  ENCRYPT_ALREADY_ENCRYPTED: 'This file is already encrypted. Unlock it instead.',
  ENCRYPT_FOLDER_INSIDE_ENCRYPTED:
    'This folder is inside the encrypted folder "{folder}", whose password covers it.',
  ENCRYPT_MARKER_DELETE_FAILED:
    'The notes were decrypted, but the folder could not be unmarked as encrypted. Try again.',
  ENCRYPT_UNLOCK_FIRST: 'Unlock this file first.',
  ENCRYPT_UNLOCK_FOLDER_FIRST: 'Unlock this folder first.',
  ENCRYPT_NOT_ENCRYPTED: 'This file is not encrypted.',
  ENCRYPT_PASSWORD_CHANGED: 'Password changed',
  ENCRYPT_RESERVED_NAME: '"{name}" is the name Mirel uses to mark encrypted folders.',
  ENCRYPT_FOLDER_ALREADY_ENCRYPTED: 'This folder is already encrypted. Unlock it instead.',
  ENCRYPT_FILE_FAILED: 'Failed to encrypt {name}: {message}',
  ENCRYPT_LOCK_UNFINISHED:
    'Locking "{name}" did not finish, so some of its notes may not be encrypted. Change its password (the same one works) to finish.',
  ENCRYPT_MARKER_FOREIGN:
    'This folder holds a file named {file} that Mirel did not write, so its password cannot be checked. Rename that file outside Mirel, then try again.',
  ENCRYPT_MARKER_UNREAD:
    'The folder\'s encryption marker could not be read, so the password cannot be checked. Try again.',
  ENCRYPT_FOLDER_UNCHECKABLE:
    'No note in this folder could check the password: they are damaged or from a newer Mirel. If another device has a newer Mirel, update this one.',
  ENCRYPT_MARKER_UNREADABLE:
    'The folder\'s encryption marker could not be read, and no note in it could check the password. If another device has a newer Mirel, update this one.',
  ENCRYPT_MARKER_REWRITE_FAILED:
    'Password changed for every note, but the folder\'s encryption marker could not be updated. Use the new password.',
  ENCRYPT_MARKER_OLD_PASSWORD:
    'Password changed for every note, but the folder\'s encryption marker still holds the old password. To finish, unlock the folder with the old password and change it to the new one again.',
  ENCRYPT_MARKER_LEFT:
    '"{name}" is not encrypted, but its marker file, {file}, could not be removed, so it will show as encrypted again. Unlock it and decrypt it to finish.',
  ENCRYPT_FOLDER_DECRYPT_PARTIAL:
    '{failed} of {total} files could not be decrypted — folder left locked. Try again.',
  ENCRYPT_FOLDER_REKEY_PARTIAL:
    '{failed} of {total} files could not be re-encrypted — password unchanged. Try again.',
  ENCRYPT_ERROR: 'Encryption error',
  ENCRYPT_FOLDER_NOT_ENCRYPTED: 'This folder is no longer encrypted.',
  ENCRYPT_MALFORMED: 'The encrypted data in this file is damaged or not in a format Mirel wrote.',
  ENCRYPT_FOLDER_PASSWORD_CHANGED: 'Folder password changed',
  ENCRYPT_IN_ENCRYPTED_FOLDER:
    '"{name}" is in the encrypted folder "{folder}", which sets its password. Change or decrypt the folder instead.',
  ENCRYPT_LOCKED_MEANWHILE: 'Files were locked meanwhile. Unlock and try again.',
  ENCRYPT_EMPTY_FOLDER_CONFIRM:
    'No file in "{name}" can check this password. Unlock again with the same password to confirm it.',
  ENCRYPT_FOLDER_LOCKED_SAVE: 'Cannot save: the encrypted folder "{folder}" is locked',
  ENCRYPT_NOT_COVERED:
    'File and folder names stay readable. Google Drive and OneDrive may keep earlier, unencrypted versions in their version history: delete those there if they matter.',
  ENCRYPT_PROGRESS_ENCRYPTING: 'Encrypting files…',
  ENCRYPT_PROGRESS_DECRYPTING: 'Decrypting files…',
  ENCRYPT_PROGRESS_ROLLING_BACK: 'Rolling back…',
  ENCRYPT_PROGRESS_CANCEL: 'Cancel',
  ENCRYPT_FOLDER_LOCK_SUCCESS: 'Folder encrypted',
  ENCRYPT_FOLDER_UNLOCK_SUCCESS: 'Folder unlocked',
  ENCRYPT_FOLDER_DECRYPT_SUCCESS: 'Folder decrypted',
  ENCRYPT_FILE_DECRYPT_SUCCESS: 'File decrypted',
  ENCRYPT_DELETE_CONFIRM_TITLE: 'Delete encrypted item?',
  ENCRYPT_DELETE_CONFIRM_BODY:
    'This item is encrypted. Deleting it will permanently remove the encrypted data. This action cannot be undone.',

  // Update
  UPDATE_AVAILABLE: 'Mirel {version} is available.',
  UPDATE_INSTALL: 'Install',
  UPDATE_LATER: 'Later',
  UPDATE_CHECKING: 'Checking for the update…',
  UPDATE_INSTALLING: 'Installing Mirel {version}…',
  UPDATE_INSTALLED: 'Mirel {version} is installed. Restart Mirel to use it.',
  UPDATE_NONE: 'Mirel is up to date.',
  UPDATE_SAVE_FAILED: '"{name}" could not be saved. Save it before updating.',
  UPDATE_FAILED: 'The update could not be installed. Try again later.',
};

/** A key of the catalogue; anything else is a type error. */
export type MessageKey = keyof typeof catalogue;

export const messages: Readonly<Record<MessageKey, string>> = Object.freeze(catalogue);

/** A value for a placeholder: text as it is, or a number in plain decimal digits. */
export type MessageValue = string | number;

/**
 * Fills each "{placeholder}" of `text` that has an entry in `values`. Values go in
 * literally — "$&" or "$1" in a file name stays as typed — and a placeholder with
 * no value is left as it is written.
 */
export function formatMessage(
  text: string,
  values: Readonly<Record<string, MessageValue>> = {},
): string {
  return text.replace(/\{(\w+)\}/g, (placeholder, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : placeholder,
  );
}
