// @vitest-environment jsdom
// The workspace store against the real host process and real temporary folders. Every
// test gets fresh modules, so the store, the local service and the registries start empty.
import 'fake-indexeddb/auto';
import { existsSync, readFileSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { mkdir, mkdtemp, readdir, readFile, rm, symlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { formatMessage, messages } from '../shell/messages';
import { STORAGE_KEYS } from '../shell/storageKeys';
import type { FileNode } from '../services/fileService';
import { startStdioHost, type StdioHost } from '../services/testing/stdioHost';
import { writeNoteFiles } from '../testing/noteFolders';

type StoreModule = typeof import('./fileSystemStore');

interface Run {
  host: StdioHost;
  store: StoreModule['useFileSystemStore'];
  inTreeTurn: StoreModule['inTreeTurn'];
  NativeFileService: typeof import('../services/nativeFileService').NativeFileService;
  registerPendingSave: typeof import('./pendingSaves').registerPendingSave;
  editor: typeof import('../editor/editorStore').editorStore;
  toasts: Record<'error' | 'info' | 'success' | 'warning' | 'message' | 'loading', MockInstance>;
}

const hosts: StdioHost[] = [];
const dirs: string[] = [];

afterEach(async () => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  localStorage.clear();
  for (const host of hosts.splice(0).reverse()) await host.stop();
  for (const dir of dirs.splice(0)) await rm(dir, { recursive: true, force: true });
});

/** A temporary folder with `files` (null: a folder) below it, and a config home beside it. */
async function tempTree(files: Record<string, string | null> = {}): Promise<{ dir: string; config: string }> {
  const dir = await mkdtemp(join(tmpdir(), 'mirel-fss-'));
  dirs.push(dir);
  const config = join(dir, '.config');
  await mkdir(config);
  await writeNoteFiles(dir, files);
  return { dir, config };
}

async function startHost(config: string, pickFolder?: string): Promise<StdioHost> {
  const host = await startStdioHost({ configHome: config, pickFolder });
  hosts.push(host);
  return host;
}

/** Fresh modules on the host that is installed now: a just-started interface. */
async function freshInterface(host: StdioHost): Promise<Run> {
  vi.resetModules();
  const storeModule = await import('./fileSystemStore');
  const { NativeFileService } = await import('../services/nativeFileService');
  const { registerPendingSave } = await import('./pendingSaves');
  const { editorStore } = await import('../editor/editorStore');
  const { toast } = await import('sonner');
  const quiet = () => 'toast';
  const toasts = {
    error: vi.spyOn(toast, 'error').mockImplementation(quiet),
    info: vi.spyOn(toast, 'info').mockImplementation(quiet),
    success: vi.spyOn(toast, 'success').mockImplementation(quiet),
    warning: vi.spyOn(toast, 'warning').mockImplementation(quiet),
    message: vi.spyOn(toast, 'message').mockImplementation(quiet),
    loading: vi.spyOn(toast, 'loading').mockImplementation(quiet),
  };
  for (const spy of Object.values(toasts)) spy.mockClear();
  return {
    host,
    store: storeModule.useFileSystemStore,
    inTreeTurn: storeModule.inTreeTurn,
    NativeFileService,
    registerPendingSave,
    editor: editorStore,
    toasts,
  };
}

/** A folder "notes" with `files`, opened through the folder chooser. */
async function openNotes(files: Record<string, string | null> = {}) {
  const prefixed = Object.fromEntries(Object.entries(files).map(([path, text]) => [join('notes', path), text]));
  const { dir, config } = await tempTree({ notes: null, ...prefixed });
  const notes = join(dir, 'notes');
  const run = await freshInterface(await startHost(config, notes));
  await run.store.getState().addDirectory();
  const root = run.store.getState().directories[0];
  if (!root) throw new Error('the folder was not opened');
  return { ...run, dir, config, notes, rootId: root.id };
}

/** Several folders opened at start-up, the way the shell restores remembered folders. */
async function openRoots(files: Record<string, string | null>, roots: string[]) {
  const { dir, config } = await tempTree(files);
  const ids = roots.map((name) => `root-${name}`);
  localStorage.setItem(STORAGE_KEYS.HOST_DIR_PATHS, JSON.stringify(Object.fromEntries(roots.map((r, i) => [ids[i], join(dir, r)]))));
  localStorage.setItem(STORAGE_KEYS.OPEN_DIRS, JSON.stringify(roots.map((r, i) => ({ id: ids[i], name: r, source: 'local' }))));
  const run = await freshInterface(await startHost(config));
  const { handOverStoredFolders } = await import('../services/nativeFileService');
  expect(await handOverStoredFolders()).toBe(true);
  await run.store.getState().restoreSession();
  expect(run.store.getState().directories.map((d) => d.id)).toEqual(ids);
  return { ...run, dir, config, ids };
}

type Store = Run['store'];

function childrenOf(store: Store, folderId: string): FileNode[] {
  const state = store.getState();
  const children = state.directories.find((d) => d.id === folderId)?.children ?? state.folderChildren[folderId];
  if (!children) throw new Error(`${folderId} was never listed`);
  return children;
}

const namesIn = (store: Store, folderId: string) => childrenOf(store, folderId).map((n) => n.name);

function byName(store: Store, folderId: string, name: string): FileNode {
  const node = childrenOf(store, folderId).find((n) => n.name === name);
  if (!node) throw new Error(`${name} is not among ${namesIn(store, folderId).join(', ')}`);
  return node;
}

const noToasts = (run: Run) => {
  for (const [kind, spy] of Object.entries(run.toasts)) expect(spy, `toast.${kind}`).not.toHaveBeenCalled();
};

const settledState = <T,>(promise: Promise<T>) => {
  const state = { settled: false };
  void promise.then(
    () => (state.settled = true),
    () => (state.settled = true),
  );
  return state;
};

const realPause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
const nextTurnOfTheLoop = () => new Promise<void>((resolve) => setImmediate(resolve));

function gate() {
  let open!: () => void;
  const opened = new Promise<void>((resolve) => (open = resolve));
  return { opened, open };
}

/** Moves a file's modification time to another millisecond, so its revision surely changes. */
function touchOtherMillisecond(path: string): void {
  const before = statSync(path).mtimeMs;
  utimesSync(path, new Date(), new Date(Math.floor(before) + 2_345));
  expect(Math.floor(statSync(path).mtimeMs)).not.toBe(Math.floor(before));
}

// --- opening folders -------------------------------------------------------------------

describe('opening folders', () => {
  it('brings a picked folder back after a restart, but not one deleted on disk, silently and keeping its record', async () => {
    const { dir, config } = await tempTree({ keep: null, 'keep/a.md': 'a', gone: null, 'gone/b.md': 'b' });

    // First run: both folders are picked (the chooser answers with one folder per host).
    const first = await freshInterface(await startHost(config, join(dir, 'keep')));
    await first.store.getState().addDirectory();
    await hosts.pop()!.stop();
    await startHost(config, join(dir, 'gone'));
    await first.store.getState().addDirectory();
    expect(first.store.getState().directories.map((d) => d.name)).toEqual(['keep', 'gone']);
    const records = JSON.parse(localStorage.getItem(STORAGE_KEYS.OPEN_DIRS)!) as { id: string; name: string }[];
    expect(records.map((r) => r.name)).toEqual(['keep', 'gone']);
    await hosts.pop()!.stop();

    // Restart: a new host process, the same configuration and browser storage.
    await rm(join(dir, 'gone'), { recursive: true });
    const second = await freshInterface(await startHost(config));
    expect(second.store.getState().directories).toEqual([]);
    await second.store.getState().restoreSession();

    const state = second.store.getState();
    expect(state.isLoading).toBe(false);
    expect(state.directories.map((d) => [d.id, d.name, d.source])).toEqual([[records[0].id, 'keep', 'local']]);
    expect(namesIn(second.store, records[0].id)).toEqual(['a.md']);
    expect(state.expandedFolders.has(records[0].id)).toBe(true);
    expect(await second.store.getState().openFile(byName(second.store, records[0].id, 'a.md').id)).toBe('a');
    noToasts(second);
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.OPEN_DIRS)!)).toEqual(records);
  });

  it('keeps the order of the records when a folder in the middle cannot be reopened', async () => {
    const { dir, config } = await tempTree({ a: null, b: null, c: null });
    const ids = ['id-a', 'id-b', 'id-c'];
    const records = ids.map((id, i) => ({ id, name: 'abc'[i], source: 'local' }));
    localStorage.setItem(STORAGE_KEYS.HOST_DIR_PATHS, JSON.stringify(Object.fromEntries(ids.map((id, i) => [id, join(dir, 'abc'[i])]))));
    localStorage.setItem(STORAGE_KEYS.OPEN_DIRS, JSON.stringify(records));
    const run = await freshInterface(await startHost(config));
    const { handOverStoredFolders } = await import('../services/nativeFileService');
    await handOverStoredFolders();
    await rm(join(dir, 'b'), { recursive: true });
    await run.store.getState().restoreSession();
    expect(run.store.getState().directories.map((d) => d.id)).toEqual(['id-a', 'id-c']);
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.OPEN_DIRS)!)).toEqual(records);
  });

  it.each([
    ['the same non-empty children', ['x.md', 'sub'], ['x.md', 'sub'], null, false],
    ['other children', ['x.md', 'sub'], ['x.md', 'y.md'], null, true],
    ['no children, and the user declines', [], [], false, false],
    ['no children, and the user agrees', [], [], true, true],
  ] as const)('a second folder of the same name with %s', async (_label, firstChildren, secondChildren, answer, added) => {
    const files: Record<string, string | null> = { 'one/notes': null, 'two/notes': null };
    for (const name of firstChildren) files[`one/notes/${name}`] = name.endsWith('.md') ? 'one' : null;
    for (const name of secondChildren) files[`two/notes/${name}`] = name.endsWith('.md') ? 'two' : null;
    const { dir, config } = await tempTree(files);
    const run = await freshInterface(await startHost(config, join(dir, 'one', 'notes')));
    await run.store.getState().addDirectory();
    await hosts.pop()!.stop();
    await startHost(config, join(dir, 'two', 'notes'));
    const confirm = vi.spyOn(globalThis, 'confirm').mockReturnValue(answer ?? true);
    await run.store.getState().addDirectory();

    const roots = run.store.getState().directories;
    const records = JSON.parse(localStorage.getItem(STORAGE_KEYS.OPEN_DIRS)!) as unknown[];
    expect(roots.map((d) => d.name)).toEqual(added ? ['notes', 'notes'] : ['notes']);
    expect(records).toHaveLength(roots.length);
    if (answer === null) expect(confirm).not.toHaveBeenCalled();
    else {
      expect(confirm).toHaveBeenCalledExactlyOnceWith(
        'A directory named "notes" is already added (both are empty). Are you sure you want to add another one?',
      );
    }
    if (added || answer === false) noToasts(run);
    else {
      expect(run.toasts.error).toHaveBeenCalledExactlyOnceWith(
        formatMessage(messages.FILE_TREE_ALREADY_CONNECTED, { name: 'notes' }),
      );
    }
  });
});

