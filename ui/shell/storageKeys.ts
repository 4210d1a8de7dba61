/** Every key the interface keeps in the browser's storage, in one place so none collide. */
export const STORAGE_KEYS = {
  UI_PREFERENCES: 'nolvik:preferences',
  EDITOR_STATE: 'nolvik:editorState',
  OPEN_DIRS: 'nolvik:openDirs',
  // Kept in tab-scoped session storage; start-up removes stale copies from local storage.
  GOOGLE_TOKEN: 'nolvik:googleToken',
  GOOGLE_TOKEN_EXPIRY: 'nolvik:googleTokenExpiry',
  ENCRYPTED_FILES: 'nolvik:encryptedFiles',
  FILE_SOURCES: 'nolvik:fileSources',
  FILE_REVISIONS: 'nolvik:fileRevisions',
  ENCRYPTED_FOLDERS: 'nolvik:encryptedFolders',
  ENCRYPTED_FOLDER_MARKERS: 'nolvik:encryptedFolderMarkers',
  LOOSE_FILES: 'nolvik:looseFiles',
  HOST_DIR_PATHS: 'nolvik:hostDirPaths',
} as const;

export type StorageKey = (typeof STORAGE_KEYS)[keyof typeof STORAGE_KEYS];
