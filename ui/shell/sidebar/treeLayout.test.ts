import { describe, expect, it } from 'vitest';
import type { FileNode, RootFolderNode } from '../../services/fileService';
import { rangeInView } from '../windowing';
import { buildItems, layoutItems, type CreateField } from './treeLayout';
import { visibleRows } from './treeModel';

const node = (id: string, type: 'file' | 'folder'): FileNode => ({ id, name: id.split('/').pop() ?? id, type });
const directories: RootFolderNode[] = [
  { id: 'A', name: 'Alpha', source: 'local', children: [node('A/docs', 'folder'), node('A/a.md', 'file')] },
  { id: 'B', name: 'Beta', source: 'local', children: [node('B/b.md', 'file')] },
];
const folderChildren = { 'A/docs': [node('A/docs/plan.md', 'file')] };
const rows = visibleRows(directories, new Set(['A/docs']), folderChildren);
const sizes = { header: 32, headerGap: 8, row: 28, transfer: 64 };

const describeItems = (items: ReturnType<typeof buildItems>['items']) =>
  items.map((item) => {
    switch (item.kind) {
      case 'root':
        return `root ${item.root.id}`;
      case 'row':
        return `row ${item.row.id} → ${item.dropKey}`;
      case 'create':
        return `create@${item.depth} → ${item.dropKey}`;
      case 'transfer':
        return `transfer ${item.rootId}`;
    }
  });

describe('buildItems', () => {
  it('puts each root header before its rows, with every row dropping into its folder or root', () => {
    const { items, targets } = buildItems(directories, rows, null, null);
    expect(describeItems(items)).toEqual([
      'root A',
      'row A/docs → folder:A/docs',
      'row A/docs/plan.md → folder:A/docs',
      'row A/a.md → root:A',
      'root B',
      'row B/b.md → root:B',
    ]);
    expect([...targets.keys()].sort()).toEqual(['folder:A/docs', 'root:A', 'root:B']);
    expect(targets.get('folder:A/docs')).toEqual({ kind: 'folder', id: 'A/docs', name: 'docs', rootId: 'A' });
  });

  it('opens the create field under the root header, or under the folder one level deeper', () => {
    const field = (parentId: string): CreateField => ({ parentId, kind: 'file', initial: 'Untitled', serial: 1 });
    expect(describeItems(buildItems(directories, rows, field('B'), null).items).slice(4)).toEqual([
      'root B',
      'create@0 → root:B',
      'row B/b.md → root:B',
    ]);
    expect(describeItems(buildItems(directories, rows, field('A/docs'), null).items).slice(0, 4)).toEqual([
      'root A',
      'row A/docs → folder:A/docs',
      'create@1 → folder:A/docs',
      'row A/docs/plan.md → folder:A/docs',
    ]);
  });

  it('shows the transfer indicator instead of the rows of the root being transferred into', () => {
    expect(describeItems(buildItems(directories, rows, null, 'A').items)).toEqual([
      'root A',
      'transfer A',
      'root B',
      'row B/b.md → root:B',
    ]);
  });
});

describe('windowing', () => {
  it('stacks items with a gap above every header but the first', () => {
    const layout = layoutItems(buildItems(directories, rows, null, null).items, sizes);
    expect(layout.tops).toEqual([0, 32, 60, 88, 124, 156]);
    expect(layout.total).toBe(184);
  });

  it.each([
    [0, 1, [0, 1]],
    [31, 33, [0, 2]],
    [32, 60, [1, 2]],
    [100, 130, [3, 5]],
    [-500, 10_000, [0, 6]],
    [184, 400, [6, 6]],
  ])('the view from %i to %i holds items %j', (from, to, range) => {
    const layout = layoutItems(buildItems(directories, rows, null, null).items, sizes);
    expect(rangeInView(layout, from, to)).toEqual(range);
  });
});