// --- creating entries ---------------------------------------------------------------------

describe('createFile', () => {
  // folder ('' for the root), notes there when it is opened, notes another program writes
  // after that, the name asked for, the name given, the new file's text
  it.each<[string, string, Record<string, string>, Record<string, string>, string, string, string]>([
    ['a note next to a differently cased one', '', { 'untitled.md': 'keep me' }, {}, 'Untitled.md', 'Untitled (1).md', ''],
    ['a canvas', '', {}, {}, 'board.canvas', 'board.canvas', '{"nodes":[],"edges":[]}'],
    ['a note in a folder not listed yet', 'sub', { 'sub/Untitled.md': 'keep me' }, {}, 'untitled.md', 'untitled (1).md', ''],
    ['a note next to one written after the listing', '', {}, { 'later.md': 'written elsewhere' }, 'later.md', 'later (1).md', ''],
  ])('creates %s', async (_label, folder, files, late, asked, expectedName, expectedText) => {
    const run = await openNotes({ sub: null, ...files });
    for (const [path, text] of Object.entries(late)) await writeFile(join(run.notes, path), text);
    const folderId = folder === '' ? run.rootId : byName(run.store, run.rootId, folder).id;
    const node = await run.store.getState().createFile(folderId, asked);

    expect(node).toMatchObject({ name: expectedName, type: 'file' });
    expect(await readFile(join(run.notes, folder, expectedName), 'utf8')).toBe(expectedText);
    for (const [path, text] of Object.entries({ ...files, ...late })) expect(await readFile(join(run.notes, path), 'utf8')).toBe(text);
    expect(byName(run.store, folderId, expectedName).id).toBe(node!.id);
    expect(await run.store.getState().openFile(node!.id)).toBe(expectedText);
    noToasts(run);
  });

  it.each(['mirel-encrypted-folder', 'MIREL-Encrypted-Folder.md'])('refuses the marker name %s', async (name) => {
    const run = await openNotes();
    expect(await run.store.getState().createFile(run.rootId, name)).toBeNull();
    expect(run.toasts.error).toHaveBeenCalledExactlyOnceWith(
      formatMessage(messages.ENCRYPT_RESERVED_NAME, { name: 'mirel-encrypted-folder.md' }),
    );
    expect(await readdir(run.notes)).toEqual([]);
  });
});

