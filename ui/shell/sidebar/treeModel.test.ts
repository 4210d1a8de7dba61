import { describe, expect, it } from 'vitest';
import type { FileNode, RootFolderNode } from '../../services/fileService';
import {
  displayLabel,
  formatFileSize,
  lockTimeoutButtonText,
  lockTimeoutLabel,
  moveFocus,
  nameSelection,
  nameToCreate,
  rootToggle,
  typeAheadIndex,
  visibleFileIds,
  visibleRows,
} from './treeModel';

const file = (id: string, name = id): FileNode => ({ id, name, type: 'file' });
const folder = (id: string, name = id): FileNode => ({ id, name, type: 'folder' });
const root = (id: string, children: FileNode[]): RootFolderNode => ({ id, name: id.toUpperCase(), source: 'local', children });

// Three roots; "a/docs" is expanded and loaded, "a/empty" is expanded but empty, "b/archive"
// is loaded but collapsed, and "c/later" is expanded but was never listed.
const directories = [
  root('a', [folder('a/docs'), folder('a/empty'), file('a/readme.md')]),
  root('b', [folder('b/archive'), file('b/todo.md')]),
  root('c', [folder('c/later')]),
];
const folderChildren: Record<string, FileNode[]> = {
  'a/docs': [folder('a/docs/deep'), file('a/docs/plan.md')],
  'a/docs/deep': [file('a/docs/deep/x.md')],
  'a/empty': [],
  'b/archive': [file('b/archive/old.md')],
};

describe('visibleRows', () => {
  it('lists every root depth-first, entering only expanded folders with loaded children', () => {
    const expanded = new Set(['a', 'b', 'c', 'a/docs', 'a/empty', 'c/later']);
    const rows = visibleRows(directories, expanded, folderChildren);
    expect(rows.map((r) => [r.id, r.depth, r.rootId, r.parentId])).toEqual([
      ['a/docs', 0, 'a', 'a'],
      ['a/docs/deep', 1, 'a', 'a/docs'],
      ['a/docs/plan.md', 1, 'a', 'a/docs'],
      ['a/empty', 0, 'a', 'a'],
      ['a/readme.md', 0, 'a', 'a'],
      ['b/archive', 0, 'b', 'b'],
      ['b/todo.md', 0, 'b', 'b'],
      ['c/later', 0, 'c', 'c'],
    ]);
    expect(visibleFileIds(rows)).toEqual(['a/docs/plan.md', 'a/readme.md', 'b/todo.md']);
  });

  it('descends into nested expanded folders, and keeps the order of the listings', () => {
    const rows = visibleRows(directories, new Set(['a/docs', 'a/docs/deep', 'b/archive']), folderChildren);
    expect(rows.map((r) => `${'  '.repeat(r.depth)}${r.name}`)).toEqual([
      'a/docs',
      '  a/docs/deep',
      '    a/docs/deep/x.md',
      '  a/docs/plan.md',
      'a/empty',
      'a/readme.md',
      'b/archive',
      '  b/archive/old.md',
      'b/todo.md',
      'c/later',
    ]);
  });

  it('does not loop when a folder lists itself below itself', () => {
    const looped = { 'a/docs': [folder('a/docs')] };
    const rows = visibleRows([root('a', [folder('a/docs')])], new Set(['a/docs']), looped);
    expect(rows.map((r) => r.depth)).toEqual([0, 1]);
  });
});

describe('moveFocus', () => {
  it.each([
    // current, count, direction, expected
    [-1, 5, 'next', 0],
    [0, 5, 'next', 1],
    [4, 5, 'next', 0],
    [-1, 5, 'previous', 4],
    [0, 5, 'previous', 4],
    [3, 5, 'previous', 2],
    [9, 5, 'previous', 4],
    [0, 1, 'next', 0],
    [0, 0, 'next', -1],
  ] as const)('from %i of %i going %s lands on %i', (current, count, direction, expected) => {
    expect(moveFocus(current, count, direction)).toBe(expected);
  });

  it('wraps from the last row of three roots with an expanded folder to the first', () => {
    const rows = visibleRows(directories, new Set(['a/docs']), folderChildren);
    const last = rows.length - 1;
    expect(rows[last].id).toBe('c/later');
    expect(rows[moveFocus(last, rows.length, 'next')].id).toBe('a/docs');
    expect(rows[moveFocus(0, rows.length, 'previous')].id).toBe('c/later');
  });
});

