// The encryption queries over a small tree: which encrypted folder covers an entry, and
// what a search may look into.
import { describe, expect, it } from 'vitest';
import type { FileNode, RootFolderNode } from '../services/fileService';
import {
  ENCRYPTED_SENTINEL,
  getEncryptedFolderForFile,
  hasEncryptedChildren,
  isFileUnlocked,
  savingFolder,
  searchableText,
  type LockingView,
} from './encryptionQueries';

const file = (id: string, parentId: string): FileNode => ({ id, name: `${id}.md`, type: 'file', parentId });
const folder = (id: string, parentId: string): FileNode => ({ id, name: id, type: 'folder', parentId });

// root R: a.md, vault/ (inner/ (deep.md), b.md), plain/ (c.md); root S (encrypted root): s.md
const directories: RootFolderNode[] = [
  { id: 'R', name: 'R', source: 'local', type: 'folder', children: [file('a', 'R'), folder('vault', 'R'), folder('plain', 'R')] } as RootFolderNode,
  { id: 'S', name: 'S', source: 'local', type: 'folder', children: [file('s', 'S')] } as RootFolderNode,
];
const folderChildren: Record<string, FileNode[]> = {
  vault: [folder('inner', 'vault'), file('b', 'vault')],
  inner: [file('deep', 'inner')],
  plain: [file('c', 'plain')],
};

function view(overrides: Partial<LockingView> = {}): LockingView {
  return {
    directories,
    folderChildren,
    encryptedFiles: new Set(),
    sessionKeys: {},
    encryptedFolders: new Set(['vault', 'S']),
    folderSessionKeys: {},
    folderMarkers: { vault: 'vault/marker', S: 'S/marker' },
    busyFolders: {},
    ...overrides,
  };
}

describe('the encrypted folder above an entry', () => {
  it.each<[string, Partial<LockingView>, string | null]>([
    ['deep', {}, 'vault'],
    ['inner', {}, 'vault'],
    ['vault', {}, null],
    ['a', {}, null],
    ['c', {}, null],
    ['s', {}, 'S'],
    // An opened root counts only with its marker recorded.
    ['s', { folderMarkers: { vault: 'vault/marker' } }, null],
    // A folder below the roots counts from the stored set alone.
    ['deep', { folderMarkers: {} }, 'vault'],
    ['unknown', {}, null],
  ])('%s (%o) → %s', (id, overrides, expected) => {
    expect(getEncryptedFolderForFile(view(overrides), id)).toBe(expected);
  });

  it('ends on a listing that leads in a circle', () => {
    const looped = { ...folderChildren, x: [folder('y', 'x')], y: [folder('x', 'y')] };
    expect(getEncryptedFolderForFile(view({ folderChildren: looped }), 'x')).toBeNull();
  });

  it('is no saving folder while it is being decrypted, and unlocks what lies below it', () => {
    expect(savingFolder(view({ busyFolders: { vault: 'decrypt' } }), 'deep')).toBeNull();
    expect(savingFolder(view({ busyFolders: { vault: 'rekey' } }), 'deep')).toBe('vault');
    expect(isFileUnlocked(view(), 'deep')).toBe(false);
    expect(isFileUnlocked(view({ folderSessionKeys: { vault: 'pw' } }), 'deep')).toBe(true);
  });

  it.each<[string, Partial<LockingView>, boolean]>([
    ['R', {}, true],
    ['plain', {}, false],
    ['plain', { encryptedFiles: new Set(['c']) }, true],
    ['vault', { encryptedFolders: new Set() }, false],
  ])('%s has encrypted children (%o): %s', (id, overrides, expected) => {
    expect(hasEncryptedChildren(view(overrides), id)).toBe(expected);
  });
});

describe('what a search may read', () => {
  const sealed = 'mirel-enc-v2:600000:c2FsdA==:aXY=:dGFn';
  it.each<[string, boolean, string | undefined, string, string | null]>([
    ['a locked encrypted note', true, ENCRYPTED_SENTINEL, 'never read', null],
    ['an encrypted note never opened', true, undefined, 'never read', null],
    ['an unlocked encrypted note', true, 'the plaintext', 'never read', 'the plaintext'],
    ['a plain note, cached', false, 'cached text', 'stored text', 'cached text'],
    ['a plain note, read', false, undefined, 'stored text', 'stored text'],
    ['a note found encrypted on reading', false, undefined, sealed, null],
  ])('%s', async (_label, encrypted, cached, stored, expected) => {
    const state = { ...view({ encryptedFiles: new Set(encrypted ? ['n'] : []) }), fileContents: (cached === undefined ? {} : { n: cached }) as Record<string, string> };
    const read = async () => {
      if (stored === 'never read') throw new Error('an encrypted note is never read for a search');
      return stored;
    };
    expect(await searchableText(state, 'n', read)).toBe(expected);
  });
});