// --- changing entries ------------------------------------------------------------------------

describe('tree actions on the disk and in the tree', () => {
  it('renames a note under the same id and tells the editor its new name', async () => {
    const run = await openNotes({ 'a.md': 'text of a' });
    const a = byName(run.store, run.rootId, 'a.md');
    run.editor.getState().openFile(a.id, 'a.md');

    expect(await run.store.getState().renameFile(a.id, 'b.md')).toMatchObject({ id: a.id, name: 'b.md' });
    expect(await readdir(run.notes)).toEqual(['b.md']);
    expect(await readFile(join(run.notes, 'b.md'), 'utf8')).toBe('text of a');
    expect(namesIn(run.store, run.rootId)).toEqual(['b.md']);
    expect(byName(run.store, run.rootId, 'b.md').id).toBe(a.id);
    expect(run.editor.getState().primaryFileName).toBe('b.md');
  });

  it('duplicates a note next to itself', async () => {
    const run = await openNotes({ 'a.md': 'text of a' });
    const copy = await run.store.getState().duplicateFile(byName(run.store, run.rootId, 'a.md').id);
    expect(copy?.name).toBe('a (copy).md');
    expect(await readFile(join(run.notes, 'a (copy).md'), 'utf8')).toBe('text of a');
    expect(await readFile(join(run.notes, 'a.md'), 'utf8')).toBe('text of a');
    expect(namesIn(run.store, run.rootId)).toEqual(['a (copy).md', 'a.md']);
  });

  it('deletes a folder with its contents and forgets the open notes inside', async () => {
    const run = await openNotes({ 'sub/x.md': 'x', 'sub/deep/y.md': 'y', 'z.md': 'z' });
    const sub = byName(run.store, run.rootId, 'sub');
    await run.store.getState().expandFolder(sub.id);
    const x = byName(run.store, sub.id, 'x.md');
    expect(await run.store.getState().openFile(x.id)).toBe('x');
    run.editor.getState().openFile(x.id, 'x.md');

    await run.store.getState().deleteFile(sub.id);
    expect(await readdir(run.notes)).toEqual(['z.md']);
    expect(namesIn(run.store, run.rootId)).toEqual(['z.md']);
    expect(run.store.getState().fileContents[x.id]).toBeUndefined();
    expect(run.editor.getState().primaryFileId).toBeNull();
    expect(run.editor.getState().fileStatus[x.id]).toBeUndefined();
    noToasts(run);
  });

  it('moves a note into a folder, and refuses a move onto the folder it is in', async () => {
    const run = await openNotes({ 'a.md': 'a', 'sub/b.md': 'b' });
    const a = byName(run.store, run.rootId, 'a.md');
    const sub = byName(run.store, run.rootId, 'sub');
    const move = vi.spyOn(run.NativeFileService.prototype, 'moveFile');

    expect(await run.store.getState().moveFile(a.id, sub.id)).toBe(true);
    expect(await readdir(run.notes)).toEqual(['sub']);
    expect((await readdir(join(run.notes, 'sub'))).sort()).toEqual(['a.md', 'b.md']);
    expect(namesIn(run.store, run.rootId)).toEqual(['sub']);
    expect(namesIn(run.store, sub.id)).toEqual(['a.md', 'b.md']);
    expect(byName(run.store, sub.id, 'a.md').id).toBe(a.id);
    expect(run.store.getState().expandedFolders.has(sub.id)).toBe(true);
    expect(move).toHaveBeenCalledOnce();

    const before = run.store.getState();
    expect(await run.store.getState().moveFile(a.id, sub.id)).toBe(false);
    expect(move).toHaveBeenCalledOnce();
    expect(run.store.getState()).toBe(before);
    expect((await readdir(join(run.notes, 'sub'))).sort()).toEqual(['a.md', 'b.md']);
  });

  it('creates a folder under a free name', async () => {
    const run = await openNotes({ Sub: null });
    const node = await run.store.getState().createFolder(run.rootId, 'sub');
    expect(node).toMatchObject({ name: 'sub (1)', type: 'folder' });
    expect(statSync(join(run.notes, 'sub (1)')).isDirectory()).toBe(true);
    expect(namesIn(run.store, run.rootId)).toEqual(['Sub', 'sub (1)']);
    expect(byName(run.store, run.rootId, 'sub (1)').id).toBe(node!.id);
  });
});

