// @vitest-environment jsdom
// The native file service against the real host process and real temporary folders.
import { chmod, chown, lstat, mkdir, mkdtemp, readdir, readFile, readlink, rm, stat, symlink, utimes, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { formatMessage, messages } from '../shell/messages';
import { STORAGE_KEYS } from '../shell/storageKeys';
import { seededBelow } from '../testing/seededRandom';
import { EntryExistsError, MoveNeedsCopyError, WriteConflictError, type FileNode, type RootFolderNode } from './fileService';
import {
  handOverStoredFolders,
  isAcceptableName,
  isEntryExists,
  isMissing,
  NativeFileService,
  osErrorCode,
  readHostDirPaths,
  temporaryName,
} from './nativeFileService';
import { startStdioHost, UNPRIVILEGED_ID, type StdioHost } from './testing/stdioHost';

const isRoot = process.getuid?.() === 0;

// --- pure pieces ---------------------------------------------------------------------

describe('error classification by the first "(os error N)"', () => {
  it.each([
    // text, Windows, missing, entry exists
    ['failed to read /a: No such file or directory (os error 2)', false, true, false],
    ['failed to write /a: File exists (os error 17)', false, false, true],
    ['(os error 3)', false, false, false],
    ['(os error 80)', false, false, false],
    ['failed to write /n/a.md: Permission denied (os error 13)', false, false, false],
    ['(os error 2)', true, true, false],
    ['The system cannot find the path specified. (os error 3)', true, true, false],
    ['The file exists. (os error 80)', true, false, true],
    ['Cannot create a file when that file already exists. (os error 183)', true, false, true],
    ['(os error 17)', true, false, false],
    ['forbidden path: /etc/passwd is outside the folders opened in Mirel', false, false, false],
    ['first (os error 2) then (os error 17)', false, true, false],
    ['an error 17 without the suffix', false, false, false],
  ])('%s (Windows %s) → missing %s, exists %s', (text, windows, missing, exists) => {
    const error = new Error(text);
    expect(isMissing(error, windows)).toBe(missing);
    expect(isEntryExists(error, windows)).toBe(exists);
  });

  it('reads the code from non-Error rejections too', () => {
    expect(osErrorCode('gone (os error 2)')).toBe(2);
    expect(osErrorCode({})).toBeNull();
  });
});

describe('entry names', () => {
  it.each([
    ['note.md', false, true],
    ['a\\b.md', false, true],
    ['a\\b.md', true, false],
    ['a/b', false, false],
    ['a/b', true, false],
    ['a\0b', false, false],
    ['.', false, false],
    ['..', true, false],
    ['', false, false],
    ['...', false, true],
    ['.env', false, true],
  ])('%j on Windows %s is acceptable: %s', (name, windows, ok) => {
    expect(isAcceptableName(name, windows)).toBe(ok);
  });

  it.each([
    ['note.md', 'note.md.0123abcd.mirel-tmp'],
    // 255 bytes with the tag: still the full name.
    ['n'.repeat(236), `${'n'.repeat(236)}.0123abcd.mirel-tmp`],
    // 256 bytes with the tag, or more in UTF-8 than in characters: the tag alone.
    ['n'.repeat(237), '0123abcd.mirel-tmp'],
    ['ü'.repeat(119), '0123abcd.mirel-tmp'],
  ])('a temporary file beside %j is named %j', (name, temp) => {
    expect(temporaryName(name, '0123abcd-4567-89ab-cdef-0123456789ab')).toBe(temp);
  });
});

describe('reading "nolvik:hostDirPaths"', () => {
  afterEach(() => localStorage.clear());

  it.each([
    ['absent', null, {}],
    ['an array', '["/a"]', {}],
    ['a string', '"/a"', {}],
    ['null', 'null', {}],
    ['a number', '42', {}],
    ['unparsable', '{"a":', {}],
    ['mixed values', '{"a":"/p","b":5,"c":null,"d":{"x":1},"e":"/p"}', { a: '/p', e: '/p' }],
  ])('%s → %j', (_label, stored, expected) => {
    if (stored !== null) localStorage.setItem(STORAGE_KEYS.HOST_DIR_PATHS, stored);
    expect(readHostDirPaths(localStorage)).toEqual(expected);
  });
});

// --- against the real host -------------------------------------------------------------

interface Bed {
  dir: string;
  notes: string;
  config: string;
  host: StdioHost;
  service: NativeFileService;
}

const beds: Bed[] = [];
const recordOf = (bed: Bed) => join(bed.config, 'com.mirel.app', 'granted-folders.json');
const readRecord = async (bed: Bed) => JSON.parse(await readFile(recordOf(bed), 'utf8')) as string[];

async function makeBed(options: { unprivileged?: boolean; pick?: boolean; granted?: string[] } = {}): Promise<Bed> {
  const dir = await mkdtemp(join(tmpdir(), 'mirel-nfs-'));
  // The unprivileged host has to reach everything below the temporary root.
  await chmod(dir, 0o755);
  const notes = join(dir, 'notes');
  const config = join(dir, 'config');
  await mkdir(notes);
  await mkdir(config);
  if (options.granted) {
    // Folders opened in an earlier run, which allow_directory may grant again.
    await mkdir(join(config, 'com.mirel.app'));
    await writeFile(join(config, 'com.mirel.app', 'granted-folders.json'), JSON.stringify(options.granted));
  }
  if (options.unprivileged) {
    await chown(notes, UNPRIVILEGED_ID, UNPRIVILEGED_ID);
    await chown(config, UNPRIVILEGED_ID, UNPRIVILEGED_ID);
  }
  const host = await startStdioHost({
    configHome: config,
    pickFolder: options.pick === false ? undefined : notes,
    unprivileged: options.unprivileged,
  });
  const service = new NativeFileService({ storage: localStorage });
  const bed = { dir, notes, config, host, service };
  beds.push(bed);
  return bed;
}

afterEach(async () => {
  vi.restoreAllMocks();
  localStorage.clear();
  for (const bed of beds.splice(0)) {
    await bed.host.stop();
    await rm(bed.dir, { recursive: true, force: true });
  }
});

function spyOnHost(): MockInstance<(cmd: string, args: object) => Promise<unknown>> {
  return vi.spyOn(globalThis.__mirelHost!, 'invoke');
}

const byName = (nodes: FileNode[], name: string) => {
  const node = nodes.find((n) => n.name === name);
  if (!node) throw new Error(`${name} not listed among ${nodes.map((n) => n.name).join(', ')}`);
  return node;
};

/** A folder's whole content: files as their bytes in Latin-1 (lossless), links as "-> target". */
type Snapshot = { [name: string]: string | Snapshot };
async function snapshot(folder: string): Promise<Snapshot> {
  const result: Snapshot = {};
  for (const name of await readdir(folder)) {
    const path = join(folder, name);
    const info = await lstat(path);
    if (info.isSymbolicLink()) result[name] = `-> ${await readlink(path)}`;
    else if (info.isDirectory()) result[name] = await snapshot(path);
    else result[name] = (await readFile(path)).toString('latin1');
  }
  return result;
}

/** Not UTF-8 (0x89 cannot start a character): a picture's first bytes and then some. */
const PNG_LIKE = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 255, 254, 0, 128]);

