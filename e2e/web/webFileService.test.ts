// The browser-local file service in Debian's Chromium, on the origin-private file system.
// Only the directory picker is replaced: it hands out an OPFS folder, which is a real
// directory handle with real permissions, storage and IndexedDB persistence.
import type { JSHandle, Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startModuleServer, type ModuleServer } from '../support/browserModule';
import { launchChromium, type Browser } from '../support/chromium';
import type { Fixture, FixtureWindow, PickerWindow, TreeSpec } from './fixtures/services';

/** Not UTF-8 (0x89 cannot start a character), so the tree reads it back as bytes. */
const PNG_LIKE = [137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 255, 254, 0, 128];

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

let server: ModuleServer;
let browser: Browser;
let page: Page;
let fx: JSHandle<Fixture>;

/** Runs in every page before its scripts: the picker hands out an OPFS folder instead of asking. */
function replacePicker() {
  const picker = window as unknown as PickerWindow & {
    showDirectoryPicker: (options: unknown) => Promise<FileSystemDirectoryHandle>;
  };
  picker.pickerCalls = [];
  picker.pickFolder = 'picked';
  picker.showDirectoryPicker = async (options) => {
    picker.pickerCalls.push(options);
    return (await navigator.storage.getDirectory()).getDirectoryHandle(picker.pickFolder, { create: true });
  };
}

async function load() {
  await page.goto(`${server.origin}/e2e/web/fixtures/services.html`);
  fx = (await page.waitForFunction(() => (window as unknown as FixtureWindow).mirelFixture)) as JSHandle<Fixture>;
}