// --- bringing entries in ------------------------------------------------------------------------

describe('entries brought in never replace what is there', () => {
  it('imports notes under free names, also next to a note that appeared after the listing', async () => {
    const run = await openNotes({ 'a.md': 'original a' });
    // Written by another program: the tree has not seen it yet.
    await writeFile(join(run.notes, 'late.md'), 'original late');
    await run.store.getState().importExternalFiles(run.rootId, [
      { name: 'a.md', text: 'imported a' },
      { name: 'A.md', text: 'imported A' },
      { name: 'late.md', text: 'imported late' },
      { name: 'photo.png', text: 'not a note' },
    ]);

    const onDisk = Object.fromEntries(
      await Promise.all((await readdir(run.notes)).map(async (n) => [n, await readFile(join(run.notes, n), 'utf8')])),
    );
    expect(onDisk).toEqual({
      'a.md': 'original a',
      'a (1).md': 'imported a',
      'A (2).md': 'imported A',
      'late.md': 'original late',
      'late (1).md': 'imported late',
    });
    expect(namesIn(run.store, run.rootId).sort()).toEqual(Object.keys(onDisk).sort());
    noToasts(run);
  });

  // Below f, three folders whose names clash without regard to case once one of them has
  // been given a free name (what a case-insensitive disk would make of them).
  const twoRoots = {
    'left/note.md': 'from left',
    'left/f/n.md': 'n from left',
    'left/f/g/1.md': 'in g',
    'left/f/G/2.md': 'in G',
    'left/f/g (1)/3.md': 'in g (1)',
    'right/note.md': 'right keeps this',
    'right/f/n.md': 'right keeps n',
  };

  it.each([
    ['a note, copied', 'note.md', 'copy', { 'note.md': 'right keeps this', 'note (1).md': 'from left' }],
    ['a note, moved', 'note.md', 'move', { 'note.md': 'right keeps this', 'note (1).md': 'from left' }],
    [
      'a folder, copied',
      'f',
      'copy',
      {
        'f/n.md': 'right keeps n',
        'f (1)/n.md': 'n from left',
        'f (1)/g/1.md': 'in g',
        'f (1)/G (1)/2.md': 'in G',
        'f (1)/g (1) (1)/3.md': 'in g (1)',
      },
    ],
  ] as const)('transfers %s between two roots under a free name', async (_label, entry, mode, expected) => {
    const run = await openRoots(twoRoots, ['left', 'right']);
    const [left, right] = run.ids;
    const node = byName(run.store, left, entry);
    await run.store.getState().crossDirectoryTransfer(node.id, left, right, right, mode);

    for (const [path, text] of Object.entries(expected)) expect(readFileSync(join(run.dir, 'right', path), 'utf8')).toBe(text);
    const rightNames = namesIn(run.store, right);
    for (const path of Object.keys(expected)) expect(rightNames).toContain(path.split('/')[0]);
    expect(existsSync(join(run.dir, 'left', entry))).toBe(mode === 'copy');
    expect(namesIn(run.store, left).includes(entry)).toBe(mode === 'copy');
    expect(run.store.getState().transferring).toBeNull();
  });
});

// --- clashes, whole transfers, open notes in a renamed folder --------------------------------------

/** Every entry below `dir` by relative path: a file's bytes in hex, null for a folder. */
async function diskTree(dir: string): Promise<Record<string, string | null>> {
  const found: Record<string, string | null> = {};
  for (const entry of await readdir(dir, { withFileTypes: true, recursive: true })) {
    const path = join(entry.parentPath, entry.name);
    const relative = path.slice(dir.length + 1);
    found[relative] = entry.isDirectory() ? null : (await readFile(path)).toString('hex');
  }
  return found;
}

