// The tree as one flat list of display items (root headers, rows, the inline create field,
// the transfer indicator) with fixed heights, so that only the items in view are drawn.
import type { RootFolderNode } from '../../services/fileService';
import { stackRows, type StackLayout } from '../windowing';
import { dropTargetKey, type DropTarget } from './dragAndDrop';
import type { VisibleRow } from './treeModel';

export interface CreateField {
  parentId: string;
  kind: 'file' | 'folder';
  initial: string;
  /** A new number per opening, so that reopening starts a fresh field. */
  serial: number;
}

export type DisplayItem =
  | { kind: 'root'; key: string; root: RootFolderNode; first: boolean; dropKey: string }
  | { kind: 'row'; key: string; row: VisibleRow; dropKey: string; blockKey: string }
  | { kind: 'create'; key: string; field: CreateField; depth: number; dropKey: string }
  | { kind: 'transfer'; key: string; rootId: string; dropKey: string };

export interface TreeItems {
  items: DisplayItem[];
  /** Every drop target on screen by its key. */
  targets: Map<string, DropTarget>;
}

export function buildItems(
  directories: readonly RootFolderNode[],
  rows: readonly VisibleRow[],
  createField: CreateField | null,
  transferringRootId: string | null,
): TreeItems {
  const items: DisplayItem[] = [];
  const targets = new Map<string, DropTarget>();
  let next = 0;
  directories.forEach((root, index) => {
    const rootTarget: DropTarget = { kind: 'root', id: root.id, name: root.name };
    const rootKey = dropTargetKey(rootTarget);
    targets.set(rootKey, rootTarget);
    items.push({ kind: 'root', key: `root:${root.id}`, root, first: index === 0, dropKey: rootKey });
    const start = next;
    while (next < rows.length && rows[next].rootId === root.id) next++;
    if (transferringRootId === root.id) {
      items.push({ kind: 'transfer', key: `transfer:${root.id}`, rootId: root.id, dropKey: rootKey });
      return;
    }
    const fieldUnder = (parentId: string, depth: number, dropKey: string) => {
      if (createField?.parentId !== parentId) return;
      items.push({ kind: 'create', key: `create:${createField.serial}`, field: createField, depth, dropKey });
    };
    fieldUnder(root.id, 0, rootKey);
    for (let i = start; i < next; i++) {
      const row = rows[i];
      const blockKey = row.parentId === root.id ? rootKey : `folder:${row.parentId}`;
      let dropKey = blockKey;
      if (row.type === 'folder') {
        const target: DropTarget = { kind: 'folder', id: row.id, name: row.name, rootId: root.id };
        dropKey = dropTargetKey(target);
        targets.set(dropKey, target);
      }
      items.push({ kind: 'row', key: `row:${root.id}:${row.id}`, row, dropKey, blockKey });
      if (row.type === 'folder') fieldUnder(row.id, row.depth + 1, dropKey);
    }
  });
  return { items, targets };
}

export interface ItemSizes {
  header: number;
  /** Space above every root header but the first. */
  headerGap: number;
  row: number;
  transfer: number;
}

export function layoutItems(items: readonly DisplayItem[], sizes: ItemSizes): StackLayout {
  return stackRows(
    items,
    (item) => (item.kind === 'root' ? sizes.header : item.kind === 'transfer' ? sizes.transfer : sizes.row),
    (item) => (item.kind === 'root' && !item.first ? sizes.headerGap : 0),
  );
}