describe('displayLabel', () => {
  it.each([
    ['plan.md', 'file', 'plan'],
    ['.md', 'file', '.md'],
    ['archive.tar.gz', 'file', 'archive.tar'],
    ['board.canvas', 'file', 'board'],
    ['README', 'file', 'README'],
    ['.env.md', 'file', '.env'],
    ['notes.d', 'folder', 'notes.d'],
  ] as const)('%s (%s) shows %s', (name, type, label) => {
    expect(displayLabel(name, type)).toBe(label);
  });
});

describe('names from the inline create field', () => {
  it.each([
    ['notes', 'file', 'notes.md'],
    ['notes.txt', 'file', 'notes.txt'],
    ['.env', 'file', '.env'],
    ['  spaced  ', 'file', 'spaced.md'],
    ['Untitled.canvas', 'file', 'Untitled.canvas'],
    ['drafts', 'folder', 'drafts'],
    ['', 'file', null],
    ['   ', 'folder', null],
  ] as const)('%j as a %s becomes %j', (input, kind, expected) => {
    expect(nameToCreate(input, kind)).toBe(expected);
  });

  it.each([
    ['Untitled.canvas', true, [0, 8]],
    ['archive.tar.gz', true, [0, 11]],
    ['Untitled', true, [0, 8]],
    ['.env', true, [0, 4]],
    ['notes.md', false, [0, 8]],
  ] as const)('opening %s with base selection %s selects %j', (name, selectBase, range) => {
    expect(nameSelection(name, selectBase)).toEqual(range);
  });
});

describe('rootToggle', () => {
  it('collapses every expanded folder below the root, at any depth', () => {
    const plan = rootToggle(directories[0], new Set(['a', 'a/docs/deep', 'b/archive']), folderChildren);
    expect(plan).toEqual({ collapse: ['a/docs/deep'] });
  });

  it('expands only the direct sub-folders when nothing below is open', () => {
    expect(rootToggle(directories[0], new Set(['a', 'b/archive']), folderChildren)).toEqual({
      expand: ['a/docs', 'a/empty'],
    });
    expect(rootToggle(root('z', [file('z/only.md')]), new Set(), {})).toEqual({ expand: [] });
  });
});

describe('formatFileSize', () => {
  it.each([
    [0, '0 B'],
    [1, '1 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [2 * 1024 * 1024, '2.0 MB'],
    [5.25 * 1024 ** 3, '5.3 GB'],
    [2048 * 1024 ** 3, '2048.0 GB'],
  ])('%i bytes read %s', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });
});

describe('lock timeout label', () => {
  it.each([
    [0, 'Off', '–'],
    [5, '5m', '5m'],
    [15, '15m', '15m'],
    [60, '1h', '1h'],
  ])('%i minutes: tooltip label %s, button %s', (minutes, label, button) => {
    expect(lockTimeoutLabel(minutes)).toBe(label);
    expect(lockTimeoutButtonText(minutes)).toBe(button);
  });
});

describe('typeAheadIndex', () => {
  const labels = ['Alpha', 'banana', 'Bandana', 'beta', 'plan'];
  it.each([
    // [from, query, expected]
    [-1, 'b', 1],
    [1, 'b', 2],
    // The same letter again cycles through the names that start with it, wrapping.
    [2, 'bb', 3],
    [3, 'bbb', 1],
    // A longer prefix may stay where it is, or go on to the next name that has it.
    [1, 'ba', 1],
    [1, 'ban', 1],
    [1, 'band', 2],
    [4, 'AL', 0],
    [0, 'x', -1],
    [0, '', -1],
  ])('from %i, "%s" lands on %i', (from, query, expected) => {
    expect(typeAheadIndex(labels, from, query)).toBe(expected);
  });

  it('finds nothing in an empty list', () => {
    expect(typeAheadIndex([], -1, 'a')).toBe(-1);
  });
});
