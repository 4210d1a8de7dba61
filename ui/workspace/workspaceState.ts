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
  /** Folder id → name of folders with a running encryption operation. */
  busyFolders: Record<string, string>;
  /** Bumped by lock-all; a save that straddles it caches the locked placeholder. */
  lockEpoch: number;
}

/**
 * Reading and updating the store, seen as `S`: the few fields and actions a part needs.
 * Updates are shallow merges, as the store makes them.
 */
export interface StoreAccess<S> {
  get(): S;
  set(update: Partial<S> | ((state: S) => Partial<S>)): void;
}
