// Drag and drop inside the tree. Every element of a target carries the target's key in
// `data-drop`; entering and leaving are counted per key, so a target stays lit while the
// pointer moves over its children and goes dark when its count returns to zero.
import { useCallback, useEffect, useRef, useState, type DragEvent, type RefObject } from 'react';
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import {
  acceptsDrag,
  carriesEntry,
  decideDrop,
  readDragPayload,
  writeDragPayload,
  type DropDecision,
  type DropTarget,
  type EntryDragPayload,
} from './dragAndDrop';
import type { VisibleRow } from './treeModel';

interface Hit {
  key: string;
  target: DropTarget;
}

export interface TreeDrop {
  /** The row being dragged from this tree. */
  draggingId: string | null;
  /** The key of the target under the pointer, when it takes the drag. */
  activeDrop: string | null;
  startDrag(row: VisibleRow, event: DragEvent): void;
  endDrag(): void;
  containerHandlers: {
    onDragEnter(event: DragEvent<HTMLElement>): void;
    onDragLeave(event: DragEvent<HTMLElement>): void;
    onDragOver(event: DragEvent<HTMLElement>): void;
    onDrop(event: DragEvent<HTMLElement>): void;
  };
}

export function useTreeDrop(
  container: RefObject<HTMLElement | null>,
  /** The targets on screen by key; read at event time. */
  targets: () => Map<string, DropTarget>,
  onDecision: (decision: DropDecision) => void,
): TreeDrop {
  const [draggingId, setDraggingId] = useState<string | null>(null);
  const [activeDrop, setActiveDrop] = useState<string | null>(null);
  const dragged = useRef<EntryDragPayload | null>(null);
  const counts = useRef(new Map<string, number>());
  const depth = useRef(0);

  const reset = useCallback(() => {
    counts.current.clear();
    depth.current = 0;
    setActiveDrop(null);
  }, []);

  const endDrag = useCallback(() => {
    dragged.current = null;
    setDraggingId(null);
    reset();
  }, [reset]);

  const startDrag = useCallback((row: VisibleRow, event: DragEvent) => {
    const payload: EntryDragPayload = { id: row.id, type: row.type, name: row.name, rootDirectoryId: row.rootId };
    writeDragPayload(event.dataTransfer, payload);
    dragged.current = payload;
    setDraggingId(row.id);
  }, []);

  /** The target under an element: its nearest marked item, else the only root's area. */
  const targetAt = (element: EventTarget | null): Hit | null => {
    const known = targets();
    const marked = element instanceof Element ? element.closest<HTMLElement>('[data-drop]') : null;
    const key = marked && container.current?.contains(marked) ? marked.dataset.drop : undefined;
    if (key !== undefined) {
      const target = known.get(key);
      return target ? { key, target } : null;
    }
    const roots = useFileSystemStore.getState().directories;
    if (roots.length !== 1) return null;
    const rootKey = `root:${roots[0].id}`;
    const target = known.get(rootKey);
    return target ? { key: rootKey, target } : null;
  };

  const takes = (hit: Hit | null): hit is Hit =>
    hit !== null && acceptsDrag(dragged.current, hit.target, useFileSystemStore.getState());

  const containerHandlers: TreeDrop['containerHandlers'] = {
    onDragEnter(event) {
      if (!carriesEntry(event.dataTransfer)) return;
      depth.current += 1;
      const hit = targetAt(event.target);
      if (!takes(hit)) return;
      event.preventDefault();
      counts.current.set(hit.key, (counts.current.get(hit.key) ?? 0) + 1);
      setActiveDrop(hit.key);
    },
    onDragLeave(event) {
      if (!carriesEntry(event.dataTransfer)) return;
      depth.current = Math.max(0, depth.current - 1);
      // Every enter inside the tree is matched by a leave: at zero the pointer has left it.
      if (depth.current === 0) {
        reset();
        return;
      }
      const hit = targetAt(event.target);
      const count = hit ? (counts.current.get(hit.key) ?? 0) : 0;
      if (!hit || count === 0) return;
      if (count > 1) {
        counts.current.set(hit.key, count - 1);
        return;
      }
      counts.current.delete(hit.key);
      setActiveDrop((active) => (active === hit.key ? ([...counts.current.keys()].pop() ?? null) : active));
    },
    onDragOver(event) {
      if (!carriesEntry(event.dataTransfer)) return;
      const hit = targetAt(event.target);
      if (!takes(hit)) {
        event.dataTransfer.dropEffect = 'none';
        return;
      }
      event.preventDefault();
      event.dataTransfer.dropEffect = 'move';
      // A row scrolled away under the pointer never reports its leave: the pointer's target wins.
      setActiveDrop(hit.key);
    },
    onDrop(event) {
      const hit = targetAt(event.target);
      const payload = carriesEntry(event.dataTransfer) ? readDragPayload(event.dataTransfer) : null;
      endDrag();
      if (!payload || !hit) return;
      event.preventDefault();
      onDecision(decideDrop(payload, hit.target, useFileSystemStore.getState()));
    },
  };

  // A drag that ends outside the tree, or whose row was scrolled away, still clears it.
  useEffect(() => {
    if (draggingId === null) return;
    document.addEventListener('dragend', endDrag, true);
    return () => document.removeEventListener('dragend', endDrag, true);
  }, [draggingId, endDrag]);

  return { draggingId, activeDrop, startDrag, endDrag, containerHandlers };
}