const PNG = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0xff, 0xfe, 0x80, 0x0d, 0x0a]);

describe('a clash on the disk replaces nothing', () => {
  const exists = (name: string) => formatMessage(messages.ERR_ENTRY_EXISTS, { name });
  type Clash = (run: Awaited<ReturnType<typeof openNotes>>, id: (path: string) => string) => Promise<unknown>;
  const files = { 'a.md': 'text of a', 'b.md': 'text of b', 'sub/a.md': 'inner a', 'sub/box/keep.md': 'inner box', 'box/other.md': 'outer box' };

  it.each<[string, Clash, string | null]>([
    ['renaming a note onto another', (run, id) => run.store.getState().renameFile(id('a.md'), 'b.md'), formatMessage(messages.RENAME_FAILED, { name: 'a.md', message: exists('b.md') })],
    ['moving a note onto a folder holding its name', (run, id) => run.store.getState().moveFile(id('a.md'), id('sub')), null],
    ['moving a folder into a folder holding one of its name', (run, id) => run.store.getState().moveFile(id('box'), id('sub')), null],
    ['a "move" transfer inside one root', (run, id) => run.store.getState().crossDirectoryTransfer(id('a.md'), run.rootId, id('sub'), run.rootId, 'move'), null],
  ])('%s is refused and every file keeps its bytes', async (_label, clash, toastText) => {
    const run = await openNotes(files);
    await run.store.getState().expandFolder(byName(run.store, run.rootId, 'sub').id);
    const id = (path: string) => byName(run.store, run.rootId, path).id;
    const before = await diskTree(run.notes);
    vi.spyOn(console, 'error').mockImplementation(() => {});

    if (toastText === null) {
      await expect(clash(run, id)).rejects.toMatchObject({ name: 'EntryExistsError' });
      noToasts(run);
    } else {
      expect(await clash(run, id)).toBeNull();
      expect(run.toasts.error).toHaveBeenCalledExactlyOnceWith(toastText);
    }
    expect(await diskTree(run.notes)).toEqual(before);
    expect(run.store.getState().transferring).toBeNull();
  });

  it.each([
    ['.gitignore', '.gitignore (1)'],
    ['data.json', 'data (1).json'],
  ])('creating %s next to an unlisted one of that name makes %s', async (asked, given) => {
    const run = await openNotes({ '.gitignore': 'node_modules\n', 'data.json': '{"a":1}' });
    const before = await diskTree(run.notes);
    expect(await run.store.getState().createFile(run.rootId, asked)).toMatchObject({ name: given });
    expect(await diskTree(run.notes)).toEqual({ ...before, [given]: '' });
    noToasts(run);
  });
});

describe('a folder carried into another root', () => {
  const proj = {
    'proj/readme.md': '# Project',
    'proj/.env': 'TOKEN=1',
    'proj/.git/HEAD': 'ref: refs/heads/main\n',
    'proj/notes/deep.md': 'deep',
    'proj/notes/empty': null,
  };

  async function twoRootsWithProject() {
    const run = await openRoots({ ...proj, 'left/keep.md': 'k', 'right/proj/mine.md': 'right keeps this' }, ['left', 'right']);
    // The tree of a real project: a picture next to the notes, bytes that are not text.
    for (const path of Object.keys(proj)) {
      const target = join(run.dir, 'left', path);
      await mkdir(join(target, '..'), { recursive: true });
      if (proj[path as keyof typeof proj] === null) await mkdir(target, { recursive: true });
      else await writeFile(target, proj[path as keyof typeof proj]!);
    }
    await writeFile(join(run.dir, 'left/proj/logo.png'), PNG);
    await run.store.getState().refreshDirectory(run.ids[0]);
    const source = await diskTree(join(run.dir, 'left/proj'));
    return { ...run, source, projId: byName(run.store, run.ids[0], 'proj').id };
  }

  it.each(['move', 'copy'] as const)('arrives whole beside a folder of its name (%s)', async (mode) => {
    const run = await twoRootsWithProject();
    const [left, right] = run.ids;
    expect(Object.keys(run.source)).toEqual(expect.arrayContaining(['logo.png', '.env', '.git/HEAD', 'notes/empty']));

    await run.store.getState().crossDirectoryTransfer(run.projId, left, right, right, mode);
    expect(await diskTree(join(run.dir, 'right/proj (1)'))).toEqual(run.source);
    expect(readFileSync(join(run.dir, 'right/proj/mine.md'), 'utf8')).toBe('right keeps this');
    expect(existsSync(join(run.dir, 'left/proj'))).toBe(mode === 'copy');
    noToasts(run);
  });

  it('a copy that fails part way is removed again and the source stays whole', async () => {
    const run = await twoRootsWithProject();
    const [left, right] = run.ids;
    const write = run.NativeFileService.prototype.createFileWithBytes;
    let writes = 0;
    vi.spyOn(run.NativeFileService.prototype, 'createFileWithBytes').mockImplementation(async function (
      this: InstanceType<Run['NativeFileService']>,
      folderId,
      name,
      bytes,
    ) {
      if (++writes === 3) throw new Error('No space left on device (os error 28)');
      return write.call(this, folderId, name, bytes);
    });

    await expect(run.store.getState().crossDirectoryTransfer(run.projId, left, right, right, 'move')).rejects.toThrow('os error 28');
    expect(writes).toBe(3);
    expect(await diskTree(join(run.dir, 'right'))).toEqual({ proj: null, 'proj/mine.md': Buffer.from('right keeps this').toString('hex') });
    expect(await diskTree(join(run.dir, 'left/proj'))).toEqual(run.source);
  });
  it('a link leading back into the folder fails the move, and leaves both roots as they were', async () => {
    const run = await twoRootsWithProject();
    const [left, right] = run.ids;
    await symlink('..', join(run.dir, 'left/proj/notes/back'));
    const source = await readdir(join(run.dir, 'left/proj'), { recursive: true });

    await expect(run.store.getState().crossDirectoryTransfer(run.projId, left, right, right, 'move')).rejects.toThrow();
    expect(await readdir(join(run.dir, 'right'), { recursive: true })).toEqual(['proj', 'proj/mine.md']);
    expect(await readdir(join(run.dir, 'left/proj'), { recursive: true })).toEqual(source);
  });
});