/** Passes host calls through, running `before` first for each. */
function interceptHost(before: (cmd: string, args: Record<string, unknown>) => Promise<void>) {
  const bridge = globalThis.__mirelHost!;
  const real = bridge.invoke.bind(bridge);
  return vi.spyOn(bridge, 'invoke').mockImplementation(async (cmd, args) => {
    await before(cmd, args as Record<string, unknown>);
    return real(cmd, args);
  });
}

async function openNotes(files: Record<string, string | null> = {}) {
  const bed = await makeBed();
  for (const [name, text] of Object.entries(files)) {
    if (text === null) await mkdir(join(bed.notes, name), { recursive: true });
    else await writeFile(join(bed.notes, name), text);
  }
  const root = await bed.service.addDirectory();
  return { ...bed, root };
}

const UUID_SHAPE = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe('listing', () => {
  it('keeps folders and supported notes, drops dot names and other files', async () => {
    const { root } = await openNotes({
      'Notes.MD': '',
      'a.Canvas': '{}',
      README: '',
      'photo.png': '',
      '.hidden.md': '',
      '.git': null,
      images: null,
    });
    expect(root.children.map((n) => [n.name, n.type])).toEqual([
      ['images', 'folder'],
      ['a.Canvas', 'file'],
      ['Notes.MD', 'file'],
    ]);
    for (const node of root.children) {
      expect(node.id).toMatch(UUID_SHAPE);
      expect(node.parentId).toBe(root.id);
    }
  });

  it('puts folders first, then names in the locale order', async () => {
    const { root, service } = await openNotes({ order: null, 'order/b.md': '', 'order/A': null, 'order/a.md': '', 'order/z': null });
    const listed = await service.listDirectory(byName(root.children, 'order').id);
    expect(listed.map((n) => n.name)).toEqual(['A', 'z', 'a.md', 'b.md']);
  });

  it('gives each entry one id for the whole run, however often its folder is listed', async () => {
    const { root, service, notes } = await openNotes({ 'one.md': '', 'two.md': '', sub: null });
    const again = await service.listDirectory(root.id);
    expect(again).toEqual(root.children);
    expect(new Set(again.map((n) => n.id)).size).toBe(3);

    await writeFile(join(notes, 'three.md'), '');
    const third = await service.listDirectory(root.id);
    expect(third.filter((n) => n.name !== 'three.md')).toEqual(root.children);
    expect(root.children.map((n) => n.id)).not.toContain(byName(third, 'three.md').id);
  });

  it('lets the host refuse a link that leads out of the granted folder, for reading and saving', async () => {
    const bed = await makeBed();
    const outside = join(bed.dir, 'outside.md');
    await writeFile(outside, 'secret');
    await symlink(outside, join(bed.notes, 'link.md'));
    const root = await bed.service.addDirectory();
    const link = byName(root.children, 'link.md');
    await expect(bed.service.readFile(link.id)).rejects.toThrow(/^forbidden path: /);
    await expect(bed.service.getFileInfo(link.id)).rejects.toThrow(/^forbidden path: /);
    await expect(bed.service.writeFile(link.id, 'overwritten')).rejects.toThrow(/^forbidden path: /);
    expect(await readFile(outside, 'utf8')).toBe('secret');
    expect(await snapshot(bed.notes)).toEqual({ 'link.md': `-> ${outside}` });
  });

  it('lists a link to a folder as a folder, and every entry when asked for all', async () => {
    const { root, service } = await openNotes({ 'n.md': 'n', '.gitignore': 'g', 'pic.png': 'p', F: null, 'F/x.md': 'x' });
    await symlink('F', join((await service.getFileInfo(root.id)).path!, 'shortcut'));
    await symlink('n.md', join((await service.getFileInfo(root.id)).path!, 'alias.md'));
    const listed = await service.listDirectory(root.id);
    expect(listed.map((n) => [n.name, n.type])).toEqual([
      ['F', 'folder'],
      ['shortcut', 'folder'],
      ['alias.md', 'file'],
      ['n.md', 'file'],
    ]);
    const all = await service.listAllEntries(root.id);
    expect(all.map((n) => [n.name, n.type]).sort()).toEqual([
      ['.gitignore', 'file'],
      ['F', 'folder'],
      ['alias.md', 'file'],
      ['n.md', 'file'],
      ['pic.png', 'file'],
      ['shortcut', 'folder'],
    ]);
    for (const node of listed) expect(all).toContainEqual(node);
    expect((await service.listDirectory(byName(listed, 'shortcut').id)).map((n) => n.name)).toEqual(['x.md']);
  });
});

