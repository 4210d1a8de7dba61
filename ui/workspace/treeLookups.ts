// Lookups over the opened trees: parents, roots, entries and names of ids. The indexes
// are rebuilt only when the lists they come from change identity.
import type { FileNode, RootFolderNode } from '../services/fileService';

const rootIndexCache = new WeakMap<RootFolderNode[], Map<string, string>>();
const parentIndexCache = new WeakMap<Record<string, FileNode[]>, Map<string, string>>();

/** Child id → root id over the roots' first-level children (the first root wins). */
export function rootIndex(directories: RootFolderNode[]): Map<string, string> {
  let index = rootIndexCache.get(directories);
  if (!index) {
    index = new Map();
    for (const root of directories) for (const child of root.children) if (!index.has(child.id)) index.set(child.id, root.id);
    rootIndexCache.set(directories, index);
  }
  return index;
}

/** Child id → folder id over every listed folder below the roots. */
export function parentIndex(folderChildren: Record<string, FileNode[]>): Map<string, string> {
  let index = parentIndexCache.get(folderChildren);
  if (!index) {
    index = new Map();
    for (const [folderId, children] of Object.entries(folderChildren)) for (const child of children) index.set(child.id, folderId);
    parentIndexCache.set(folderChildren, index);
  }
  return index;
}

export interface TreeView {
  directories: RootFolderNode[];
  folderChildren: Record<string, FileNode[]>;
}

export function parentOf(state: TreeView, id: string): string | null {
  return rootIndex(state.directories).get(id) ?? parentIndex(state.folderChildren).get(id) ?? null;
}

export function rootById(state: TreeView, id: string): RootFolderNode | undefined {
  return state.directories.find((d) => d.id === id);
}

export function rootOf(state: TreeView, id: string): RootFolderNode | null {
  const seen = new Set<string>();
  for (let current: string | null = id; current !== null; current = parentOf(state, current)) {
    if (seen.has(current)) return null;
    seen.add(current);
    const root = rootById(state, current);
    if (root) return root;
  }
  return null;
}

export function childrenOf(state: TreeView, folderId: string): FileNode[] | undefined {
  return rootById(state, folderId)?.children ?? state.folderChildren[folderId];
}

export function entryOf(state: TreeView, id: string): FileNode | undefined {
  const parent = parentOf(state, id);
  return parent === null ? undefined : childrenOf(state, parent)?.find((n) => n.id === id);
}

export function nameOf(state: TreeView, id: string): string {
  return rootById(state, id)?.name ?? entryOf(state, id)?.name ?? id;
}

/** Every file id below a folder, as far as the tree has been listed. */
export function knownFilesBelow(state: TreeView, folderId: string): FileNode[] {
  const files: FileNode[] = [];
  const walk = (id: string, seen: Set<string>) => {
    if (seen.has(id)) return;
    seen.add(id);
    for (const child of childrenOf(state, id) ?? []) {
      if (child.type === 'file') files.push(child);
      else walk(child.id, seen);
    }
  };
  walk(folderId, new Set());
  return files;
}
