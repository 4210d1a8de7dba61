import { describe, expect, it } from 'vitest';
import type { FileNode, RootFolderNode } from '../../services/fileService';
import {
  acceptsDrag,
  decideDrop,
  ENTRY_DRAG_TYPE,
  readDragPayload,
  writeDragPayload,
  type DropTarget,
  type EntryDragPayload,
} from './dragAndDrop';

const file = (id: string): FileNode => ({ id, name: id.split('/').pop() ?? id, type: 'file' });
const folder = (id: string): FileNode => ({ id, name: id.split('/').pop() ?? id, type: 'folder' });
const root = (id: string, children: FileNode[]): RootFolderNode => ({ id, name: `Root ${id}`, source: 'local', children });

const tree = {
  directories: [root('A', [folder('A/docs'), file('A/top.md')]), root('B', [folder('B/inbox')])],
  folderChildren: {
    'A/docs': [folder('A/docs/deep'), file('A/docs/plan.md')],
    'A/docs/deep': [file('A/docs/deep/x.md')],
    'B/inbox': [],
  } as Record<string, FileNode[]>,
};

const entry = (id: string, rootDirectoryId = id.split('/')[0]): EntryDragPayload => ({
  id,
  type: tree.folderChildren[id] ? 'folder' : 'file',
  name: id.split('/').pop() ?? id,
  rootDirectoryId,
});
const folderTarget = (id: string): DropTarget => ({ kind: 'folder', id, name: id.split('/').pop() ?? id, rootId: id.split('/')[0] });
const rootTarget = (id: string): DropTarget => ({ kind: 'root', id, name: `Root ${id}` });

describe('decideDrop', () => {
  it('moves into a folder of the same root, even the folder the entry is already in', () => {
    expect(decideDrop(entry('A/top.md'), folderTarget('A/docs'), tree)).toEqual({
      kind: 'move',
      id: 'A/top.md',
      name: 'top.md',
      targetId: 'A/docs',
      targetName: 'docs',
      toRoot: false,
    });
    // The store answers this one with "nothing moved"; the drop itself still asks it.
    expect(decideDrop(entry('A/docs/plan.md'), folderTarget('A/docs'), tree).kind).toBe('move');
  });

  it('moves a nested entry to its root, but does nothing for a direct child of that root', () => {
    expect(decideDrop(entry('A/docs/plan.md'), rootTarget('A'), tree)).toMatchObject({ kind: 'move', toRoot: true, targetId: 'A' });
    expect(decideDrop(entry('A/top.md'), rootTarget('A'), tree)).toEqual({ kind: 'none' });
    expect(decideDrop(entry('A/docs'), rootTarget('A'), tree)).toEqual({ kind: 'none' });
  });

  it('asks move-or-copy for every drop from another root', () => {
    for (const target of [folderTarget('B/inbox'), rootTarget('B')]) {
      expect(decideDrop(entry('A/docs/plan.md'), target, tree)).toEqual({
        kind: 'ask-transfer',
        id: 'A/docs/plan.md',
        name: 'plan.md',
        sourceRootId: 'A',
        target,
      });
    }
  });

  it('does nothing for a drop on the entry itself or below it, or without a payload', () => {
    expect(decideDrop(entry('A/docs'), folderTarget('A/docs'), tree)).toEqual({ kind: 'none' });
    expect(decideDrop(entry('A/docs'), folderTarget('A/docs/deep'), tree)).toEqual({ kind: 'none' });
    expect(decideDrop(null, folderTarget('A/docs'), tree)).toEqual({ kind: 'none' });
  });

  it('moves a quick file into any folder or root, in any root', () => {
    const loose: EntryDragPayload = { id: 'loose-1', type: 'file', name: 'q.md', source: 'loose' };
    expect(decideDrop(loose, folderTarget('A/docs'), tree)).toEqual({
      kind: 'move-loose', id: 'loose-1', name: 'q.md', targetId: 'A/docs', toRoot: false,
    });
    expect(decideDrop(loose, rootTarget('B'), tree)).toEqual({
      kind: 'move-loose', id: 'loose-1', name: 'q.md', targetId: 'B', toRoot: true,
    });
    expect(acceptsDrag(loose, rootTarget('A'), tree)).toBe(true);
  });

  it('lights up only targets that would take the drop; a drag from elsewhere is trusted', () => {
    expect(acceptsDrag(entry('A/top.md'), rootTarget('A'), tree)).toBe(false);
    expect(acceptsDrag(entry('A/top.md'), folderTarget('A/docs'), tree)).toBe(true);
    expect(acceptsDrag(entry('A/docs'), folderTarget('A/docs/deep'), tree)).toBe(false);
    expect(acceptsDrag(null, rootTarget('A'), tree)).toBe(true);
  });
});

describe('drag payload', () => {
  function transfer(): DataTransfer {
    const data = new Map<string, string>();
    return {
      get types() {
        return [...data.keys()];
      },
      getData: (type: string) => data.get(type) ?? '',
      setData: (type: string, value: string) => void data.set(type, value),
      effectAllowed: 'all',
    } as unknown as DataTransfer;
  }

  it('travels as JSON under its own type with the move effect', () => {
    const data = transfer();
    const payload = entry('A/docs/plan.md');
    writeDragPayload(data, payload);
    expect([...data.types]).toEqual([ENTRY_DRAG_TYPE]);
    expect(JSON.parse(data.getData(ENTRY_DRAG_TYPE))).toEqual(payload);
    expect(data.effectAllowed).toBe('move');
    expect(readDragPayload(data)).toEqual(payload);
  });

  it.each([
    ['nothing', null],
    ['not JSON', '{'],
    ['no id', JSON.stringify({ type: 'file', name: 'a', rootDirectoryId: 'A' })],
    ['an unknown type', JSON.stringify({ id: 'x', type: 'link', name: 'a', rootDirectoryId: 'A' })],
    ['neither root nor quick file', JSON.stringify({ id: 'x', type: 'file', name: 'a' })],
  ])('reads %s as no payload', (_what, text) => {
    const data = transfer();
    if (text !== null) data.setData(ENTRY_DRAG_TYPE, text);
    expect(readDragPayload(data)).toBeNull();
  });
});