describe('entries', () => {
  it('keeps the ids below a renamed folder and reads them from the new path', async () => {
    const { root, service, notes } = await openNotes({ sub: null, 'sub/deep': null, 'sub/deep/n.md': 'deep text', 'sub/m.md': 'm' });
    const sub = byName(root.children, 'sub');
    const subChildren = await service.listDirectory(sub.id);
    const deep = byName(subChildren, 'deep');
    const note = byName(await service.listDirectory(deep.id), 'n.md');

    expect(await service.renameFile(sub.id, 'renamed')).toEqual({ id: sub.id, name: 'renamed', type: 'file' });
    expect(await readdir(notes)).toEqual(['renamed']);
    expect(await service.readFile(note.id)).toBe('deep text');
    expect(await service.listDirectory(sub.id)).toEqual(subChildren);
    expect((await service.getFileInfo(note.id)).path).toBe(join(notes, 'renamed', 'deep', 'n.md'));

    await service.writeFile(note.id, 'after the rename');
    expect(await readFile(join(notes, 'renamed', 'deep', 'n.md'), 'utf8')).toBe('after the rename');
  });

  it('moves a folder with everything in it under the same ids', async () => {
    const { root, service, notes } = await openNotes({
      from: null,
      'from/box': null,
      'from/box/n.md': 'boxed',
      'from/box/.env': 'KEY=1',
      'from/box/pic.png': PNG_LIKE.toString('latin1'),
      'from/box/sub': null,
      'from/box/sub/deep.md': 'deep',
      to: null,
    });
    await writeFile(join(notes, 'from/box/pic.png'), PNG_LIKE);
    const before = await snapshot(join(notes, 'from'));
    const from = byName(root.children, 'from');
    const to = byName(root.children, 'to');
    const box = byName(await service.listDirectory(from.id), 'box');
    const note = byName(await service.listDirectory(box.id), 'n.md');

    expect(await service.moveFile(box.id, to.id)).toEqual({ id: box.id, name: 'box', type: 'file', parentId: to.id });
    expect(await snapshot(notes)).toEqual({ from: {}, to: before });
    expect(await service.readFile(note.id)).toBe('boxed');
    expect((await service.listDirectory(to.id)).map((n) => n.id)).toEqual([box.id]);
    expect(byName(await service.listDirectory(box.id), 'n.md').id).toBe(note.id);
  });

  it('creates, and deletes folders with everything in them', async () => {
    const { root, service, notes } = await openNotes();
    const folder = await service.createFolder(root.id, 'Projects');
    const note = await service.createFile(folder.id, 'plan.md');
    expect(folder).toMatchObject({ name: 'Projects', type: 'folder', parentId: root.id });
    expect(note).toMatchObject({ name: 'plan.md', type: 'file', parentId: folder.id });
    expect(await readFile(join(notes, 'Projects', 'plan.md'), 'utf8')).toBe('');
    expect(await service.listDirectory(folder.id)).toEqual([note]);

    await service.deleteFile(folder.id);
    expect(await readdir(notes)).toEqual([]);
    await expect(service.readFile(note.id)).rejects.toThrow(`File not found: ${note.id}`);
    await expect(service.listDirectory(folder.id)).rejects.toThrow(`Directory not found: ${folder.id}`);
  });

  it('reports the file info and the revision from the disk', async () => {
    const { root, service, notes } = await openNotes({ 'n.md': 'héllo', sub: null });
    const path = join(notes, 'n.md');
    // .125 s is exact in binary, so the milliseconds survive the trip through seconds.
    await utimes(path, 1_700_000_000, 1_700_000_000.125);
    const note = byName(root.children, 'n.md');
    expect(await service.getFileInfo(note.id)).toEqual({
      name: 'n.md',
      type: 'file',
      size: 6,
      lastModified: 1_700_000_000_125,
      path,
    });
    expect(await service.getRevision(note.id)).toBe('mtime:1700000000125');
    const folder = await service.getFileInfo(byName(root.children, 'sub').id);
    expect(folder).toEqual({ name: 'sub', type: 'folder', lastModified: expect.any(Number), path: join(notes, 'sub') });
  });

  it.each(['a/b', 'a\0b', '.', '..', ''])('refuses the name %j before asking the host', async (name) => {
    const { root, service, notes } = await openNotes({ 'n.md': 'x' });
    const note = byName(root.children, 'n.md');
    const host = spyOnHost();
    const refusal = formatMessage(messages.ERR_NAME_HAS_SEPARATOR, { name });
    await expect(service.createFile(root.id, name)).rejects.toThrow(refusal);
    await expect(service.createFolder(root.id, name)).rejects.toThrow(refusal);
    await expect(service.renameFile(note.id, name)).rejects.toThrow(refusal);
    expect(host).not.toHaveBeenCalled();
    expect(await readdir(notes)).toEqual(['n.md']);
  });

  it('names the unknown id in each lookup failure', async () => {
    const { root, service } = await openNotes();
    const host = spyOnHost();
    const cases: [Promise<unknown>, string][] = [
      [service.listDirectory('nope'), 'Directory not found: nope'],
      [service.readFile('nope'), 'File not found: nope'],
      [service.writeFile('nope', 'x'), 'File not found: nope'],
      [service.duplicateFile('nope'), 'File not found: nope'],
      [service.deleteFile('nope'), 'File not found: nope'],
      [service.renameFile('nope', 'x.md'), 'File not found: nope'],
      [service.createFile('nope', 'x.md'), 'Parent not found: nope'],
      [service.createFolder('nope', 'x'), 'Parent not found: nope'],
      [service.getFileInfo('nope'), 'Path not found: nope'],
      [service.listAllEntries('nope'), 'Directory not found: nope'],
      [service.readBytes('nope'), 'File not found: nope'],
      [service.writeBytes('nope', new Uint8Array(1)), 'File not found: nope'],
      [service.writeFileTracked('nope', 'x', { ifMatch: 'mtime:1' }), 'File not found: nope'],
      [service.moveFile('nope', root.id), formatMessage(messages.ERR_MOVE_PATH_NOT_FOUND)],
      [service.moveFile(root.id, 'nope'), formatMessage(messages.ERR_MOVE_PATH_NOT_FOUND)],
    ];
    for (const [call, text] of cases) await expect(call).rejects.toThrow(text);
    expect(host).not.toHaveBeenCalled();
  });

  it('duplicates into a free name and never overwrites an existing copy', async () => {
    const { root, service, notes } = await openNotes({
      'x.md': 'original',
      'x (copy).md': 'keep me',
      'X (COPY) (1).md': 'me too',
      'notes.md': 'text',
    });
    const copy = await service.duplicateFile(byName(root.children, 'x.md').id);
    expect(copy).toMatchObject({ name: 'x (copy) (2).md', type: 'file', parentId: root.id });
    expect(await service.readFile(copy.id)).toBe('original');
    expect(await readFile(join(notes, 'x (copy).md'), 'utf8')).toBe('keep me');
    expect(await readFile(join(notes, 'X (COPY) (1).md'), 'utf8')).toBe('me too');

    const plain = await service.duplicateFile(byName(root.children, 'notes.md').id);
    expect(plain.name).toBe('notes (copy).md');
    expect(await readFile(join(notes, 'notes (copy).md'), 'utf8')).toBe('text');
  });
});