beforeAll(async () => {
  [server, browser] = await Promise.all([startModuleServer(), launchChromium()]);
  await browser.context.addInitScript(replacePicker);
  page = browser.context.pages()[0] ?? (await browser.context.newPage());
  await load();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

beforeEach(async () => {
  await fx.evaluate((f) => f.reset());
});

const names = (nodes: { name: string }[]) => nodes.map((node) => node.name);

function renamed(tree: TreeSpec, from: string, to: string): TreeSpec {
  return Object.fromEntries(Object.entries(tree).map(([name, value]) => [name === from ? to : name, value]));
}

describe('opening a folder', () => {
  it('asks the picker for read-write access, stores the handle and lists the folder', async () => {
    const { root, listed, calls, stored } = await fx.evaluate(async (f) => {
      const root = await f.open({ 'n.md': 'x', Sub: {} });
      return {
        root,
        listed: await f.service.listDirectory(root.id),
        calls: (window as unknown as PickerWindow).pickerCalls,
        stored: await f.storedValues(),
      };
    });
    expect(root).toMatchObject({ name: 'picked', source: 'local' });
    expect(root.id).toMatch(UUID);
    expect(root.children).toEqual(listed);
    expect(names(listed)).toEqual(['Sub', 'n.md']);
    expect(calls).toEqual([{ mode: 'readwrite' }]);
    expect(stored).toEqual({ [`mirel:dir:${root.id}`]: { kind: 'directory', name: 'picked' } });
  });

  it('lets the AbortError of a closed picker through and stores nothing', async () => {
    const { outcome, stored } = await fx.evaluate(async (f) => {
      const picker = window as unknown as { showDirectoryPicker: () => Promise<never> };
      const replaced = picker.showDirectoryPicker;
      picker.showDirectoryPicker = () => Promise.reject(new DOMException('The user aborted a request.', 'AbortError'));
      try {
        return { outcome: await f.capture(() => f.service.addDirectory()), stored: await f.storedValues() };
      } finally {
        picker.showDirectoryPicker = replaced;
      }
    });
    expect(outcome).toMatchObject({ ok: false, name: 'AbortError' });
    expect(stored).toEqual({});
  });
});

describe('listing', () => {
  it.each<[string, TreeSpec, string[]]>([
    ['folders first, then files', { 'b.md': '', A: {}, 'a.md': '', z: {} }, ['A', 'z', 'a.md', 'b.md']],
    [
      'only supported files, in any case; no dot names; every folder',
      {
        'Notes.MD': '',
        'a.Canvas': '{}',
        'page.html': '',
        'todo.txt': '',
        README: '',
        'photo.png': [137, 80, 78, 71],
        '.hidden.md': '',
        '.git': { config: '' },
        images: { 'photo.png': [1] },
      },
      ['images', 'a.Canvas', 'Notes.MD', 'page.html', 'todo.txt'],
    ],
    [
      "in the locale's order, not by code points",
      { 'c.md': '', 'B.md': '', 'a.md': '', Beta: {}, alpha: {} },
      ['alpha', 'Beta', 'a.md', 'B.md', 'c.md'],
    ],
  ])('%s', async (_label, spec, expected) => {
    const { root, listed } = await fx.evaluate(async (f, spec) => {
      const root = await f.open(spec);
      return { root, listed: await f.service.listDirectory(root.id) };
    }, spec);
    expect(names(listed)).toEqual(expected);
    for (const node of listed) {
      const isFolder = typeof spec[node.name] === 'object' && !Array.isArray(spec[node.name]);
      expect(node).toEqual({ id: expect.stringMatching(UUID), name: node.name, type: isFolder ? 'folder' : 'file', parentId: root.id });
    }
    expect(new Set(listed.map((node) => node.id)).size).toBe(listed.length);
  });

  it('gives the same ids when a folder is listed again, at every level', async () => {
    const { first, second, nestedFirst, nestedSecond, rootAgain } = await fx.evaluate(async (f) => {
      const root = await f.open({ 'a.md': '', Sub: { 'b.md': '', Deeper: {} } });
      const first = await f.service.listDirectory(root.id);
      const sub = first.find((node) => node.name === 'Sub')!.id;
      const nestedFirst = await f.service.listDirectory(sub);
      const second = await f.service.listDirectory(root.id);
      const nestedSecond = await f.service.listDirectory(sub);
      return { first, second, nestedFirst, nestedSecond, rootAgain: root.children };
    });
    expect(second).toEqual(first);
    expect(rootAgain).toEqual(first);
    expect(nestedSecond).toEqual(nestedFirst);
    expect(names(nestedFirst)).toEqual(['Deeper', 'b.md']);
    expect(nestedFirst.every((node) => !first.some((top) => top.id === node.id))).toBe(true);
  });
});

describe('reading and writing', () => {
  it('round-trips multi-byte text and replaces the whole content', async () => {
    const text = 'Grüße, 世界 — 🎉\n- [ ] Aufgabe\n';
    const result = await fx.evaluate(async (f, text) => {
      await f.open({ 'note.md': 'a much longer original text that must not survive the write at all' });
      const id = await f.idAt('note.md');
      await f.service.writeFile(id, text);
      return { read: await f.service.readFile(id), onDisk: await f.tree('picked'), info: await f.service.getFileInfo(id) };
    }, text);
    expect(result.read).toBe(text);
    expect(result.onDisk).toEqual({ 'note.md': text });
    expect(result.info.size).toBe(new TextEncoder().encode(text).length);
  });

  it.each<[string, 'none' | 'edit' | 'delete', boolean, 'conflict' | 'written', TreeSpec]>([
    ['at the revision last seen: written', 'none', true, 'written', { 'n.md': 'mine' }],
    ['changed outside since: conflict, outside text kept', 'edit', true, 'conflict', { 'n.md': 'outside' }],
    ['deleted outside since: conflict with no current revision', 'delete', true, 'conflict', {}],
    ['changed outside, written without ifMatch: written', 'edit', false, 'written', { 'n.md': 'mine' }],
    ['deleted outside, written without ifMatch: written anew', 'delete', false, 'written', { 'n.md': 'mine' }],
  ])('tracked write %s', async (_label, change, withIfMatch, expected, tree) => {
    const result = await fx.evaluate(
      async (f, { change, withIfMatch }) => {
        await f.open({ 'n.md': 'first' });
        const id = await f.idAt('n.md');
        const seen = await f.service.getRevision(id);
        if (change === 'edit') await f.writeOutside('picked/n.md', 'outside');
        if (change === 'delete') await f.removeOutside('picked/n.md');
        const outcome = await f.capture(() =>
          f.service.writeFileTracked(id, 'mine', withIfMatch ? { ifMatch: seen } : undefined),
        );
        const onDisk = await f.tree('picked');
        const mtime = 'n.md' in onDisk ? await f.lastModified('picked/n.md') : null;
        return { id, seen, outcome, onDisk, mtime, revisionNow: mtime === null ? null : await f.service.getRevision(id) };
      },
      { change, withIfMatch },
    );
    expect(result.seen).toMatch(/^mtime:\d+$/);
    expect(result.onDisk).toEqual(tree);
    const current = result.mtime === null ? null : `mtime:${result.mtime}`;
    expect(result.revisionNow).toBe(current);
    if (expected === 'written') {
      expect(result.outcome).toEqual({ ok: true, value: { revision: current } });
    } else {
      expect(result.outcome).toEqual({
        ok: false,
        name: 'WriteConflictError',
        message: `"${result.id}" changed since this edit was made`,
        fields: { fileId: result.id, expectedRevision: result.seen, actualRevision: current },
      });
      expect(current).not.toBe(result.seen);
    }
  });
});

describe('creating', () => {
  const held: TreeSpec = { '.gitignore': 'node_modules\n', 'data.json': '{"a":1}', 'keep.md': 'precious', Sub: { 'inner.md': 'inner' } };
  it.each<[string, 'createFile' | 'createFolder', string, boolean]>([
    ['a file over a hidden file', 'createFile', '.gitignore', false],
    ['a file over a file that is not a note', 'createFile', 'data.json', false],
    ['a file over a note', 'createFile', 'keep.md', false],
    ['a file over a folder', 'createFile', 'Sub', false],
    ['a folder over a folder', 'createFolder', 'Sub', false],
    ['a folder over a file', 'createFolder', 'data.json', false],
    ['a file over a note named in another case, on a disk that ignores case', 'createFile', 'KEEP.md', true],
  ])('%s is refused and the entry there is left untouched', async (_label, operation, name, ignoreCase) => {
    const result = await fx.evaluate(
      async (f, { held, operation, name, ignoreCase }) => {
        const root = await f.openWrapped(held, ignoreCase);
        const keep = await f.idAt('keep.md');
        return {
          outcome: await f.capture(() => f.service[operation](root.id, name)),
          expected: f.formatMessage(f.messages.ERR_ENTRY_EXISTS, { name }),
          onDisk: await f.tree('picked'),
          keepText: await f.service.readFile(keep),
        };
      },
      { held, operation, name, ignoreCase },
    );
    expect(result.outcome).toEqual({ ok: false, name: 'EntryExistsError', message: result.expected, fields: { entryName: name } });
    expect(result.onDisk).toEqual(held);
    expect(result.keepText).toBe('precious');
  });

  it('creates empty files and folders that the next listing shows under the same ids', async () => {
    const result = await fx.evaluate(async (f) => {
      const root = await f.open({});
      const folder = await f.service.createFolder(root.id, 'Projects');
      const inner = await f.service.createFile(folder.id, 'plan.md');
      const top = await f.service.createFile(root.id, 'new.md');
      return {
        root,
        folder,
        inner,
        top,
        listed: await f.service.listDirectory(root.id),
        listedInner: await f.service.listDirectory(folder.id),
        text: await f.service.readFile(inner.id),
        onDisk: await f.tree('picked'),
      };
    });
    expect(result.folder).toEqual({ id: expect.stringMatching(UUID), name: 'Projects', type: 'folder', parentId: result.root.id });
    expect(result.inner).toEqual({ id: expect.stringMatching(UUID), name: 'plan.md', type: 'file', parentId: result.folder.id });
    expect(result.listed).toEqual([result.folder, result.top]);
    expect(result.listedInner).toEqual([result.inner]);
    expect(result.text).toBe('');
    expect(result.onDisk).toEqual({ Projects: { 'plan.md': '' }, 'new.md': '' });
  });
});

describe('duplicating', () => {
  it.each<[string, TreeSpec, string]>([
    ['gets the copy name', { 'notes.md': 'body' }, 'notes (copy).md'],
    ['picks a free name when a file has the copy name in another case', { 'notes.md': 'body', 'Notes (Copy).md': 'older copy' }, 'notes (copy) (1).md'],
    ['picks a free name when a folder has the copy name', { 'notes.md': 'body', 'notes (copy).md': { 'x.md': 'x' } }, 'notes (copy) (1).md'],
    ['counts hidden names as taken', { 'notes.md': 'body', 'notes (copy).md': 'c', 'notes (copy) (1).md': 'c1' }, 'notes (copy) (2).md'],
  ])('%s', async (_label, spec, copyName) => {
    const result = await fx.evaluate(async (f, spec) => {
      const root = await f.open(spec);
      const copy = await f.service.duplicateFile(await f.idAt('notes.md'));
      return { root, copy, text: await f.service.readFile(copy.id), listed: await f.service.listDirectory(root.id), onDisk: await f.tree('picked') };
    }, spec);
    expect(result.copy).toEqual({ id: expect.stringMatching(UUID), name: copyName, type: 'file', parentId: result.root.id });
    expect(result.text).toBe('body');
    expect(result.listed).toContainEqual(result.copy);
    expect(result.onDisk).toEqual({ ...spec, [copyName]: 'body' });
  });
});

describe('renaming', () => {
  it.each<[string, TreeSpec, string, string]>([
    ['a file', { 'old.md': 'text', 'other.md': 'other' }, 'old.md', 'new.md'],
    [
      'a folder with everything in it, hidden and binary files included',
      { Old: { 'a.md': 'A', '.hidden': 'h', 'photo.png': PNG_LIKE, deep: { 'b.md': 'B', empty: {} } }, 'x.md': 'x' },
      'Old',
      'New',
    ],
    ['a file to another letter case', { 'note.md': 'text' }, 'note.md', 'Note.md'],
  ])('%s: the same id, the same content, the old entry gone', async (_label, spec, from, to) => {
    const result = await fx.evaluate(
      async (f, { spec, from, to }) => {
        const root = await f.open(spec);
        const id = await f.idAt(from);
        const listedBelow = root.children.find((node) => node.name === from)!.type === 'folder' ? await f.service.listDirectory(id) : [];
        const node = await f.service.renameFile(id, to);
        return {
          root,
          id,
          node,
          listed: await f.service.listDirectory(root.id),
          onDisk: await f.tree('picked'),
          info: await f.capture(() => f.service.getFileInfo(id)),
          listedBelow,
          belowAfter: await f.capture(() => f.service.listDirectory(id)),
        };
      },
      { spec, from, to },
    );
    const type = Array.isArray(spec[from]) || typeof spec[from] === 'string' ? 'file' : 'folder';
    expect(result.node).toEqual({ id: result.id, name: to, type, parentId: result.root.id });
    expect(result.listed).toContainEqual(result.node);
    expect(names(result.listed)).not.toContain(from);
    expect(result.onDisk).toEqual(renamed(spec, from, to));
    expect(result.info).toMatchObject({ ok: true, value: { name: to, type } });
    if (type === 'folder') expect(result.belowAfter).toEqual({ ok: true, value: result.listedBelow });
  });

  it('to the same name keeps the entry and its id', async () => {
    const result = await fx.evaluate(async (f) => {
      const root = await f.open({ 'same.md': 'kept' });
      const id = await f.idAt('same.md');
      return { root, id, node: await f.service.renameFile(id, 'same.md'), onDisk: await f.tree('picked') };
    });
    expect(result.node).toEqual({ id: result.id, name: 'same.md', type: 'file', parentId: result.root.id });
    expect(result.onDisk).toEqual({ 'same.md': 'kept' });
  });
});

// A disk that ignores case holds "note.md" and "Note.md" as one entry: the rename has to
// step the entry aside and back, and must never lose it on the way.
describe('renaming to another letter case on a disk that ignores case', () => {
  const spec: TreeSpec = { 'note.md': 'text', 'other.md': 'o', Box: { 'a.md': 'A', '.env': 'E', 'pic.png': PNG_LIKE } };
  // Failing steps, each with how many times it passes first: the copy set aside passes the
  // same steps once before the copy under the new name meets them.
  it.each<[string, string, string, [string, number][], TreeSpec]>([
    ['a note', 'note.md', 'Note.md', [], renamed(spec, 'note.md', 'Note.md')],
    ['a folder with everything in it', 'Box', 'BOX', [], renamed(spec, 'Box', 'BOX')],
    ['a note whose copy under the new name fails: back under the old name', 'note.md', 'Note.md', [['write:Note.md', 0]], spec],
    ['a note whose original cannot be removed: left as it was', 'note.md', 'Note.md', [['remove:note.md', 0]], spec],
    ['a folder whose copy fails half way: back under the old name', 'Box', 'BOX', [['write:pic.png', 1]], spec],
    ['a folder whose new name cannot be made: back under the old name', 'Box', 'BOX', [['create:BOX', 0]], spec],
  ])('%s', async (_label, from, to, failing, tree) => {
    const result = await fx.evaluate(
      async (f, { spec, from, to, failing }) => {
        await f.openWrapped(spec, true);
        const id = await f.idAt(from);
        const below = from === 'Box' ? await f.service.listDirectory(id) : [];
        for (const [step, passes] of failing) f.quirks.failing.set(step, passes);
        const outcome = await f.capture(() => f.service.renameFile(id, to));
        f.quirks.failing.clear();
        return {
          id,
          outcome,
          failed: f.quirks.failed,
          onDisk: await f.tree('picked'),
          info: await f.capture(() => f.service.getFileInfo(id)),
          below: await Promise.all(below.map(async (node) => [node.name, Array.from(await f.service.readBytes(node.id))] as const)),
        };
      },
      { spec, from, to, failing },
    );
    expect(result.onDisk).toEqual(tree);
    expect(result.failed).toEqual(failing.map(([step]) => step));
    if (failing.length === 0) expect(result.outcome).toMatchObject({ ok: true, value: { id: result.id, name: to } });
    else expect(result.outcome).toMatchObject({ ok: false, name: 'NotReadableError' });
    expect(result.info).toMatchObject({ ok: true, value: { name: failing.length === 0 ? to : from } });
    // Everything below a folder is still reached through the ids it was listed with.
    const box = spec.Box as TreeSpec;
    for (const [name, bytes] of result.below) {
      expect(bytes).toEqual(Array.isArray(box[name]) ? box[name] : Array.from(new TextEncoder().encode(box[name] as string)));
    }
  });

  it('keeps a note set aside under a name it reports when it cannot be put back either', async () => {
    const result = await fx.evaluate(async (f) => {
      await f.openWrapped({ 'note.md': 'text' }, true);
      const id = await f.idAt('note.md');
      f.quirks.failing.set('write:Note.md', 0).set('write:note.md', 0);
      return { outcome: await f.capture(() => f.service.renameFile(id, 'Note.md')), onDisk: await f.tree('picked') };
    });
    expect(result.onDisk).toEqual({ '.note.md.renaming': 'text' });
    expect(result.outcome).toMatchObject({ ok: false, message: expect.stringContaining('kept as ".note.md.renaming"') });
  });
});

describe('moving', () => {
  it.each<[string, TreeSpec, string, string, TreeSpec]>([
    ['a file into a folder', { 'n.md': 'text', Target: { 't.md': 't' } }, 'n.md', 'Target', { Target: { 't.md': 't', 'n.md': 'text' } }],
    [
      'a folder with everything in it into a sibling',
      { Src: { 'a.md': 'A', '.env': 'E', 'pic.png': PNG_LIKE, sub: { 'b.md': 'B', empty: {} } }, Dest: {} },
      'Src',
      'Dest',
      { Dest: { Src: { 'a.md': 'A', '.env': 'E', 'pic.png': PNG_LIKE, sub: { 'b.md': 'B', empty: {} } } } },
    ],
    ['a file up to the opened folder', { Deep: { 'n.md': 'x' } }, 'Deep/n.md', '', { Deep: {}, 'n.md': 'x' }],
  ])('%s: the same id, now in the target, the old entry gone', async (_label, spec, from, target, tree) => {
    const result = await fx.evaluate(
      async (f, { spec, from, target }) => {
        await f.open(spec);
        const id = await f.idAt(from);
        const targetId = await f.idAt(target);
        const node = await f.service.moveFile(id, targetId);
        return {
          id,
          targetId,
          node,
          listed: await f.service.listDirectory(targetId),
          onDisk: await f.tree('picked'),
          info: await f.capture(() => f.service.getFileInfo(id)),
        };
      },
      { spec, from, target },
    );
    const name = from.split('/').pop()!;
    expect(result.node).toMatchObject({ id: result.id, name, parentId: result.targetId });
    expect(result.listed).toContainEqual(result.node);
    expect(result.onDisk).toEqual(tree);
    expect(result.info).toMatchObject({ ok: true, value: { name } });
  });

  it('into the folder it already is in changes nothing', async () => {
    const result = await fx.evaluate(async (f) => {
      const root = await f.open({ 'n.md': 'text' });
      const id = await f.idAt('n.md');
      return { root, id, node: await f.service.moveFile(id, root.id), onDisk: await f.tree('picked') };
    });
    expect(result.node).toEqual({ id: result.id, name: 'n.md', type: 'file', parentId: result.root.id });
    expect(result.onDisk).toEqual({ 'n.md': 'text' });
  });

  it.each([
    ['itself', 'Box'],
    ['a folder inside it', 'Box/Inner'],
  ])('a folder into %s is refused and changes nothing', async (_label, target) => {
    const spec: TreeSpec = { Box: { 'a.md': 'A', Inner: { 'b.md': 'B' } } };
    const result = await fx.evaluate(
      async (f, { spec, target }) => {
        await f.open(spec);
        const id = await f.idAt('Box');
        const targetId = await f.idAt(target);
        return { id, outcome: await f.capture(() => f.service.moveFile(id, targetId)), onDisk: await f.tree('picked') };
      },
      { spec, target },
    );
    expect(result.outcome).toMatchObject({ ok: false, message: `Cannot move: ${result.id}` });
    expect(result.onDisk).toEqual(spec);
  });
});

describe('the entries inside a renamed or moved folder', () => {
  it('keep their ids: listings, reads and writes reach the new place', async () => {
    const result = await fx.evaluate(async (f) => {
      const root = await f.open({ Box: { 'n.md': 'n', deep: { 'd.md': 'd' } }, Dest: {} });
      const box = await f.idAt('Box');
      const note = await f.idAt('Box/n.md');
      const deep = await f.idAt('Box/deep');
      const deepNote = await f.idAt('Box/deep/d.md');
      const deepListed = await f.service.listDirectory(deep);
      await f.service.renameFile(box, 'Crate');
      await f.service.writeFile(deepNote, 'written after the rename');
      await f.service.moveFile(box, await f.idAt('Dest'));
      await f.service.writeFile(note, 'written after the move');
      return {
        box,
        deepListed,
        deepAgain: await f.service.listDirectory(deep),
        rootListed: await f.service.listDirectory(root.id),
        destListed: await f.service.listDirectory(await f.idAt('Dest')),
        deepText: await f.service.readFile(deepNote),
        onDisk: await f.tree('picked'),
      };
    });
    expect(result.onDisk).toEqual({ Dest: { Crate: { 'n.md': 'written after the move', deep: { 'd.md': 'written after the rename' } } } });
    expect(result.deepText).toBe('written after the rename');
    expect(result.deepAgain).toEqual(result.deepListed);
    expect(names(result.rootListed)).toEqual(['Dest']);
    expect(result.destListed).toEqual([{ id: result.box, name: 'Crate', type: 'folder', parentId: expect.any(String) }]);
  });
});

describe('renaming or moving onto a name another entry holds', () => {
  // [operation, entry, new name or target folder]; every case leaves the disk as it was.
  it.each<[string, TreeSpec, 'rename' | 'move', string, string, boolean]>([
    ['a note renamed onto another note', { 'a.md': 'A', 'b.md': 'B' }, 'rename', 'a.md', 'b.md', false],
    ['a note renamed onto a folder', { 'a.md': 'A', B: { 'x.md': 'x' } }, 'rename', 'a.md', 'B', false],
    ['a folder renamed onto a file', { F: { 'x.md': 'x' }, 'g.md': 'G' }, 'rename', 'F', 'g.md', false],
    ['a note renamed onto a hidden file', { 'a.md': 'A', '.b.md': 'hidden' }, 'rename', 'a.md', '.b.md', false],
    ['a note renamed onto a name in another case, on a disk that ignores case', { 'a.md': 'A', 'b.md': 'B' }, 'rename', 'a.md', 'B.md', true],
    ['a note moved into a folder holding its name', { 'n.md': 'mine', T: { 'n.md': 'theirs' } }, 'move', 'n.md', 'T', false],
    [
      'a folder moved into a folder holding one of its name',
      { Box: { 'a.md': 'A' }, T: { Box: { 'b.md': 'B', 'pic.png': PNG_LIKE } } },
      'move',
      'Box',
      'T',
      false,
    ],
  ])('%s: refused, nothing changed', async (_label, spec, operation, from, to, ignoreCase) => {
    const result = await fx.evaluate(
      async (f, { spec, operation, from, to, ignoreCase }) => {
        await f.openWrapped(spec, ignoreCase);
        const id = await f.idAt(from);
        const outcome = await f.capture(async () =>
          operation === 'rename' ? f.service.renameFile(id, to) : f.service.moveFile(id, await f.idAt(to)),
        );
        return {
          outcome,
          expected: f.formatMessage(f.messages.ERR_ENTRY_EXISTS, { name: operation === 'rename' ? to : from }),
          onDisk: await f.tree('picked'),
          info: await f.capture(() => f.service.getFileInfo(id)),
        };
      },
      { spec, operation, from, to, ignoreCase },
    );
    expect(result.outcome).toMatchObject({ ok: false, name: 'EntryExistsError', message: result.expected });
    expect(result.onDisk).toEqual(spec);
    expect(result.info).toMatchObject({ ok: true, value: { name: from } });
  });
});

describe('a folder copy that fails half way', () => {
  const spec: TreeSpec = { Src: { 'a.md': 'A', '.env': 'E', 'pic.png': PNG_LIKE, sub: { 'b.md': 'B' } }, Dest: {} };
  it.each<[string, 'rename' | 'move', string]>([
    ['reading a picture, renaming', 'rename', 'read:pic.png'],
    ['reading a picture, moving', 'move', 'read:pic.png'],
    ['writing a note in a subfolder, moving', 'move', 'write:b.md'],
    ['making a subfolder, renaming', 'rename', 'create:sub'],
  ])('%s: the partial copy goes, the source stays whole and reachable', async (_label, operation, step) => {
    const result = await fx.evaluate(
      async (f, { spec, operation, step }) => {
        await f.openWrapped(spec, false);
        const src = await f.idAt('Src');
        const b = await f.idAt('Src/sub/b.md');
        f.quirks.failing.set(step, 0);
        const outcome = await f.capture(async () =>
          operation === 'rename' ? f.service.renameFile(src, 'Renamed') : f.service.moveFile(src, await f.idAt('Dest')),
        );
        return { outcome, failed: f.quirks.failed, onDisk: await f.tree('picked'), b: await f.service.readFile(b) };
      },
      { spec, operation, step },
    );
    expect(result.failed).toEqual([step]);
    expect(result.outcome).toMatchObject({ ok: false, name: 'NotReadableError' });
    expect(result.onDisk).toEqual(spec);
    expect(result.b).toBe('B');
  });
});

describe('every entry and its bytes', () => {
  it('lists dot names and files of any kind, and reads and writes bytes as they are', async () => {
    const every = Array.from({ length: 256 }, (_, i) => 255 - i);
    const result = await fx.evaluate(
      async (f, { png, every }) => {
        const root = await f.open({ 'n.md': 'n', '.gitignore': 'g', 'pic.png': png, F: { 'x.md': 'x' } });
        const all = await f.service.listAllEntries(root.id);
        const pic = all.find((node) => node.name === 'pic.png')!.id;
        const read = Array.from(await f.service.readBytes(pic));
        await f.service.writeBytes(pic, new Uint8Array(every));
        // A view into a larger buffer writes only its own bytes.
        const note = all.find((node) => node.name === 'n.md')!.id;
        await f.service.writeBytes(note, new Uint8Array(new TextEncoder().encode('xxhéllo').buffer, 2));
        return { root, all, listed: await f.service.listDirectory(root.id), read, onDisk: await f.tree('picked') };
      },
      { png: PNG_LIKE, every },
    );
    expect(result.all.map((node) => [node.name, node.type]).sort()).toEqual([
      ['.gitignore', 'file'],
      ['F', 'folder'],
      ['n.md', 'file'],
      ['pic.png', 'file'],
    ]);
    for (const node of result.all) expect(node).toMatchObject({ id: expect.stringMatching(UUID), parentId: result.root.id });
    // The same ids as the listing of notes.
    for (const node of result.listed) expect(result.all).toContainEqual(node);
    expect(result.read).toEqual(PNG_LIKE);
    expect(result.onDisk).toEqual({ 'n.md': 'héllo', '.gitignore': 'g', 'pic.png': every, F: { 'x.md': 'x' } });
  });
});

describe('deleting', () => {
  it.each<[string, string, TreeSpec]>([
    ['a file', 'n.md', { F: { 'a.md': 'A', G: { 'b.md': 'B' } } }],
    ['a folder with everything in it', 'F', { 'n.md': 'n' }],
  ])('%s: gone from disk, its ids forgotten', async (_label, path, tree) => {
    const result = await fx.evaluate(async (f, path) => {
      await f.open({ 'n.md': 'n', F: { 'a.md': 'A', G: { 'b.md': 'B' } } });
      const known = await Promise.all(['n.md', 'F', 'F/a.md', 'F/G', 'F/G/b.md'].map(async (p) => [p, await f.idAt(p)] as const));
      const id = known.find(([p]) => p === path)![1];
      await f.service.deleteFile(id);
      const after: Record<string, boolean> = {};
      for (const [p, knownId] of known) after[p] = (await f.capture(() => f.service.getFileInfo(knownId))).ok;
      return { onDisk: await f.tree('picked'), after, again: await f.capture(() => f.service.deleteFile(id)), id };
    }, path);
    expect(result.onDisk).toEqual(tree);
    for (const [p, stillKnown] of Object.entries(result.after)) {
      expect(stillKnown, p).toBe(!(p === path || p.startsWith(`${path}/`)));
    }
    expect(result.again).toMatchObject({ ok: false, message: `Cannot delete: ${result.id}` });
  });
});

describe('file info', () => {
  it('gives name, type, size in bytes and modification time, and no path', async () => {
    const result = await fx.evaluate(async (f) => {
      await f.open({ 'é.md': 'héllo', Folder: {} });
      const file = await f.idAt('é.md');
      return {
        file: await f.service.getFileInfo(file),
        folder: await f.service.getFileInfo(await f.idAt('Folder')),
        revision: await f.service.getRevision(file),
        mtime: await f.lastModified('picked/é.md'),
      };
    });
    expect(result.file).toEqual({ name: 'é.md', type: 'file', size: 6, lastModified: result.mtime });
    expect(result.folder).toEqual({ name: 'Folder', type: 'folder' });
    expect(result.revision).toBe(`mtime:${result.mtime}`);
  });
});

describe('refusals', () => {
  it.each(['', '.', '..', 'a/b.md', 'nul\0.md'])('the name %j is refused before anything is touched', async (name) => {
    const spec: TreeSpec = { 'n.md': 'n', F: {} };
    const result = await fx.evaluate(
      async (f, { spec, name }) => {
        const root = await f.open(spec);
        const file = await f.idAt('n.md');
        const outcomes = [
          await f.capture(() => f.service.createFile(root.id, name)),
          await f.capture(() => f.service.createFolder(root.id, name)),
          await f.capture(() => f.service.renameFile(file, name)),
          // The name is checked before the folder is looked up.
          await f.capture(() => f.service.createFile('unknown', name)),
        ];
        return {
          outcomes,
          expected: f.formatMessage(f.messages.ERR_NAME_HAS_SEPARATOR, { name }),
          onDisk: await f.tree('picked'),
          stillKnown: (await f.capture(() => f.service.readFile(file))).ok,
        };
      },
      { spec, name },
    );
    expect(result.expected).toContain(`"${name}"`);
    for (const outcome of result.outcomes) expect(outcome).toMatchObject({ ok: false, message: result.expected });
    expect(result.onDisk).toEqual(spec);
    expect(result.stillKnown).toBe(true);
  });

  // "$root", "$file", "$folder" stand for ids of the opened folder; anything else is an unknown id.
  it.each<[string, string, string[], string]>([
    ['listing an unknown id', 'listDirectory', ['nope'], 'Directory not found: nope'],
    ['listing a file', 'listDirectory', ['$file'], 'Directory not found: $file'],
    ['reading an unknown id', 'readFile', ['nope'], 'File handle not found: nope'],
    ['reading a folder', 'readFile', ['$folder'], 'File handle not found: $folder'],
    ['writing an unknown id', 'writeFile', ['nope', 'x'], 'File handle not found: nope'],
    ['a tracked write to an unknown id', 'writeFileTracked', ['nope', 'x', '{ifMatch}'], 'File handle not found: nope'],
    ['the revision of a folder', 'getRevision', ['$folder'], 'File handle not found: $folder'],
    ['creating a file in an unknown id', 'createFile', ['nope', 'x.md'], 'Parent directory not found: nope'],
    ['creating a folder in a file', 'createFolder', ['$file', 'x'], 'Parent directory not found: $file'],
    ['duplicating an unknown id', 'duplicateFile', ['nope'], 'Cannot duplicate: nope'],
    ['duplicating a folder', 'duplicateFile', ['$folder'], 'Cannot duplicate: $folder'],
    ['deleting an unknown id', 'deleteFile', ['nope'], 'Cannot delete: nope'],
    ['deleting the opened folder', 'deleteFile', ['$root'], 'Cannot delete: $root'],
    ['renaming an unknown id', 'renameFile', ['nope', 'x.md'], 'Cannot rename: nope'],
    ['renaming the opened folder', 'renameFile', ['$root', 'x'], 'Parent directory not found for: $root'],
    ['moving an unknown id', 'moveFile', ['nope', '$folder'], 'Cannot move: nope'],
    ['moving the opened folder', 'moveFile', ['$root', '$folder'], 'Parent directory not found for: $root'],
    ['moving into an unknown id', 'moveFile', ['$file', 'nope'], 'Parent directory not found: nope'],
    ['file info of an unknown id', 'getFileInfo', ['nope'], 'Handle not found: nope'],
  ])('%s fails with its text', async (_label, operation, args, message) => {
    const result = await fx.evaluate(
      async (f, { operation, args }) => {
        const root = await f.open({ 'n.md': 'n', F: {} });
        const ids: Record<string, string> = { $root: root.id, $file: await f.idAt('n.md'), $folder: await f.idAt('F') };
        const values = args.map((arg) => (arg === '{ifMatch}' ? { ifMatch: 'mtime:1' } : (ids[arg] ?? arg)));
        const method = Reflect.get(f.service, operation) as (...values: unknown[]) => Promise<unknown>;
        return { ids, outcome: await f.capture(() => method.apply(f.service, values)), onDisk: await f.tree('picked') };
      },
      { operation, args },
    );
    const expected = message.replace(/\$\w+/, (key) => result.ids[key]);
    expect(result.outcome).toEqual({ ok: false, name: 'Error', message: expected, fields: {} });
    expect(result.onDisk).toEqual({ 'n.md': 'n', F: {} });
  });
});

describe('restoring after a reload', () => {
  it('reopens the stored folder under its id', async () => {
    const rootId = await fx.evaluate(async (f) => (await f.open({ 'n.md': 'persisted', F: { 'a.md': 'A' } })).id);
    await load();
    const result = await fx.evaluate(async (f, rootId) => {
      const unknownBefore = await f.capture(() => f.service.listDirectory(rootId));
      const stored = await f.storedValues();
      const root = await f.service.restoreDirectory(rootId);
      const n = root?.children.find((node) => node.name === 'n.md');
      return {
        unknownBefore,
        stored,
        root,
        text: n ? await f.service.readFile(n.id) : null,
        neverStored: await f.service.restoreDirectory('never-stored'),
      };
    }, rootId);
    expect(result.unknownBefore).toMatchObject({ ok: false, message: `Directory not found: ${rootId}` });
    expect(result.stored).toEqual({ [`mirel:dir:${rootId}`]: { kind: 'directory', name: 'picked' } });
    expect(result.root).toMatchObject({ id: rootId, name: 'picked', source: 'local' });
    expect(names(result.root!.children)).toEqual(['F', 'n.md']);
    expect(result.text).toBe('persisted');
    expect(result.neverStored).toBeNull();
  });

  // The browser's permission prompt cannot be answered headless: its answers are stood in for.
  it.each<[string, PermissionState, PermissionState | 'throws', boolean]>([
    ['asked and granted', 'prompt', 'granted', true],
    ['asked and refused', 'prompt', 'denied', false],
    ['refused outright', 'denied', 'denied', false],
    ['the question cannot be asked', 'prompt', 'throws', false],
  ])('permission %s', async (_label, query, request, restored) => {
    const result = await fx.evaluate(
      async (f, { query, request }) => {
        const rootId = (await f.open({ 'n.md': 'n' })).id;
        f.fresh();
        const proto = FileSystemHandle.prototype as unknown as Record<string, unknown>;
        const original = {
          queryPermission: Object.getOwnPropertyDescriptor(proto, 'queryPermission'),
          requestPermission: Object.getOwnPropertyDescriptor(proto, 'requestPermission'),
        };
        const calls: [string, unknown][] = [];
        proto.queryPermission = async (descriptor: unknown) => (calls.push(['query', descriptor]), query);
        proto.requestPermission = async (descriptor: unknown) => {
          calls.push(['request', descriptor]);
          if (request === 'throws') throw new DOMException('User activation is required', 'SecurityError');
          return request;
        };
        try {
          return { rootId, root: await f.service.restoreDirectory(rootId), calls, stored: await f.storedValues() };
        } finally {
          for (const [key, descriptor] of Object.entries(original)) {
            if (descriptor) Object.defineProperty(proto, key, descriptor);
            else delete proto[key];
          }
        }
      },
      { query, request },
    );
    expect(result.calls).toEqual([
      ['query', { mode: 'readwrite' }],
      ['request', { mode: 'readwrite' }],
    ]);
    if (restored) {
      expect(result.root).toMatchObject({ id: result.rootId, name: 'picked', children: [{ name: 'n.md' }] });
      expect(result.stored).toEqual({ [`mirel:dir:${result.rootId}`]: { kind: 'directory', name: 'picked' } });
    } else {
      expect(result.root).toBeNull();
      expect(result.stored).toEqual({});
    }
  });
});