describe('a note open in a folder that is renamed or moved', () => {
  it.each([
    ['renamed', (run: Run, work: string) => run.store.getState().renameFile(work, 'job'), 'job/plan.md'],
    ['moved', (run: Run, work: string, archive: string) => run.store.getState().moveFile(work, archive), 'archive/work/plan.md'],
  ])('keeps its editor, and typing after it is %s is saved into the new place', async (_label, act, newPath) => {
    const run = await openNotes({ 'work/plan.md': 'first draft', archive: null });
    const work = byName(run.store, run.rootId, 'work').id;
    await run.store.getState().expandFolder(work);
    const plan = byName(run.store, work, 'plan.md');
    expect(await run.store.getState().openFile(plan.id)).toBe('first draft');
    run.editor.getState().openFile(plan.id, 'plan.md');

    await act(run, work, byName(run.store, run.rootId, 'archive').id);
    const open = run.editor.getState().primaryFileId!;
    expect(await run.store.getState().openFile(open)).toBe('first draft');
    await run.store.getState().saveFile(open, 'typed after');
    expect(await diskTree(run.notes)).toMatchObject({ [newPath]: Buffer.from('typed after').toString('hex') });
    expect(existsSync(join(run.notes, 'work'))).toBe(false);
    noToasts(run);
  });
});

// --- save conflicts ---------------------------------------------------------------------------------

describe('a note changed on disk after it was opened', () => {
  async function conflicted() {
    const run = await openNotes({ 'plan.md': 'as opened' });
    const plan = byName(run.store, run.rootId, 'plan.md');
    const path = join(run.notes, 'plan.md');
    expect(await run.store.getState().openFile(plan.id)).toBe('as opened');
    expect(run.store.getState().fileRevisions[plan.id]).toMatch(/^mtime:\d+$/);
    run.editor.getState().openFile(plan.id, 'plan.md');

    writeFileSync(path, 'changed elsewhere');
    touchOtherMillisecond(path);
    const save = run.store.getState().saveFile(plan.id, 'mine');
    await expect(save).rejects.toMatchObject({ name: 'SaveConflictError' });
    expect(readFileSync(path, 'utf8')).toBe('changed elsewhere');
    expect(run.store.getState().saveConflicts[plan.id]).toMatchObject({ fileName: 'plan.md', payload: 'mine' });
    // Further saves only update the held version.
    await expect(run.store.getState().saveFile(plan.id, 'mine, later')).rejects.toMatchObject({ name: 'SaveConflictError' });
    expect(readFileSync(path, 'utf8')).toBe('changed elsewhere');
    return { ...run, plan, path };
  }

  it('"mine" writes the held version over the other one', async () => {
    const run = await conflicted();
    run.editor.getState().setSaveStatus(run.plan.id, 'conflict');
    await run.store.getState().resolveSaveConflict(run.plan.id, 'mine');

    expect(readFileSync(run.path, 'utf8')).toBe('mine, later');
    expect(run.store.getState().saveConflicts[run.plan.id]).toBeUndefined();
    expect(run.editor.getState().fileStatus[run.plan.id]?.saveStatus).toBe('saved');
    expect(run.store.getState().fileRevisions[run.plan.id]).toBe(`mtime:${Math.floor(statSync(run.path).mtimeMs)}`);
    await run.store.getState().saveFile(run.plan.id, 'after settling');
    expect(readFileSync(run.path, 'utf8')).toBe('after settling');
  });

  it('"theirs" keeps the disk and reloads it', async () => {
    const run = await conflicted();
    await run.store.getState().resolveSaveConflict(run.plan.id, 'theirs');

    expect(readFileSync(run.path, 'utf8')).toBe('changed elsewhere');
    expect(run.store.getState().fileReloads[run.plan.id]).toBe(1);
    expect(run.store.getState().fileContents[run.plan.id]).toBeUndefined();
    expect(await run.store.getState().openFile(run.plan.id)).toBe('changed elsewhere');
    expect(run.store.getState().saveConflicts[run.plan.id]).toBeUndefined();
    await run.store.getState().saveFile(run.plan.id, 'after settling');
    expect(readFileSync(run.path, 'utf8')).toBe('after settling');
  });

  it('"both" puts the held version into a conflicted copy named by the local time and reloads the note', async () => {
    const run = await conflicted();
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2024, 2, 5, 9, 7, 42));
    await run.store.getState().resolveSaveConflict(run.plan.id, 'both');

    const copyName = 'plan (conflicted copy 2024-03-05 0907).md';
    expect((await readdir(run.notes)).sort()).toEqual([copyName, 'plan.md']);
    expect(readFileSync(join(run.notes, copyName), 'utf8')).toBe('mine, later');
    expect(readFileSync(run.path, 'utf8')).toBe('changed elsewhere');
    expect(namesIn(run.store, run.rootId)).toContain(copyName);
    expect(run.store.getState().fileReloads[run.plan.id]).toBe(1);
    expect(await run.store.getState().openFile(run.plan.id)).toBe('changed elsewhere');
    expect(run.store.getState().saveConflicts[run.plan.id]).toBeUndefined();
  });
});

