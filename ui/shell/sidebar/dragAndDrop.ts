// Moving entries by drag and drop: the payload rows put on the drag, the targets that take
// it, and what a drop on a target means. The editor reads the same payload type.
import type { TreeView } from '../../workspace/treeLookups';
import { childrenOf, parentOf } from '../../workspace/treeLookups';

export const ENTRY_DRAG_TYPE = 'application/x-mirel-entry';

export type EntryDragPayload =
  | { id: string; type: 'file' | 'folder'; name: string; rootDirectoryId: string }
  | { id: string; type: 'file' | 'folder'; name: string; source: 'loose' };

export function writeDragPayload(data: DataTransfer, payload: EntryDragPayload): void {
  data.setData(ENTRY_DRAG_TYPE, JSON.stringify(payload));
  data.effectAllowed = 'move';
}

/** The payload of a drop, or null when the drag carries none (or a malformed one). */
export function readDragPayload(data: DataTransfer | null): EntryDragPayload | null {
  const text = data?.getData(ENTRY_DRAG_TYPE);
  if (!text) return null;
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== 'object' || value === null) return null;
    const { id, type, name, rootDirectoryId, source } = value as Record<string, unknown>;
    if (typeof id !== 'string' || typeof name !== 'string' || (type !== 'file' && type !== 'folder')) return null;
    if (typeof rootDirectoryId === 'string') return { id, type, name, rootDirectoryId };
    if (source === 'loose') return { id, type, name, source };
    return null;
  } catch {
    return null;
  }
}

/** The drag carries an entry (its content is only readable on drop). */
export function carriesEntry(data: DataTransfer | null): boolean {
  return data !== null && Array.from(data.types).includes(ENTRY_DRAG_TYPE);
}

export type DropTarget =
  | { kind: 'folder'; id: string; name: string; rootId: string }
  | { kind: 'root'; id: string; name: string };

/** A stable key per target, for highlight bookkeeping and data attributes. */
export function dropTargetKey(target: DropTarget): string {
  return `${target.kind}:${target.id}`;
}

const rootIdOf = (target: DropTarget) => (target.kind === 'root' ? target.id : target.rootId);

/** The target is the entry itself or lies below it. */
function isWithin(tree: TreeView, targetId: string, entryId: string): boolean {
  const seen = new Set<string>();
  for (let current: string | null = targetId; current !== null && !seen.has(current); current = parentOf(tree, current)) {
    if (current === entryId) return true;
    seen.add(current);
  }
  return false;
}

export type DropDecision =
  | { kind: 'none' }
  | { kind: 'move'; id: string; name: string; targetId: string; targetName: string; toRoot: boolean }
  | { kind: 'ask-transfer'; id: string; name: string; sourceRootId: string; target: DropTarget }
  /** A quick file goes into the folder as a new note of its name. */
  | { kind: 'move-loose'; id: string; name: string; targetId: string; toRoot: boolean };

/** What a drop of `payload` on `target` does. */
export function decideDrop(payload: EntryDragPayload | null, target: DropTarget, tree: TreeView): DropDecision {
  if (payload && 'source' in payload) {
    if (payload.type !== 'file') return { kind: 'none' };
    return { kind: 'move-loose', id: payload.id, name: payload.name, targetId: target.id, toRoot: target.kind === 'root' };
  }
  if (!payload || payload.id === target.id) return { kind: 'none' };
  if (payload.rootDirectoryId !== rootIdOf(target)) {
    return { kind: 'ask-transfer', id: payload.id, name: payload.name, sourceRootId: payload.rootDirectoryId, target };
  }
  if (isWithin(tree, target.id, payload.id)) return { kind: 'none' };
  if (target.kind === 'root' && childrenOf(tree, target.id)?.some((entry) => entry.id === payload.id)) {
    return { kind: 'none' };
  }
  return {
    kind: 'move',
    id: payload.id,
    name: payload.name,
    targetId: target.id,
    targetName: target.name,
    toRoot: target.kind === 'root',
  };
}

/**
 * Whether a target lights up under a drag. The payload is unreadable until the drop, so the
 * tree remembers what it started dragging itself; a drag from elsewhere is taken on trust.
 */
export function acceptsDrag(dragged: EntryDragPayload | null, target: DropTarget, tree: TreeView): boolean {
  if (!dragged) return true;
  return decideDrop(dragged, target, tree).kind !== 'none';
}
