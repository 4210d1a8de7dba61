// The workspace store's own fields, and the narrow door through which its parts (session
// restore, entry operations, the save pipeline) reach the store they are composed into.
import type { FileNode, RootFolderNode } from '../services/fileService';

export const EMPTY_CANVAS_TEXT = '{"nodes":[],"edges":[]}';

export interface ExternalFile {
  name: string;
  text: string;
}

export interface WorkspaceState {
  directories: RootFolderNode[];
  folderChildren: Record<string, FileNode[]>;
  expandedFolders: ReadonlySet<string>;
  fileContents: Record<string, string>;
  isLoading: boolean;
  transferring: { targetDirId: string } | null;
  /** Folder id → the encryption operation running on it. */
  busyFolders: Readonly<Record<string, BusyKind>>;
  /** Bumped by lock-all; work that straddles it keeps neither password nor plaintext. */
  lockEpoch: number;
  /** Files known to hold encrypted text; kept across runs. */
  encryptedFiles: ReadonlySet<string>;
  /** File id → password of an unlocked note. Memory only. */
  sessionKeys: Readonly<Record<string, string>>;
  /** Folders known to be encrypted; kept across runs. */
  encryptedFolders: ReadonlySet<string>;
  /** Folder id → password of an unlocked encrypted folder. Memory only. */
  folderSessionKeys: Readonly<Record<string, string>>;
  /** Folder id → id of its marker file, as the last listing found it; kept across runs. */
  folderMarkers: Readonly<Record<string, string>>;
  /** Folder id → counter raised around each marker write or delete. */
  markerVersions: Readonly<Record<string, number>>;
  /** Folder id → the first password tried on a folder none of whose notes can check one. */
  emptyFolderUnlockTries: Readonly<Record<string, string>>;
}

export type BusyKind = 'lock' | 'lock-marking' | 'decrypt' | 'rekey';

/**
 * Reading and updating the store, seen as `S`: the few fields and actions a part needs.
 * Updates are shallow merges, as the store makes them.
 */
export interface StoreAccess<S> {
  get(): S;
  set(update: Partial<S> | ((state: S) => Partial<S>)): void;
}
