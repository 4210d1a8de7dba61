// @vitest-environment jsdom
// The native file service against the real host process and real temporary folders.
import { chmod, chown, mkdir, mkdtemp, readdir, readFile, rm, stat, symlink, utimes, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { formatMessage, messages } from '../shell/messages';
import { STORAGE_KEYS } from '../shell/storageKeys';
import { WriteConflictError, type FileNode, type RootFolderNode } from './fileService';
import {
  handOverStoredFolders,
  isAcceptableName,
  isMissing,
  isRefusal,
  NativeFileService,
  osErrorCode,
  readHostDirPaths,
  tempFilePath,
} from './nativeFileService';
import { startStdioHost, UNPRIVILEGED_ID, type StdioHost } from './testing/stdioHost';

const isRoot = process.getuid?.() === 0;

// --- pure pieces ---------------------------------------------------------------------

describe('error classification by the first "(os error N)"', () => {
  it.each([
    // text, Windows, refusal on write, refusal on rename, missing
    ['failed to write /n/a.md: Permission denied (os error 13)', false, true, true, false],
    ['failed to rename /a to /b: Operation not permitted (os error 1)', false, true, true, false],
    ['failed to read /a: No such file or directory (os error 2)', false, false, false, true],
    ['(os error 3)', false, false, false, false],
    ['(os error 5)', false, false, false, false],
    ['(os error 32)', false, false, false, false],
    ['failed to write /a: Is a directory (os error 21)', false, false, false, false],
    ['Access is denied. (os error 5)', true, true, true, false],
    ['used by another process (os error 32)', true, false, true, false],
    ['locked a portion of the file (os error 33)', true, false, true, false],
    ['(os error 2)', true, false, false, true],
    ['The system cannot find the path specified. (os error 3)', true, false, false, true],
    ['(os error 13)', true, false, false, false],
    ['(os error 1)', true, false, false, false],
    ['forbidden path: /etc/passwd is outside the folders opened in Mirel', false, false, false, false],
    ['Not a directory: /gone', true, false, false, false],
    ['first (os error 2) then (os error 13)', false, false, false, true],
    ['an error 13 without the suffix', false, false, false, false],
  ])('%s (Windows %s) → write refusal %s, rename refusal %s, missing %s', (text, windows, write, rename, missing) => {
    const error = new Error(text);
    expect(isRefusal(error, 'write', windows)).toBe(write);
    expect(isRefusal(error, 'rename', windows)).toBe(rename);
    expect(isMissing(error, windows)).toBe(missing);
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
});

describe('temporary file names', () => {
  const uuid = '0123abcd-ffff-4fff-8fff-ffffffffffff';
  it.each([
    ['a.md', '/d/a.md.0123abcd.mirel-tmp'],
    // 236 + "." + 8 + ".mirel-tmp" is exactly 255 bytes: still the long form.
    ['x'.repeat(233) + '.md', `/d/${'x'.repeat(233)}.md.0123abcd.mirel-tmp`],
    ['x'.repeat(234) + '.md', '/d/0123abcd.mirel-tmp'],
    ['n'.repeat(247) + '.md', '/d/0123abcd.mirel-tmp'],
    // Bytes, not characters: 118 × "é" is 236 bytes, 119 × "é" is 238.
    ['é'.repeat(118), `/d/${'é'.repeat(118)}.0123abcd.mirel-tmp`],
    ['é'.repeat(119), '/d/0123abcd.mirel-tmp'],
  ])('%s → %s', (name, expected) => expect(tempFilePath('/d', name, uuid)).toBe(expected));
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

async function makeBed(options: {
  unprivileged?: boolean;
  pick?: boolean;
  now?: () => number;
  randomUUID?: () => string;
} = {}): Promise<Bed> {
  const dir = await mkdtemp(join(tmpdir(), 'mirel-nfs-'));
  // The unprivileged host has to reach everything below the temporary root.
  await chmod(dir, 0o755);
  const notes = join(dir, 'notes');
  const config = join(dir, 'config');
  await mkdir(notes);
  await mkdir(config);
  if (options.unprivileged) {
    await chown(notes, UNPRIVILEGED_ID, UNPRIVILEGED_ID);
    await chown(config, UNPRIVILEGED_ID, UNPRIVILEGED_ID);
  }
  const host = await startStdioHost({
    configHome: config,
    pickFolder: options.pick === false ? undefined : notes,
    unprivileged: options.unprivileged,
  });
  const service = new NativeFileService({ storage: localStorage, now: options.now, randomUUID: options.randomUUID });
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

const quietWarnings = () => vi.spyOn(console, 'warn').mockImplementation(() => {});

const byName = (nodes: FileNode[], name: string) => {
  const node = nodes.find((n) => n.name === name);
  if (!node) throw new Error(`${name} not listed among ${nodes.map((n) => n.name).join(', ')}`);
  return node;
};

const noTempFiles = async (folder: string) =>
  expect((await readdir(folder)).filter((n) => n.endsWith('.mirel-tmp'))).toEqual([]);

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

  it('lets the host refuse a link that leads out of the granted folder', async () => {
    const bed = await makeBed();
    const outside = join(bed.dir, 'outside.md');
    await writeFile(outside, 'secret');
    await symlink(outside, join(bed.notes, 'link.md'));
    const root = await bed.service.addDirectory();
    const link = byName(root.children, 'link.md');
    await expect(bed.service.readFile(link.id)).rejects.toThrow(/^forbidden path: /);
    await expect(bed.service.getFileInfo(link.id)).rejects.toThrow(/^forbidden path: /);
    // The save replaces the link itself; the file it pointed to stays untouched.
    await bed.service.writeFile(link.id, 'overwritten');
    expect(await readFile(outside, 'utf8')).toBe('secret');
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

  it('moves a folder with its contents under the same ids', async () => {
    const { root, service, notes } = await openNotes({ from: null, 'from/box': null, 'from/box/n.md': 'boxed', to: null });
    const from = byName(root.children, 'from');
    const to = byName(root.children, 'to');
    const box = byName(await service.listDirectory(from.id), 'box');
    const note = byName(await service.listDirectory(box.id), 'n.md');

    expect(await service.moveFile(box.id, to.id)).toEqual({ id: box.id, name: 'box', type: 'file', parentId: to.id });
    expect(await readdir(join(notes, 'from'))).toEqual([]);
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

describe('saving', () => {
  it('replaces the note through a temporary file and leaves none behind', async () => {
    const { root, service, notes } = await openNotes({ 'n.md': 'old' });
    const note = byName(root.children, 'n.md');
    const host = spyOnHost();
    await service.writeFile(note.id, '# new ✓\n');

    expect(await readFile(join(notes, 'n.md'), 'utf8')).toBe('# new ✓\n');
    await noTempFiles(notes);
    const [write, rename] = host.mock.calls;
    expect(write?.[0]).toBe('fs.write_text_file');
    const temp = (write?.[1] as { path: string }).path;
    expect(temp).toMatch(new RegExp(`^${notes}/n\\.md\\.[0-9a-f]{8}\\.mirel-tmp$`));
    expect(rename).toEqual(['fs.rename', { from: temp, to: join(notes, 'n.md') }]);
  });

  it('keeps the old text when the temporary file cannot be made', async () => {
    const tag = 'deadbeef';
    let next: string | undefined;
    const bed = await makeBed({ randomUUID: () => next ?? crypto.randomUUID() });
    await writeFile(join(bed.notes, 'n.md'), 'old');
    const root = await bed.service.addDirectory();
    // A folder in the way of the temporary name: the write fails with "Is a directory",
    // and the leftover cannot be removed because it is not empty.
    const blocker = join(bed.notes, `n.md.${tag}.mirel-tmp`);
    await mkdir(blocker);
    await writeFile(join(blocker, 'inside'), '');
    const warn = quietWarnings();

    next = `${tag}-0000-4000-8000-000000000000`;
    await expect(bed.service.writeFile(byName(root.children, 'n.md').id, 'new')).rejects.toThrow(/\(os error 21\)$/);
    expect(await readFile(join(bed.notes, 'n.md'), 'utf8')).toBe('old');
    expect(warn).toHaveBeenCalledWith('[nativeFileService] could not remove', blocker, expect.any(Error));
  });

  it('uses the short temporary name for a note whose name is 250 bytes', async () => {
    const name = 'n'.repeat(247) + '.md';
    const bed = await makeBed({ randomUUID: () => '5ca1ab1e-0000-4000-8000-000000000000' });
    await writeFile(join(bed.notes, name), 'old');
    const root = await bed.service.addDirectory();
    const host = spyOnHost();
    await bed.service.writeFile(byName(root.children, name).id, 'long name');
    expect(host.mock.calls[0]).toEqual(['fs.write_text_file', { path: join(bed.notes, '5ca1ab1e.mirel-tmp'), text: 'long name' }]);
    expect(await readFile(join(bed.notes, name), 'utf8')).toBe('long name');
    await noTempFiles(bed.notes);
  });

  it('tells a missing note by its code', async () => {
    const { root, service, notes } = await openNotes({ 'n.md': 'x' });
    const note = byName(root.children, 'n.md');
    await rm(join(notes, 'n.md'));
    const error = await service.readFile(note.id).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect(isMissing(error, false)).toBe(true);
    expect(isRefusal(error, 'write', false)).toBe(false);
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

  it('refuses a tracked write onto a note changed meanwhile and writes when it matches', async () => {
    const { root, service, notes } = await openNotes({ 'n.md': 'x' });
    const note = byName(root.children, 'n.md');
    const seen = await service.getRevision(note.id);
    await utimes(join(notes, 'n.md'), 1_600_000_000, 1_600_000_000);

    await expect(service.writeFileTracked(note.id, 'y', { ifMatch: seen })).rejects.toMatchObject({
      name: 'WriteConflictError',
      actualRevision: 'mtime:1600000000000',
    });
    expect(await readFile(join(notes, 'n.md'), 'utf8')).toBe('x');

    const { revision } = await service.writeFileTracked(note.id, 'y', { ifMatch: 'mtime:1600000000000' });
    expect(await readFile(join(notes, 'n.md'), 'utf8')).toBe('y');
    expect(revision).not.toBe('mtime:1600000000000');
    expect(revision).toBe(await service.getRevision(note.id));
  });
});

// Root ignores permission bits, so real refusals need the host to run as nobody.
describe.runIf(isRoot)('refusals, with the host as an unprivileged user', () => {
  const writesOf = (host: MockInstance) =>
    host.mock.calls.filter(([cmd]) => cmd === 'fs.write_text_file').map(([, args]) => (args as { path: string }).path);

  it('writes in place into a folder that refuses new files, and skips the attempt for 60 s', async () => {
    let clock = 5_000_000;
    const bed = await makeBed({ unprivileged: true, now: () => clock });
    const locked = join(bed.notes, 'locked');
    const path = join(locked, 'n.md');
    await mkdir(locked);
    await writeFile(path, 'old');
    await chmod(path, 0o666);
    await chmod(locked, 0o555);
    const root = await bed.service.addDirectory();
    const note = byName(await bed.service.listDirectory(byName(root.children, 'locked').id), 'n.md');
    const warn = quietWarnings();
    const host = spyOnHost();

    await bed.service.writeFile(note.id, 'first');
    expect(await readFile(path, 'utf8')).toBe('first');
    expect(await readdir(locked)).toEqual(['n.md']);
    expect(warn).toHaveBeenCalledWith(
      '[nativeFileService] folder refuses new files; saving in place, not atomically:',
      locked,
      expect.objectContaining({ message: expect.stringMatching(/\(os error 13\)$/) }),
    );
    expect(writesOf(host)).toEqual([expect.stringMatching(/\.mirel-tmp$/), path]);

    host.mockClear();
    warn.mockClear();
    clock += 59_999;
    await bed.service.writeFile(note.id, 'second');
    expect(host.mock.calls).toEqual([['fs.write_text_file', { path, text: 'second' }]]);
    expect(warn).not.toHaveBeenCalled();
    expect(await readFile(path, 'utf8')).toBe('second');

    host.mockClear();
    clock += 1;
    await bed.service.writeFile(note.id, 'third');
    expect(writesOf(host)).toEqual([expect.stringMatching(/\.mirel-tmp$/), path]);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(await readFile(path, 'utf8')).toBe('third');
  });

  it('writes in place over a note that refuses being replaced, and only that note', async () => {
    let clock = 0;
    const bed = await makeBed({ unprivileged: true, now: () => clock });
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
    const warn = quietWarnings();
    const host = spyOnHost();

    await bed.service.writeFile(note.id, 'new');
    expect(await readFile(path, 'utf8')).toBe('new');
    expect((await stat(path)).uid).toBe(0);
    expect(await readdir(shared)).toEqual(['n.md']);
    expect(host.mock.calls.filter(([cmd]) => cmd === 'fs.rename')).toHaveLength(1);
    expect(warn).toHaveBeenCalledWith(
      '[nativeFileService] the note refuses being replaced; saving in place, not atomically:',
      path,
      expect.objectContaining({ message: expect.stringMatching(/\(os error 1\)$/) }),
    );

    host.mockClear();
    clock += 30_000;
    await bed.service.writeFile(note.id, 'again');
    expect(host.mock.calls).toEqual([['fs.write_text_file', { path, text: 'again' }]]);

    // The memory is for that note: a note of our own next to it is still replaced atomically.
    const own = await bed.service.createFile(sharedId, 'own.md');
    host.mockClear();
    await bed.service.writeFile(own.id, 'mine');
    expect(host.mock.calls.map(([cmd]) => cmd)).toEqual(['fs.write_text_file', 'fs.rename']);
    expect(await readFile(join(shared, 'own.md'), 'utf8')).toBe('mine');
    expect((await stat(join(shared, 'own.md'))).uid).toBe(UNPRIVILEGED_ID);
    expect((await readdir(shared)).sort()).toEqual(['n.md', 'own.md']);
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