// --- ordering -----------------------------------------------------------------------------------------

/** Logs when the native service's saves start and end, naming each text by `label`. */
function logWrites(run: Run, label: (text: string) => string): string[] {
  const log: string[] = [];
  const proto = run.NativeFileService.prototype;
  const write = proto.writeFileTracked;
  vi.spyOn(proto, 'writeFileTracked').mockImplementation(async function (
    this: InstanceType<Run['NativeFileService']>,
    id,
    text,
    options,
  ) {
    log.push(`start ${label(text)}`);
    try {
      return await write.call(this, id, text, options);
    } finally {
      log.push(`end ${label(text)}`);
    }
  });
  return log;
}

describe('one save of a note at a time', () => {
  it('starts the second write of a note only after the first has finished', async () => {
    const run = await openNotes({ 'big.md': '' });
    const big = byName(run.store, run.rootId, 'big.md');
    await run.store.getState().openFile(big.id);
    const first = 'first line\n'.repeat(400_000);
    const second = 'second line\n'.repeat(400_000);
    const log = logWrites(run, (text) => (text === first ? 'first' : text === second ? 'second' : 'other'));

    await Promise.all([run.store.getState().saveFile(big.id, first), run.store.getState().saveFile(big.id, second)]);
    expect(log).toEqual(['start first', 'end first', 'start second', 'end second']);
    expect(readFileSync(join(run.notes, 'big.md'), 'utf8')).toBe(second);
    expect(run.store.getState().fileContents[big.id]).toBe(second);
  });
});

describe('tree actions wait for pending saves', () => {
  it('renames only after a pending save of the note has been written', async () => {
    const run = await openNotes({ 'a.md': 'before' });
    const a = byName(run.store, run.rootId, 'a.md');
    const path = join(run.notes, 'a.md');
    const { opened, open } = gate();
    const log: string[] = [];
    run.registerPendingSave({
      fileId: a.id,
      flush: async () => {
        log.push('flush asked');
        await opened;
        writeFileSync(path, 'pending text');
        log.push('flushed');
      },
    });
    const rename = vi.spyOn(run.NativeFileService.prototype, 'renameFile');

    const renaming = run.store.getState().renameFile(a.id, 'b.md');
    await realPause(100);
    expect(log).toEqual(['flush asked']);
    expect(rename).not.toHaveBeenCalled();
    expect(await readdir(run.notes)).toEqual(['a.md']);

    open();
    expect(await renaming).toMatchObject({ name: 'b.md' });
    expect(log).toEqual(['flush asked', 'flushed']);
    expect(await readFile(join(run.notes, 'b.md'), 'utf8')).toBe('pending text');
  });

  type Act = (store: Store, id: string) => Promise<unknown>;
  it.each<[string, Act, (name: string) => string]>([
    [
      'renameFile',
      (store, id) => store.getState().renameFile(id, 'renamed'),
      (name) => formatMessage(messages.RENAME_FAILED, { name, message: messages.SAVE_STILL_RUNNING }),
    ],
    ['deleteFile', (store, id) => store.getState().deleteFile(id), () => messages.SAVE_STILL_RUNNING],
  ])('%s gives up on a save that never ends after 10 s', async (_label, act, expectedToast) => {
    const run = await openNotes({ 'sub/a.md': 'a' });
    const sub = byName(run.store, run.rootId, 'sub');
    await run.store.getState().expandFolder(sub.id);
    const a = byName(run.store, sub.id, 'a.md');
    run.registerPendingSave({ fileId: a.id, flush: () => new Promise(() => {}) });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });

    const acting = act(run.store, sub.id);
    const progress = settledState(acting);
    await nextTurnOfTheLoop();
    await vi.advanceTimersByTimeAsync(9_999);
    expect(progress.settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await acting;
    expect(run.toasts.error).toHaveBeenCalledExactlyOnceWith(expectedToast('sub'));
    expect(await readFile(join(run.notes, 'sub', 'a.md'), 'utf8')).toBe('a');
    expect(namesIn(run.store, run.rootId)).toEqual(['sub']);
  });

  it('will not rename a folder holding a note whose save failed, but deletes it', async () => {
    const run = await openNotes({ 'sub/a.md': 'a', 'sub/b.md': 'b' });
    const sub = byName(run.store, run.rootId, 'sub');
    await run.store.getState().expandFolder(sub.id);
    run.editor.getState().setSaveStatus(byName(run.store, sub.id, 'b.md').id, 'error');
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});

    expect(await run.store.getState().renameFile(sub.id, 'other')).toBeNull();
    expect(logged).toHaveBeenCalledWith('[fileSystemStore] rename failed:', expect.any(Error));
    expect(run.toasts.error).toHaveBeenCalledExactlyOnceWith(
      formatMessage(messages.RENAME_FAILED, {
        name: 'sub',
        message: formatMessage(messages.SAVE_FAILED_FIRST, { name: 'b.md' }),
      }),
    );
    expect(await readdir(run.notes)).toEqual(['sub']);

    await run.store.getState().deleteFile(sub.id);
    expect(await readdir(run.notes)).toEqual([]);
    expect(namesIn(run.store, run.rootId)).toEqual([]);
    expect(run.toasts.error).toHaveBeenCalledOnce();
  });
});

