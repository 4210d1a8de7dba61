// Where each indexed note sits, so the index can follow the tree: a note that was deleted,
// renamed or moved, or whose root folder was removed, must not keep showing old tasks.
// The workspace tree knows only the folders it has listed, and a scan reads folders the
// tree never opened, so every place seen (in a scan's listings or in the tree) is kept
// together with the tree's listing of the parent at that moment. A later listing of that
// parent that no longer holds the entry is the evidence that it left.
import type { FileNode } from '../services/fileService';
import { childrenOf, parentOf, rootById, type TreeView } from '../workspace/treeLookups';

interface Place {
  parentId: string | null;
  name: string;
  /** The tree's listing of the parent when the place was recorded. */
  parentListing: readonly FileNode[] | undefined;
  isRoot: boolean;
}

export type Whereabouts =
  | { kind: 'gone' }
  /** Nothing tells either way; the entry is left alone. */
  | { kind: 'unknown' }
  /** `folders`: from the folder the walk stopped at down to the entry's parent. */
  | { kind: 'placed'; folders: string[] };

const GONE: Whereabouts = { kind: 'gone' };
const UNKNOWN: Whereabouts = { kind: 'unknown' };

// Listings hold thousands of notes; entries are looked up by id once per listing.
const listingIndex = new WeakMap<readonly FileNode[], Map<string, FileNode>>();

function indexOf(listing: readonly FileNode[]): Map<string, FileNode> {
  let index = listingIndex.get(listing);
  if (!index) {
    index = new Map(listing.map((n) => [n.id, n]));
    listingIndex.set(listing, index);
  }
  return index;
}

function treeEntry(tree: TreeView, id: string): FileNode | undefined {
  const parentId = parentOf(tree, id);
  const listing = parentId === null ? undefined : childrenOf(tree, parentId);
  return listing && indexOf(listing).get(id);
}

export class NotePlaces {
  private readonly places = new Map<string, Place>();

  /** Entries a scan listed in `folderId`. */
  recordListing(tree: TreeView, folderId: string, entries: readonly FileNode[]): void {
    const parentListing = childrenOf(tree, folderId);
    for (const entry of entries) {
      this.places.set(entry.id, { parentId: folderId, name: entry.name, parentListing, isRoot: false });
    }
  }

  /** The folder a scan starts at: a root, or wherever the tree has it. */
  recordFolder(tree: TreeView, folderId: string, name: string): void {
    if (rootById(tree, folderId)) {
      this.places.set(folderId, { parentId: null, name, parentListing: undefined, isRoot: true });
      return;
    }
    const parentId = parentOf(tree, folderId);
    if (parentId !== null) {
      this.places.set(folderId, { parentId, name, parentListing: childrenOf(tree, parentId), isRoot: false });
    } else if (!this.places.has(folderId)) {
      this.places.set(folderId, { parentId: null, name, parentListing: undefined, isRoot: false });
    }
  }

  forget(id: string): void {
    this.places.delete(id);
  }

  ids(): IterableIterator<string> {
    return this.places.keys();
  }

  /** The current name: the tree's, else the one last seen. */
  nameOf(tree: TreeView, id: string): string | undefined {
    return rootById(tree, id)?.name ?? treeEntry(tree, id)?.name ?? this.places.get(id)?.name;
  }

  /**
   * Walks up from `id` until `stopAt` or an open root folder. Places the tree shows on the
   * way are remembered for later walks.
   */
  whereabouts(tree: TreeView, id: string, stopAt?: string): Whereabouts {
    const folders: string[] = [];
    const seen = new Set<string>();
    for (let current = id; ; ) {
      if (current !== id) folders.push(current);
      const root = rootById(tree, current);
      if (root) this.places.set(current, { parentId: null, name: root.name, parentListing: undefined, isRoot: true });
      if (root || current === stopAt) return { kind: 'placed', folders: folders.reverse() };
      seen.add(current);

      let parentId = parentOf(tree, current);
      if (parentId !== null) {
        const parentListing = childrenOf(tree, parentId);
        const name = (parentListing && indexOf(parentListing).get(current)?.name) ?? this.places.get(current)?.name ?? current;
        this.places.set(current, { parentId, name, parentListing, isRoot: false });
      } else {
        const place = this.places.get(current);
        if (!place) return UNKNOWN;
        // A root folder that is no longer open.
        if (place.isRoot) return GONE;
        if (place.parentId === null) return UNKNOWN;
        parentId = place.parentId;
        const listing = childrenOf(tree, parentId);
        if (listing !== undefined && listing !== place.parentListing && !indexOf(listing).has(current)) return GONE;
      }
      if (seen.has(parentId)) return UNKNOWN;
      current = parentId;
    }
  }
}