describe('never replacing another entry', () => {
  const held = { '.gitignore': 'node_modules\n', 'data.json': '{"a":1}', 'keep.md': 'precious', Sub: null, 'Sub/inner.md': 'inner' };

  it.each<[string, 'createFile' | 'createFolder' | 'createFileWithBytes', string]>([
    ['a file over a hidden file', 'createFile', '.gitignore'],
    ['a file over a file that is not a note', 'createFile', 'data.json'],
    ['a file over a folder', 'createFile', 'Sub'],
    ['a folder over a folder', 'createFolder', 'Sub'],
    ['a folder over a file', 'createFolder', 'keep.md'],
    // Written under a temporary name first: that one goes again too.
    ['a file with its bytes over a note', 'createFileWithBytes', 'keep.md'],
    ['a file with its bytes over a folder', 'createFileWithBytes', 'Sub'],
  ])('creating %s is refused and leaves it untouched', async (_label, operation, name) => {
    const { root, service, notes } = await openNotes(held);
    const before = await snapshot(notes);
    const create = () =>
      operation === 'createFileWithBytes' ? service.createFileWithBytes(root.id, name, PNG_LIKE) : service[operation](root.id, name);
    const error = await create().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(EntryExistsError);
    expect(error).toMatchObject({ entryName: name, message: formatMessage(messages.ERR_ENTRY_EXISTS, { name }) });
    expect(await snapshot(notes)).toEqual(before);
  });

  it.each<[string, Record<string, string | null>, 'rename' | 'move', string, string]>([
    ['a note renamed onto another note', { 'a.md': 'A', 'b.md': 'B' }, 'rename', 'a.md', 'b.md'],
    ['a note renamed onto a folder', { 'a.md': 'A', B: null, 'B/x.md': 'x' }, 'rename', 'a.md', 'B'],
    ['a folder renamed onto a note', { F: null, 'F/x.md': 'x', 'g.md': 'G' }, 'rename', 'F', 'g.md'],
    ['a folder renamed onto an empty folder', { F: null, 'F/x.md': 'x', Empty: null }, 'rename', 'F', 'Empty'],
    ['a note moved into a folder holding its name', { 'n.md': 'mine', T: null, 'T/n.md': 'theirs' }, 'move', 'n.md', 'T'],
    ['a folder moved into a folder holding one of its name', { Box: null, 'Box/a.md': 'A', T: null, 'T/Box': null, 'T/Box/b.md': 'B' }, 'move', 'Box', 'T'],
  ])('%s is refused and changes nothing', async (_label, files, operation, from, to) => {
    const { root, service, notes } = await openNotes(files);
    const id = byName(root.children, from).id;
    const before = await snapshot(notes);
    const name = operation === 'rename' ? to : from;
    const error = await (operation === 'rename' ? service.renameFile(id, to) : service.moveFile(id, byName(root.children, to).id)).catch(
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(EntryExistsError);
    expect(error).toMatchObject({ entryName: name, message: formatMessage(messages.ERR_ENTRY_EXISTS, { name }) });
    expect(await snapshot(notes)).toEqual(before);
    expect((await service.getFileInfo(id)).path).toBe(join(notes, from));
  });

  it('renames a note to another letter case of its name', async () => {
    const { root, service, notes } = await openNotes({ 'note.md': 'text' });
    const id = byName(root.children, 'note.md').id;
    expect(await service.renameFile(id, 'Note.md')).toEqual({ id, name: 'Note.md', type: 'file' });
    expect(await snapshot(notes)).toEqual({ 'Note.md': 'text' });
    expect(await service.readFile(id)).toBe('text');
  });

  it('renames and moves to where the entry already is without touching it', async () => {
    const { root, service, notes } = await openNotes({ 'n.md': 'text' });
    const id = byName(root.children, 'n.md').id;
    const host = spyOnHost();
    expect(await service.renameFile(id, 'n.md')).toEqual({ id, name: 'n.md', type: 'file' });
    expect(await service.moveFile(id, root.id)).toEqual({ id, name: 'n.md', type: 'file', parentId: root.id });
    expect(host).not.toHaveBeenCalled();
    expect(await snapshot(notes)).toEqual({ 'n.md': 'text' });
  });

  it('duplicates onto the next free name when the copy name is taken meanwhile', async () => {
    const { root, service, notes } = await openNotes({ 'x.md': 'original' });
    let raced = false;
    interceptHost(async (cmd, args) => {
      if (cmd === 'fs.write_file' && args.createNew && !raced) {
        raced = true;
        await writeFile(join(notes, 'x (copy).md'), 'newcomer');
      }
    });
    const copy = await service.duplicateFile(byName(root.children, 'x.md').id);
    expect(copy).toMatchObject({ name: 'x (copy) (1).md', type: 'file', parentId: root.id });
    expect(await snapshot(notes)).toEqual({ 'x.md': 'original', 'x (copy).md': 'newcomer', 'x (copy) (1).md': 'original' });
  });

  it('duplicates byte for byte', async () => {
    const { root, service, notes } = await openNotes({ 'x.md': '' });
    const bytes = Buffer.concat([Buffer.from('\uFEFF# Titel\r\n'), PNG_LIKE]);
    await writeFile(join(notes, 'x.md'), bytes);
    const copy = await service.duplicateFile(byName(root.children, 'x.md').id);
    expect((await readFile(join(notes, copy.name))).equals(bytes)).toBe(true);
  });
});

describe('moving onto another drive', () => {
  it('is refused as needing a copy, and nothing changes on either side', async () => {
    // Shared memory is another file system than the temporary folder: no rename reaches it.
    const elsewhere = await mkdtemp('/dev/shm/mirel-nfs-');
    try {
      const bed = await makeBed({ granted: [elsewhere] });
      await mkdir(join(bed.notes, 'Box'));
      await writeFile(join(bed.notes, 'Box', 'n.md'), 'boxed');
      const root = await bed.service.addDirectory();
      localStorage.setItem(STORAGE_KEYS.HOST_DIR_PATHS, JSON.stringify({ ...readHostDirPaths(localStorage), other: elsewhere }));
      const other = await bed.service.restoreDirectory('other');
      const box = byName(root.children, 'Box');
      const before = { notes: await snapshot(bed.notes), elsewhere: await snapshot(elsewhere) };

      const error = await bed.service.moveFile(box.id, other!.id).catch((e: unknown) => e);
      expect(error).toBeInstanceOf(MoveNeedsCopyError);
      expect(error).toMatchObject({ entryName: 'Box' });
      expect({ notes: await snapshot(bed.notes), elsewhere: await snapshot(elsewhere) }).toEqual(before);
      expect(await bed.service.readFile(byName(await bed.service.listDirectory(box.id), 'n.md').id)).toBe('boxed');
    } finally {
      await rm(elsewhere, { recursive: true, force: true });
    }
  });
});

describe('bytes', () => {
  it('reads and writes files as they are on disk, megabytes included', async () => {
    const { root, service, notes } = await openNotes({ 'pic.png': '', 'big.bin': '' });
    await writeFile(join(notes, 'pic.png'), PNG_LIKE);
    const below = seededBelow(7);
    const big = Buffer.from(Uint8Array.from({ length: 3 * 1024 * 1024 + 1 }, () => below(256)));
    await writeFile(join(notes, 'big.bin'), big);
    const all = await service.listAllEntries(root.id);
    const pic = byName(all, 'pic.png').id;
    const bigId = byName(all, 'big.bin').id;

    expect(Buffer.from(await service.readBytes(pic)).equals(PNG_LIKE)).toBe(true);
    expect(Buffer.from(await service.readBytes(bigId)).equals(big)).toBe(true);

    const every = Uint8Array.from({ length: 256 }, (_, i) => 255 - i);
    await service.writeBytes(pic, every);
    expect((await readFile(join(notes, 'pic.png'))).equals(Buffer.from(every))).toBe(true);
    const reversed = Uint8Array.from(big).reverse();
    await service.writeBytes(bigId, reversed);
    expect((await readFile(join(notes, 'big.bin'))).equals(Buffer.from(reversed))).toBe(true);
  });

  it('creates a file with its bytes, megabytes included, and leaves nothing else behind', async () => {
    const { root, service, notes } = await openNotes({});
    const below = seededBelow(11);
    const big = Buffer.from(Uint8Array.from({ length: 3 * 1024 * 1024 + 1 }, () => below(256)));
    const created = await service.createFileWithBytes(root.id, 'big.bin', big);
    expect(created).toMatchObject({ name: 'big.bin', type: 'file', parentId: root.id });
    expect(Buffer.from(await service.readBytes(created.id)).equals(big)).toBe(true);
    expect(await readdir(notes)).toEqual(['big.bin']);
  });
});

describe('saving', () => {
  it('saves in one host call and leaves nothing else behind', async () => {
    const { root, service, notes } = await openNotes({ 'n.md': 'old' });
    const note = byName(root.children, 'n.md');
    const host = spyOnHost();
    await service.writeFile(note.id, '# new ✓\n');
    expect(host.mock.calls).toEqual([['fs.save_text_file', { path: join(notes, 'n.md'), text: '# new ✓\n' }]]);
    expect(await snapshot(notes)).toEqual({ 'n.md': Buffer.from('# new ✓\n').toString('latin1') });
  });

  it('keeps a private note private', async () => {
    const { root, service, notes } = await openNotes({ 'private.md': 'old' });
    const path = join(notes, 'private.md');
    await chmod(path, 0o600);
    const id = byName(root.children, 'private.md').id;
    await service.writeFile(id, 'saved');
    expect((await stat(path)).mode & 0o777).toBe(0o600);
    await service.writeFileTracked(id, 'saved again', { ifMatch: await service.getRevision(id) });
    expect((await stat(path)).mode & 0o777).toBe(0o600);
    expect(await readFile(path, 'utf8')).toBe('saved again');
  });

  it('saves a linked note through to its target and keeps the link', async () => {
    const { root, service, notes } = await openNotes({ real: null, 'real/target.md': 'old' });
    await symlink('real/target.md', join(notes, 'link.md'));
    const link = byName(await service.listDirectory(root.id), 'link.md');
    await service.writeFile(link.id, 'through the link');
    const { revision } = await service.writeFileTracked(link.id, 'and again', { ifMatch: await service.getRevision(link.id) });
    expect(await snapshot(notes)).toEqual({ real: { 'target.md': 'and again' }, 'link.md': '-> real/target.md' });
    expect(revision).toBe(await service.getRevision(link.id));
    expect(await readFile(join(notes, 'real/target.md'), 'utf8')).toBe('and again');
  });

  it('tells a missing note by its code', async () => {
    const { root, service, notes } = await openNotes({ 'n.md': 'x' });
    const note = byName(root.children, 'n.md');
    await rm(join(notes, 'n.md'));
    const error = await service.readFile(note.id).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect(isMissing(error, false)).toBe(true);
  });

  it('refuses a tracked write onto a note deleted meanwhile, with no current revision', async () => {
    const { root, service, notes } = await openNotes({ 'n.md': 'x' });
    const note = byName(root.children, 'n.md');
    const seen = await service.getRevision(note.id);
    await rm(join(notes, 'n.md'));

    const error = await service.writeFileTracked(note.id, 'y', { ifMatch: seen }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(WriteConflictError);
    expect(error).toMatchObject({ fileId: note.id, expectedRevision: seen, actualRevision: null });
    expect(await readdir(notes)).toEqual([]);

    const { revision } = await service.writeFileTracked(note.id, 'written anyway');
    expect(await readFile(join(notes, 'n.md'), 'utf8')).toBe('written anyway');
    expect(revision).toBe(await service.getRevision(note.id));
    expect(revision).toMatch(/^mtime:\d+$/);
  });

  it('refuses a tracked write onto a note changed meanwhile and writes, in one call, when it matches', async () => {
    const { root, service, notes } = await openNotes({ 'n.md': 'x' });
    const note = byName(root.children, 'n.md');
    const seen = await service.getRevision(note.id);
    await utimes(join(notes, 'n.md'), 1_600_000_000, 1_600_000_000);

    await expect(service.writeFileTracked(note.id, 'y', { ifMatch: seen })).rejects.toMatchObject({
      name: 'WriteConflictError',
      actualRevision: 'mtime:1600000000000',
    });
    expect(await readFile(join(notes, 'n.md'), 'utf8')).toBe('x');

    const host = spyOnHost();
    const { revision } = await service.writeFileTracked(note.id, 'y', { ifMatch: 'mtime:1600000000000' });
    expect(host.mock.calls.map(([cmd]) => cmd)).toEqual(['fs.save_text_file']);
    expect(await readFile(join(notes, 'n.md'), 'utf8')).toBe('y');
    expect(revision).not.toBe('mtime:1600000000000');
    expect(revision).toBe(await service.getRevision(note.id));
  });

  // The revision the write expects; "$seen" stands for the note's revision before it.
  it.each<[string, string | null, boolean]>([
    ['another service’s token', 'rev-17', false],
    ['an "mtime:" token that is no number', 'mtime:soon', false],
    ['an "mtime:" token written differently', 'mtime:01600000000000', false],
    ['"no file" onto a note that is there', null, true],
  ])('refuses a tracked write expecting %s and writes nothing', async (_label, ifMatch) => {
    const { root, service, notes } = await openNotes({ 'n.md': 'x' });
    const path = join(notes, 'n.md');
    await utimes(path, 1_600_000_000, 1_600_000_000);
    const note = byName(root.children, 'n.md');
    const error = await service.writeFileTracked(note.id, 'y', { ifMatch }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(WriteConflictError);
    expect(error).toMatchObject({ fileId: note.id, expectedRevision: ifMatch, actualRevision: 'mtime:1600000000000' });
    expect(await snapshot(notes)).toEqual({ 'n.md': 'x' });
  });

  it('writes a note expected not to exist when it does not', async () => {
    const { root, service, notes } = await openNotes({ 'n.md': 'x' });
    const note = byName(root.children, 'n.md');
    await rm(join(notes, 'n.md'));
    const { revision } = await service.writeFileTracked(note.id, 'new', { ifMatch: null });
    expect(await snapshot(notes)).toEqual({ 'n.md': 'new' });
    expect(revision).toBe(await service.getRevision(note.id));
  });
});

// Root ignores permission bits, so real refusals need the host to run as nobody.
describe.runIf(isRoot)('refusals, with the host as an unprivileged user', () => {
  it('saves into a folder that refuses new files, in place', async () => {
    const bed = await makeBed({ unprivileged: true });
    const locked = join(bed.notes, 'locked');
    const path = join(locked, 'n.md');
    await mkdir(locked);
    await writeFile(path, 'old');
    await chmod(path, 0o666);
    await chmod(locked, 0o555);
    const root = await bed.service.addDirectory();
    const note = byName(await bed.service.listDirectory(byName(root.children, 'locked').id), 'n.md');

    await bed.service.writeFile(note.id, 'first');
    await bed.service.writeFile(note.id, 'second');
    expect(await snapshot(locked)).toEqual({ 'n.md': 'second' });
    const { revision } = await bed.service.writeFileTracked(note.id, 'third', { ifMatch: await bed.service.getRevision(note.id) });
    expect(await snapshot(locked)).toEqual({ 'n.md': 'third' });
    expect(revision).toBe(await bed.service.getRevision(note.id));
  });

  it('saves a note that refuses being replaced in place, keeping its owner, and only that note', async () => {
    const bed = await makeBed({ unprivileged: true });
    const shared = join(bed.notes, 'shared');
    const path = join(shared, 'n.md');
    await mkdir(shared);
    await chmod(shared, 0o1777);
    // Owned by root in a sticky folder: others may write it but not replace it.
    await writeFile(path, 'old');
    await chmod(path, 0o666);
    const root = await bed.service.addDirectory();
    const sharedId = byName(root.children, 'shared').id;
    const note = byName(await bed.service.listDirectory(sharedId), 'n.md');

    await bed.service.writeFile(note.id, 'new');
    expect((await stat(path)).uid).toBe(0);
    const own = await bed.service.createFile(sharedId, 'own.md');
    await bed.service.writeFile(own.id, 'mine');
    expect((await stat(join(shared, 'own.md'))).uid).toBe(UNPRIVILEGED_ID);
    expect(await snapshot(shared)).toEqual({ 'n.md': 'new', 'own.md': 'mine' });
  });

  it('drops a restored folder from this run when it is granted but cannot be listed', async () => {
    const bed = await makeBed({ unprivileged: true, pick: false });
    localStorage.setItem(STORAGE_KEYS.HOST_DIR_PATHS, JSON.stringify({ shut: bed.notes }));
    expect(await handOverStoredFolders(localStorage)).toBe(true);
    await chmod(bed.notes, 0o000);
    const host = spyOnHost();

    expect(await bed.service.restoreDirectory('shut')).toBeNull();
    expect(host.mock.calls.map(([cmd]) => cmd)).toEqual(['allow_directory', 'fs.read_dir']);
    expect(readHostDirPaths(localStorage)).toEqual({ shut: bed.notes });
    await expect(bed.service.listDirectory('shut')).rejects.toThrow('Directory not found: shut');
  });
});

describe('folders of the workspace', () => {
  const stored = () => readHostDirPaths(localStorage);

  it('adds a picked folder: a new id, remembered here and by the host', async () => {
    const bed = await openNotes({ 'a.md': '' });
    const { root, notes } = bed;
    expect(root).toMatchObject({ id: expect.stringMatching(UUID_SHAPE), name: 'notes', source: 'local' });
    expect(root.children.map((n) => n.name)).toEqual(['a.md']);
    expect(stored()).toEqual({ [root.id]: notes });
    expect(await readRecord(bed)).toEqual([notes]);
  });

  it('fails with "No directory selected" when the user cancels', async () => {
    const bed = await makeBed({ pick: false });
    await expect(bed.service.addDirectory()).rejects.toThrow(formatMessage(messages.ERR_NO_DIR_SELECTED));
    expect(localStorage.getItem(STORAGE_KEYS.HOST_DIR_PATHS)).toBeNull();
  });

  it('still opens the folder when the storage is full', async () => {
    const bed = await makeBed();
    localStorage.setItem('filler', 'x'.repeat(5_000_000 - 'filler'.length));
    const root = await bed.service.addDirectory();
    expect(root.name).toBe('notes');
    expect(localStorage.getItem(STORAGE_KEYS.HOST_DIR_PATHS)).toBeNull();
  });

  it('hands remembered folders over once, then restores and forgets ids that share a path', async () => {
    const bed = await makeBed({ pick: false });
    await writeFile(join(bed.notes, 'a.md'), 'a');
    localStorage.setItem(STORAGE_KEYS.HOST_DIR_PATHS, JSON.stringify({ first: bed.notes, second: bed.notes, broken: 7 }));
    const host = spyOnHost();

    expect(await handOverStoredFolders(localStorage)).toBe(true);
    expect(host.mock.calls[0]).toEqual(['adopt_folders', { paths: [bed.notes, bed.notes] }]);
    expect(await readRecord(bed)).toEqual([bed.notes]);
    expect(await handOverStoredFolders(localStorage)).toBe(false);

    const first = await bed.service.restoreDirectory('first');
    const second = await bed.service.restoreDirectory('second');
    expect(first).toMatchObject({ id: 'first', name: 'notes', source: 'local' });
    expect(second).toMatchObject({ id: 'second', name: 'notes', source: 'local' });
    expect((first as RootFolderNode).children.map((n) => n.name)).toEqual(['a.md']);

    host.mockClear();
    await bed.service.forgetDirectory('first');
    expect(stored()).toEqual({ second: bed.notes });
    expect(host.mock.calls.map(([cmd]) => cmd)).not.toContain('forget_folder');
    expect(await readRecord(bed)).toEqual([bed.notes]);
    await expect(bed.service.listDirectory('first')).rejects.toThrow('Directory not found: first');
    // The remaining root still reaches its entries.
    expect((await bed.service.listDirectory('second')).map((n) => n.name)).toEqual(['a.md']);

    await bed.service.forgetDirectory('second');
    expect(stored()).toEqual({});
    expect(await readRecord(bed)).toEqual([]);
  });

  it('returns null for a remembered folder that is gone, and keeps it for the next run', async () => {
    const bed = await makeBed({ pick: false });
    const gone = join(bed.dir, 'gone');
    await mkdir(gone);
    localStorage.setItem(STORAGE_KEYS.HOST_DIR_PATHS, JSON.stringify({ old: gone }));
    expect(await handOverStoredFolders(localStorage)).toBe(true);
    await rm(gone, { recursive: true });

    expect(await bed.service.restoreDirectory('old')).toBeNull();
    expect(stored()).toEqual({ old: gone });
    expect(await readRecord(bed)).toEqual([gone]);
    await expect(bed.service.listDirectory('old')).rejects.toThrow('Directory not found: old');
  });

  it.each([
    ['an id it never remembered', {}, false],
    ['a folder the host has no record of', { elsewhere: '/tmp' }, true],
  ])('returns null for %s', async (_label, map, asksHost) => {
    const bed = await makeBed({ pick: false });
    localStorage.setItem(STORAGE_KEYS.HOST_DIR_PATHS, JSON.stringify(map));
    const host = spyOnHost();
    expect(await bed.service.restoreDirectory('elsewhere')).toBeNull();
    expect(host.mock.calls.map(([cmd]) => cmd)).toEqual(asksHost ? ['allow_directory'] : []);
    expect(stored()).toEqual(map);
  });
});
