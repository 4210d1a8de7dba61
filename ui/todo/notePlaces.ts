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
const PLACED_HERE: Whereabouts = { kind: 'placed', folders: [] };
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

  /** Where `id` is now, in a single look at the tree. */
  whereabouts(tree: TreeView, id: string, stopAt?: string): Whereabouts {
    return this.survey(tree).whereabouts(id, stopAt);
  }

  /**
   * One look at the tree, for many entries: what is found out about a folder is reused for
   * every note in it. Places the tree shows are remembered for later looks.
   */
  survey(tree: TreeView): Survey {
    return new Survey(tree, this.places);
  }
}

export class Survey {
  /** Per folder the walk stops at ("" for open roots only): id → whereabouts. */
  private readonly found = new Map<string, Map<string, Whereabouts>>();
  /** Per stop: the folders from the stop down to and including a parent, shared by its children. */
  private readonly chains = new Map<string, Map<string, string[]>>();

  constructor(
    private readonly tree: TreeView,
    private readonly places: Map<string, Place>,
  ) {}

  /** Walks up from `id` until `stopAt` or an open root folder. */
  whereabouts(id: string, stopAt?: string): Whereabouts {
    const stop = stopAt ?? '';
    let found = this.found.get(stop);
    if (!found) this.found.set(stop, (found = new Map()));
    const known = found.get(id);
    if (known) return known;
    // A parent chain that loops back here tells nothing.
    found.set(id, UNKNOWN);
    const result = this.walk(id, stopAt);
    found.set(id, result);
    return result;
  }

  private walk(id: string, stopAt: string | undefined): Whereabouts {
    const { tree } = this;
    const root = rootById(tree, id);
    if (root) this.places.set(id, { parentId: null, name: root.name, parentListing: undefined, isRoot: true });
    if (root) return PLACED_HERE;
    // Paths start at the stop, but the stop itself may have left the tree.
    if (id === stopAt) return this.whereabouts(id).kind === 'gone' ? GONE : PLACED_HERE;

    let parentId = parentOf(tree, id);
    if (parentId !== null) {
      const parentListing = childrenOf(tree, parentId);
      const name = (parentListing && indexOf(parentListing).get(id)?.name) ?? this.places.get(id)?.name ?? id;
      this.places.set(id, { parentId, name, parentListing, isRoot: false });
    } else {
      const place = this.places.get(id);
      if (!place) return UNKNOWN;
      // A root folder that is no longer open.
      if (place.isRoot) return GONE;
      if (place.parentId === null) return UNKNOWN;
      parentId = place.parentId;
      const listing = childrenOf(tree, parentId);
      if (listing !== undefined && listing !== place.parentListing && !indexOf(listing).has(id)) return GONE;
    }

    const above = this.whereabouts(parentId, stopAt);
    if (above.kind !== 'placed') return above;
    const stop = stopAt ?? '';
    let chains = this.chains.get(stop);
    if (!chains) this.chains.set(stop, (chains = new Map()));
    let folders = chains.get(parentId);
    if (!folders) chains.set(parentId, (folders = [...above.folders, parentId]));
    return { kind: 'placed', folders };
  }
}
