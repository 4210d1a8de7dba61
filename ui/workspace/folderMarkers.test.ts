// @vitest-environment jsdom
// What a listing tells about a folder's marker, and when it must say nothing.
import { afterEach, describe, expect, it } from 'vitest';
import type { FileNode, FileService } from '../services/fileService';
import { STORAGE_KEYS } from '../shell/storageKeys';
import { createMarkerDiscovery, isReservedName, type MarkerView } from './folderMarkers';

const note = (name: string): FileNode => ({ id: `F/${name}`, name, type: 'file', parentId: 'F' });
const MARKER: FileNode = { id: 'F/marker', name: 'MIREL-ENCRYPTED-FOLDER.md', type: 'file', parentId: 'F' };
const FOLDER_NAMED_LIKE_MARKER: FileNode = { id: 'F/dir', name: 'mirel-encrypted-folder.md', type: 'folder', parentId: 'F' };

function bed(initial: Partial<MarkerView>) {
  let state: MarkerView = {
    encryptedFolders: new Set(),
    folderSessionKeys: {},
    folderMarkers: {},
    markerVersions: {},
    busyFolders: {},
    ...initial,
  };
  const markers = createMarkerDiscovery({
    get: () => state,
    set: (update) => (state = { ...state, ...(typeof update === 'function' ? update(state) : update) }),
  });
  return { markers, state: () => state, raise: () => (state = { ...state, markerVersions: { F: (state.markerVersions.F ?? 0) + 1 } }) };
}

afterEach(() => localStorage.clear());

describe('a listing and the folder marker', () => {
  const recorded: Partial<MarkerView> = { encryptedFolders: new Set(['F']), folderMarkers: { F: 'F/marker' }, folderSessionKeys: { F: 'pw' } };
  it.each<[string, Partial<MarkerView>, FileNode[], { encrypted: boolean; marker?: string; unlocked: boolean }]>([
    ['a marker found marks the folder', {}, [note('a.md'), MARKER], { encrypted: true, marker: 'F/marker', unlocked: false }],
    ['a recorded marker gone unmarks it and forgets its password', recorded, [note('a.md')], { encrypted: false, unlocked: false }],
    ['a recorded marker gone while the folder is being decrypted stays', { ...recorded, busyFolders: { F: 'decrypt' } }, [note('a.md')], { encrypted: true, marker: 'F/marker', unlocked: true }],
    ['a marker found while it is being written says nothing', { busyFolders: { F: 'lock-marking' } }, [MARKER], { encrypted: false, unlocked: false }],
    ['a folder known encrypted without a record stays so', { encryptedFolders: new Set(['F']) }, [note('a.md')], { encrypted: true, unlocked: false }],
    ['a folder with the marker name is no marker', {}, [FOLDER_NAMED_LIKE_MARKER], { encrypted: false, unlocked: false }],
  ])('%s', async (_label, initial, entries, expected) => {
    const { markers, state } = bed(initial);
    const service = { listDirectory: async () => entries } as unknown as FileService;
    const shown = await markers.listChildren(service, 'F');
    expect(shown).toEqual(entries.filter((e) => e !== MARKER));
    expect({ encrypted: state().encryptedFolders.has('F'), marker: state().folderMarkers.F, unlocked: 'F' in state().folderSessionKeys }).toEqual(expected);
  });

  it('changes nothing when a marker was written or deleted while the listing ran, and persists what it changes', async () => {
    const { markers, state, raise } = bed({});
    const service = {
      listDirectory: async () => {
        raise();
        return [MARKER];
      },
    } as unknown as FileService;
    expect(await markers.listChildren(service, 'F')).toEqual([]);
    expect(state().encryptedFolders.has('F')).toBe(false);

    markers.noteListing('F', [MARKER]);
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.ENCRYPTED_FOLDERS)!)).toEqual(['F']);
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.ENCRYPTED_FOLDER_MARKERS)!)).toEqual({ F: 'F/marker' });
  });
});

it.each<[string, boolean]>([
  ['mirel-encrypted-folder.md', true],
  ['Mirel-Encrypted-Folder.MD', true],
  ['MIREL-ENCRYPTED-FOLDER', true],
  ['mirel-encrypted-folder.txt', false],
  ['mirel-encrypted-folder.md.md', false],
  ['my mirel-encrypted-folder.md', false],
])('the name %s is reserved: %s', (name, reserved) => {
  expect(isReservedName(name)).toBe(reserved);
});
