// @vitest-environment jsdom
// Entry operations against in-memory services: clashes never replace anything, transfers
// carry every byte or nothing, and open notes below a folder follow it when it gets new ids.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorStore } from '../editor/editorStore';
import { MoveNeedsCopyError } from '../services/fileService';
import { moveByDrop, transferEntry } from '../shell/sidebar/fileOperations';
import { registerMemoryClouds, spyOnToasts, type ToastSpies } from '../shell/sidebar/testing/memoryClouds';
import type { MemoryFileService } from '../shell/sidebar/testing/memoryFileService';
import { formatMessage, messages } from '../shell/messages';
import { useFileSystemStore } from './fileSystemStore';

const initialWorkspace = useFileSystemStore.getState();
const initialEditor = editorStore.getState();
const store = () => useFileSystemStore.getState();

let drive: MemoryFileService;
let onedrive: MemoryFileService;
let toasts: ToastSpies;

const PNG = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0xff, 0xfe, 0x80]);
const bytesOf = (service: MemoryFileService, path: string) => {
  const id = service.idAt(path);
  if (id === undefined) throw new Error(`nothing at ${path}`);
  return [...service.bytesOf(id)];
};
const text = (service: MemoryFileService, path: string) => {
  const id = service.idAt(path);
  return id === undefined ? undefined : service.entries.get(id)?.text;
};
/** Every path below a root with its content (null for folders), for "nothing changed" checks. */
const snapshot = (service: MemoryFileService) =>
  Object.fromEntries(
    [...service.entries.entries()].map(([id, entry]) => [id, entry.type === 'folder' ? null : [entry.name, [...service.bytesOf(id)]]]),
  );

async function openDrive(files: Record<string, string | Uint8Array | null>, id = 'A', name = 'Alpha') {
  drive.seed(id, name, files);
  await store().addDriveDirectory(id, name);
}