describe('tree turns', () => {
  /** Holds the next service rename of a note until the gate opens, logging its start and end. */
  function holdNextRename(run: Run, log: string[]) {
    const { opened, open } = gate();
    const proto = run.NativeFileService.prototype;
    const rename = proto.renameFile;
    vi.spyOn(proto, 'renameFile').mockImplementationOnce(async function (this: InstanceType<Run['NativeFileService']>, id, name) {
      log.push('rename starts');
      await opened;
      const node = await rename.call(this, id, name);
      log.push('rename ends');
      return node;
    });
    const create = proto.createFile;
    vi.spyOn(proto, 'createFile').mockImplementation(async function (this: InstanceType<Run['NativeFileService']>, folder, name) {
      log.push(`create ${name}`);
      return create.call(this, folder, name);
    });
    return open;
  }

  it('runs two actions on one root one after the other', async () => {
    const run = await openNotes({ 'a.md': 'a' });
    const log: string[] = [];
    const release = holdNextRename(run, log);

    const renaming = run.store.getState().renameFile(byName(run.store, run.rootId, 'a.md').id, 'b.md');
    const creating = run.store.getState().createFile(run.rootId, 'c.md');
    await realPause(150);
    expect(log).toEqual(['rename starts']);
    release();
    await Promise.all([renaming, creating]);
    expect(log).toEqual(['rename starts', 'rename ends', 'create c.md']);
    expect((await readdir(run.notes)).sort()).toEqual(['b.md', 'c.md']);
  });

  it('lets other roots go on meanwhile', async () => {
    const run = await openRoots({ 'left/a.md': 'a', right: null }, ['left', 'right']);
    const [left, right] = run.ids;
    const log: string[] = [];
    const release = holdNextRename(run, log);

    const renaming = run.store.getState().renameFile(byName(run.store, left, 'a.md').id, 'b.md');
    while (!log.includes('rename starts')) await nextTurnOfTheLoop();
    expect(await run.store.getState().createFile(right, 'c.md')).toMatchObject({ name: 'c.md' });
    expect(log).toEqual(['rename starts', 'create c.md']);
    release();
    await renaming;
    expect(log).toEqual(['rename starts', 'create c.md', 'rename ends']);
  });

  it('fails an action whose turn has not come within 60 s, and never runs it later', async () => {
    const run = await openNotes({ 'a.md': 'a' });
    const log: string[] = [];
    const release = holdNextRename(run, log);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });

    const renaming = run.store.getState().renameFile(byName(run.store, run.rootId, 'a.md').id, 'b.md');
    while (!log.includes('rename starts')) await nextTurnOfTheLoop();
    const creating = run.store.getState().createFile(run.rootId, 'late.md');
    const progress = settledState(creating);
    await nextTurnOfTheLoop();
    await vi.advanceTimersByTimeAsync(59_999);
    expect(progress.settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await creating).toBeNull();
    expect(run.toasts.error).toHaveBeenCalledExactlyOnceWith(messages.TREE_TURN_TIMEOUT);

    release();
    await renaming;
    // Whatever comes after the dropped work in this root still runs; the dropped work does not.
    expect(await run.store.getState().createFolder(run.rootId, 'after')).toMatchObject({ name: 'after' });
    expect((await readdir(run.notes)).sort()).toEqual(['after', 'b.md']);
    expect(log).toEqual(['rename starts', 'rename ends']);
  });

  it('holds the turn of every root an action touches until it ends', async () => {
    const run = await openRoots({ 'left/a.md': 'a', 'right/b.md': 'b' }, ['left', 'right']);
    const [left, right] = run.ids;
    const a = byName(run.store, left, 'a.md').id;
    const b = byName(run.store, right, 'b.md').id;
    const order: string[] = [];
    const { opened, open } = gate();
    const both = run.inTreeTurn([b, a], async () => {
      order.push('both');
      await opened;
      order.push('both done');
    });
    while (!order.includes('both')) await nextTurnOfTheLoop();
    const onlyLeft = run.inTreeTurn([a], async () => void order.push('left'));
    const onlyRight = run.inTreeTurn([b], async () => void order.push('right'));
    const neither = run.inTreeTurn(['not-in-any-tree'], async () => void order.push('unknown root'));
    await realPause(50);
    expect(order).toEqual(['both', 'unknown root']);
    open();
    await Promise.all([both, onlyLeft, onlyRight, neither]);
    expect(order.slice(0, 3)).toEqual(['both', 'unknown root', 'both done']);
    expect(order.slice(3).sort()).toEqual(['left', 'right']);
  });
});