beforeEach(() => {
  localStorage.clear();
  useFileSystemStore.setState(initialWorkspace, true);
  editorStore.setState(initialEditor, true);
  ({ drive, onedrive } = registerMemoryClouds());
  toasts = spyOnToasts();
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('creating next to entries the tree does not show', () => {
  it.each<[string, string, string, Record<string, string>]>([
    ['a dot file', '.gitignore', '.gitignore (1)', {}],
    ['a file of a kind not listed', 'data.json', 'data (1).json', {}],
    ['a second unlisted clash in a row', 'data.json', 'data (2).json', { 'data (1).json': '{"b":2}' }],
  ])('%s: the existing file keeps its bytes and the new one takes the next free name', async (_label, asked, given, more) => {
    await openDrive({ '.gitignore': 'node_modules\n', 'data.json': '{"a":1}', ...more });
    const before = snapshot(drive);

    const node = await store().createFile('A', asked);
    expect(node?.name).toBe(given);
    expect(text(drive, `A/${given}`)).toBe('');
    expect({ ...snapshot(drive) }).toMatchObject(before);
    expect(toasts.error).not.toHaveBeenCalled();
  });

  it('imports onto a note written after the listing under the next free name', async () => {
    await openDrive({});
    // Another program writes "late.md" right after the folder was listed.
    const list = drive.listDirectory.bind(drive);
    vi.spyOn(drive, 'listDirectory').mockImplementationOnce(async (folderId) => {
      const listed = await list(folderId);
      drive.seed('A', 'Alpha', { 'late.md': 'written elsewhere' });
      return listed;
    });
    await store().importExternalFiles('A', [{ name: 'late.md', text: 'imported' }]);
    expect(text(drive, 'A/late.md')).toBe('written elsewhere');
    expect(text(drive, 'A/late (1).md')).toBe('imported');
    expect(toasts.error).not.toHaveBeenCalled();
  });
});

describe('a rename or move onto a name that is taken', () => {
  it('renaming onto another note is refused with the rename toast, and nothing changes', async () => {
    await openDrive({ 'a.md': 'text of a', 'b.md': 'text of b' });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const before = snapshot(drive);

    expect(await store().renameFile('A/a.md', 'B.md')).toBeNull();
    expect(toasts.error).toHaveBeenCalledExactlyOnceWith(
      formatMessage(messages.RENAME_FAILED, {
        name: 'a.md',
        message: formatMessage(messages.ERR_ENTRY_EXISTS, { name: 'B.md' }),
      }),
    );
    expect(snapshot(drive)).toEqual(before);
    expect(store().directories[0].children.map((n) => n.name)).toEqual(['a.md', 'b.md']);
  });

  it('a case-only rename of the same note is fine', async () => {
    await openDrive({ 'a.md': 'text of a' });
    expect(await store().renameFile('A/a.md', 'A.md')).toMatchObject({ id: 'A/a.md', name: 'A.md' });
    expect(text(drive, 'A/A.md')).toBe('text of a');
  });

  it.each([
    ['a note dropped on a folder holding one of its name', 'A/x.md', 'A/sub', 'x.md'],
    ['a folder dropped on a folder holding one of its name', 'A/box', 'A/sub', 'box'],
  ])('%s inside one root is refused with the move toast, and nothing changes', async (_label, id, target, name) => {
    await openDrive({ 'x.md': 'outer x', 'box/inner.md': 'outer box', 'sub/x.md': 'inner x', 'sub/box/other.md': 'inner box' });
    const before = snapshot(drive);

    await moveByDrop({ kind: 'move', id, name, targetId: target, targetName: 'sub', toRoot: false });
    expect(toasts.error).toHaveBeenCalledExactlyOnceWith(
      formatMessage(messages.FILE_TREE_MOVE_FAILED, { message: formatMessage(messages.ERR_ENTRY_EXISTS, { name }) }),
    );
    expect(toasts.success).not.toHaveBeenCalled();
    expect(snapshot(drive)).toEqual(before);
  });

  it('a "move" transfer within one root is refused too; between two roots of one kind it copies under a free name', async () => {
    await openDrive({ 'x.md': 'from alpha', 'sub/x.md': 'alpha keeps' });
    await openDrive({ 'x.md': 'gamma keeps' }, 'C', 'Gamma');
    const before = snapshot(drive);

    await expect(store().crossDirectoryTransfer('A/x.md', 'A', 'A/sub', 'A', 'move')).rejects.toMatchObject({ name: 'EntryExistsError' });
    expect(snapshot(drive)).toEqual(before);
    expect(store().transferring).toBeNull();

    await store().crossDirectoryTransfer('A/x.md', 'A', 'C', 'C', 'move');
    expect(text(drive, 'C/x.md')).toBe('gamma keeps');
    expect(text(drive, 'C/x (1).md')).toBe('from alpha');
    expect(drive.idAt('A/x.md')).toBeUndefined();
  });
});

describe('a move the service cannot make in one step (another drive)', () => {
  const onOtherDrive = () =>
    vi.spyOn(drive, 'moveFile').mockImplementation(async (id) => {
      throw new MoveNeedsCopyError(drive.entries.get(id)?.name ?? id);
    });

  it.each([
    ['between two roots', 'C', 'C/box'],
    ['inside one root, onto a folder mounted from elsewhere', 'A/mnt', 'A/mnt/box'],
  ])('%s arrives whole by a copy, and only then the source goes', async (_label, target, arrived) => {
    await openDrive({ 'box/photo.png': PNG, 'box/.keep': 'dot', 'mnt/other.md': 'stays' });
    await openDrive({}, 'C', 'Gamma');
    onOtherDrive();

    await store().crossDirectoryTransfer('A/box', 'A', target, target === 'C' ? 'C' : 'A', 'move');
    expect(bytesOf(drive, `${arrived}/photo.png`)).toEqual([...PNG]);
    expect(text(drive, `${arrived}/.keep`)).toBe('dot');
    expect(drive.idAt('A/box')).toBeUndefined();
    expect(text(drive, 'A/mnt/other.md')).toBe('stays');
  });

  it('inside one root a clash is still refused, and nothing changes', async () => {
    await openDrive({ 'box/a.md': 'outer', 'mnt/box/b.md': 'inner' });
    onOtherDrive();
    const before = snapshot(drive);

    await expect(store().moveFile('A/box', 'A/mnt')).rejects.toMatchObject({ name: 'EntryExistsError' });
    expect(snapshot(drive)).toEqual(before);
  });
});

describe('transfers between sources', () => {
  const folder = {
    'proj/readme.md': '# Project',
    'proj/logo.png': PNG,
    'proj/.env': 'TOKEN=1',
    'proj/.git/HEAD': 'ref: refs/heads/main\n',
    'proj/.git/objects/ab/cdef': Uint8Array.from([0, 1, 2, 255]),
    'proj/notes/deep.md': 'deep',
  };

  it.each(['move', 'copy'] as const)('a folder arrives whole, byte for byte (%s)', async (mode) => {
    await openDrive(folder);
    onedrive.seed('B', 'Beta', { 'proj/keep.md': 'beta keeps' });
    await store().addOneDriveDirectory('B', 'Beta');

    await transferEntry({ id: 'A/proj', name: 'proj', sourceRootId: 'A', target: { kind: 'root', id: 'B', name: 'Beta' } }, mode);
    expect(toasts.error).not.toHaveBeenCalled();
    expect(text(onedrive, 'B/proj/keep.md')).toBe('beta keeps');
    for (const [path, content] of Object.entries(folder)) {
      const arrived = path.replace(/^proj\//, 'B/proj (1)/');
      const expected = typeof content === 'string' ? [...new TextEncoder().encode(content)] : [...content];
      expect(bytesOf(onedrive, arrived), arrived).toEqual(expected);
    }
    expect(drive.idAt('A/proj') === undefined).toBe(mode === 'move');
  });

  it('a copy that fails part way is removed again, the source stays whole and the failure is shown', async () => {
    await openDrive(folder);
    onedrive.seed('B', 'Beta', {});
    await store().addOneDriveDirectory('B', 'Beta');
    const before = snapshot(drive);
    const write = onedrive.writeBytes.bind(onedrive);
    let writes = 0;
    vi.spyOn(onedrive, 'writeBytes').mockImplementation(async (id, bytes) => {
      if (++writes === 4) throw new Error('quota exceeded');
      return write(id, bytes);
    });

    await transferEntry({ id: 'A/proj', name: 'proj', sourceRootId: 'A', target: { kind: 'root', id: 'B', name: 'Beta' } }, 'move');
    expect(toasts.error).toHaveBeenCalledExactlyOnceWith(formatMessage(messages.FILE_TREE_TRANSFER_FAILED, { message: 'quota exceeded' }));
    expect(writes).toBe(4);
    expect([...onedrive.entries.keys()]).toEqual(['B']);
    expect(snapshot(drive)).toEqual(before);
    expect(store().transferring).toBeNull();
  });
});

describe('a folder holding a link back into itself', () => {
  it('is not copied into itself without end: the copy stops, is removed, and the source stays', async () => {
    await openDrive({ 'proj/a.md': 'a' });
    onedrive.seed('B', 'Beta', {});
    await store().addOneDriveDirectory('B', 'Beta');
    const before = snapshot(drive);
    // What a service that follows links lists for a folder linked to its own parent.
    const list = drive.listAllEntries.bind(drive);
    vi.spyOn(drive, 'listAllEntries').mockImplementation(async (id) => [
      ...(await list(id)),
      { id: 'A/proj', name: 'loop', type: 'folder', parentId: id },
    ]);

    await expect(store().crossDirectoryTransfer('A/proj', 'A', 'B', 'B', 'move')).rejects.toThrow('too deep to copy');
    expect([...onedrive.entries.keys()]).toEqual(['B']);
    expect(snapshot(drive)).toEqual(before);
  });
});

describe('open notes below a folder that gets new ids', () => {
  it.each([
    ['renamed', () => store().renameFile('A/work', 'job'), 'A/job'],
    ['moved', () => store().moveFile('A/work', 'A/archive'), 'A/archive/work'],
  ])('a note open in a %s folder keeps its editor, text and saves into the new place', async (_label, act, newFolder) => {
    drive.idsFollowPaths = true;
    await openDrive({ 'work/plan.md': 'first draft', 'work/deep/inner.md': 'deeper', 'work/deep/inner.txt': 'a file name', 'archive/old.md': '' });
    await store().expandFolder('A/work');
    await store().expandFolder('A/work/deep');
    expect(await store().openFile('A/work/deep/inner.md')).toBe('deeper');
    expect(await store().openFile('A/work/plan.md')).toBe('first draft');
    editorStore.getState().openFile('A/work/plan.md', 'plan.md');

    await act();
    const newPath = `${newFolder}/plan.md`;
    const moved = drive.idAt(newPath)!;
    expect(moved).not.toBe('A/work/plan.md');
    expect(editorStore.getState().primaryFileId).toBe(moved);
    expect(store().fileContents[moved]).toBe('first draft');
    expect(store().fileContents['A/work/plan.md']).toBeUndefined();
    // Below it, a cached note and a folder shown open follow as well, listed under their new ids.
    const deep = drive.idAt(`${newFolder}/deep`)!;
    expect(store().fileContents[drive.idAt(`${newFolder}/deep/inner.md`)!]).toBe('deeper');
    expect(store().expandedFolders.has(deep)).toBe(true);
    expect(store().folderChildren[deep]?.map((n) => n.name)).toEqual(['inner.md', 'inner.txt']);

    // The editor goes on saving under the id it now holds.
    await store().saveFile(editorStore.getState().primaryFileId!, 'typed after the move');
    expect(text(drive, newPath)).toBe('typed after the move');
    expect(toasts.error).not.toHaveBeenCalled();
  });
});
