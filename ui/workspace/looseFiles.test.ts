// @vitest-environment jsdom
import 'fake-indexeddb/auto';
import { clear, get, keys } from 'idb-keyval';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { looseFileTexts } from '../services/looseFileTexts';

/** A fresh interface: new modules over what the browser's storage holds now. */
async function freshApp() {
  vi.resetModules();
  const { toast } = await import('sonner');
  const errors = vi.spyOn(toast, 'error').mockImplementation(() => 'toast');
  const successes = vi.spyOn(toast, 'success').mockImplementation(() => 'toast');
  const { useLooseFilesStore } = await import('./looseFilesStore');
  const { useFileSystemStore } = await import('./fileSystemStore');
  const { editorStore } = await import('../editor/editorStore');
  const { messages } = await import('../shell/messages');
  return {
    quick: useLooseFilesStore,
    workspace: useFileSystemStore,
    editor: editorStore,
    messages,
    errors: () => errors.mock.calls.map((call) => call[0]),
    successes: () => successes.mock.calls.map((call) => call[0]),
  };
}

const outside = (name: string, text = `text of ${name}`) => ({ name, text: async () => text });
const names = (app: Awaited<ReturnType<typeof freshApp>>) => app.quick.getState().looseFiles.map((r) => r.name);

/** Makes every write to the browser's database fail as a full disk does. */
function fillStorage() {
  return vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(() => {
    throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
  });
}

beforeEach(async () => {
  localStorage.clear();
  await clear();
});

afterEach(() => {
  vi.restoreAllMocks();
  delete (globalThis as { showSaveFilePicker?: unknown }).showSaveFilePicker;
});

describe('creating and importing quick files', () => {
  it('names new files uniquely, stores their text under "loose:" + id and opens each', async () => {
    const app = await freshApp();
    const first = await app.quick.getState().createLooseFile();
    await app.quick.getState().createLooseFile();
    await app.quick.getState().createLooseFile('notes');
    const board = await app.quick.getState().createLooseFile('Board.canvas');
    await app.quick.getState().createLooseFile('untitled.MD');

    expect(names(app)).toEqual(['Untitled.md', 'Untitled (1).md', 'notes.md', 'Board.canvas', 'untitled (2).MD']);
    expect(first!.id).toMatch(/^loose-[0-9a-f-]{36}$/);
    expect(await get(`loose:${first!.id}`)).toBe('');
    expect(await get(`loose:${board!.id}`)).toBe('{"nodes":[],"edges":[]}');
    expect(app.editor.getState().primaryFileName).toBe('untitled (2).MD');
    expect(JSON.parse(localStorage.getItem('nolvik:looseFiles')!)).toEqual({
      state: { looseFiles: app.quick.getState().looseFiles },
      version: 0,
    });
  });

  it.each([
    ['keeps only note files', ['a.png', 'b.md'], ['b.md'], null],
    ['keeps two files of one name under that name', ['same.md', 'same.md'], ['same.md', 'same.md'], null],
    ['refuses a list with no note file', ['a.png'], [], 'LOOSE_FILES_UNSUPPORTED'],
    ['does nothing for no files', [], [], null],
  ] as const)('import %s', async (_title, given, kept, error) => {
    const app = await freshApp();
    await app.quick.getState().importLooseFiles(given.map((name) => outside(name)));
    expect(names(app)).toEqual(kept);
    expect(app.errors()).toEqual(error ? [app.messages[error]] : []);
    const records = app.quick.getState().looseFiles;
    for (const record of records) expect(await get(`loose:${record.id}`)).toBe(`text of ${record.name}`);
    expect(app.editor.getState().primaryFileId).toBe(records.at(-1)?.id ?? null);
  });

  it('keeps the list and the texts across a restart', async () => {
    const before = await freshApp();
    await before.quick.getState().importLooseFiles([outside('plan.md', '- [ ] call Ada')]);
    const id = before.quick.getState().looseFiles[0]!.id;

    const after = await freshApp();
    expect(names(after)).toEqual(['plan.md']);
    expect(await after.workspace.getState().openFile(id)).toBe('- [ ] call Ada');
  });

  it('drops stored records that are not quick files', async () => {
    localStorage.setItem(
      'nolvik:looseFiles',
      JSON.stringify({ state: { looseFiles: [{ id: 'loose-1', name: 'ok.md', createdAt: 1 }, { id: 'x', name: 'y', createdAt: 2 }, 7] }, version: 0 }),
    );
    const app = await freshApp();
    expect(names(app)).toEqual(['ok.md']);
  });
});

describe('quick files in the workspace store', () => {
  it('opens, saves and renames through the quick-file storage', async () => {
    const app = await freshApp();
    const record = (await app.quick.getState().createLooseFile('draft'))!;
    const ws = app.workspace.getState();

    expect(await ws.openFile(record.id)).toBe('');
    await ws.saveFile(record.id, '# Draft');
    expect(await get(`loose:${record.id}`)).toBe('# Draft');

    expect(await ws.renameFile(record.id, 'final')).toEqual({ id: record.id, name: 'final.md', type: 'file' });
    expect(names(app)).toEqual(['final.md']);
    expect(app.editor.getState().primaryFileName).toBe('final.md');
    expect(await get(`loose:${record.id}`)).toBe('# Draft');
  });

  it('gives an empty quick file renamed to a canvas the empty canvas, and leaves a written one alone', async () => {
    const app = await freshApp();
    const empty = (await app.quick.getState().createLooseFile('a'))!;
    const written = (await app.quick.getState().createLooseFile('b'))!;
    const ws = app.workspace.getState();
    await ws.openFile(empty.id);
    await ws.saveFile(empty.id, '  \n');
    await ws.saveFile(written.id, 'words');

    await ws.renameFile(empty.id, 'a.canvas');
    await ws.renameFile(written.id, 'b.canvas');
    expect(await get(`loose:${empty.id}`)).toBe('{"nodes":[],"edges":[]}');
    expect(await ws.openFile(empty.id)).toBe('{"nodes":[],"edges":[]}');
    expect(await get(`loose:${written.id}`)).toBe('words');
  });

  it('closing deletes the record, the text and the editor slot; a save after that writes nothing', async () => {
    const app = await freshApp();
    const record = (await app.quick.getState().createLooseFile())!;
    await app.quick.getState().closeLooseFile(record.id);

    expect(names(app)).toEqual([]);
    expect(await keys()).toEqual([]);
    expect(app.editor.getState().primaryFileId).toBeNull();
    await app.workspace.getState().saveFile(record.id, 'late keystrokes');
    expect(await keys()).toEqual([]);
  });
});

describe('when the browser will not store the text', () => {
  it('fails the save with a clear message and keeps the text for reading and for saving to disk', async () => {
    const app = await freshApp();
    const record = (await app.quick.getState().createLooseFile('scratch'))!;
    await app.workspace.getState().saveFile(record.id, 'kept before');
    fillStorage();

    const failed = app.workspace.getState().saveFile(record.id, 'typed while full');
    await expect(failed).rejects.toThrow(looseFileTexts.STORAGE_FULL);
    await expect(failed).rejects.toMatchObject({ name: 'LooseStorageError' });
    // Reopening the note (another view, a switch of notes) shows what was typed.
    expect(await app.workspace.getState().openFile(record.id)).toBe('typed while full');
    expect(await app.quick.getState().readLooseFileText(record.id)).toBe('typed while full');

    const written: string[] = [];
    (globalThis as { showSaveFilePicker?: unknown }).showSaveFilePicker = async () => ({
      name: 'scratch.md',
      createWritable: async () => ({
        write: async (text: string) => void written.push(text),
        close: async () => undefined,
        abort: async () => undefined,
      }),
    });
    await app.quick.getState().saveLooseFileToDisk(record.id);
    expect(written).toEqual(['typed while full']);
    expect(app.successes()).toEqual([app.messages.LOOSE_FILES_SAVE_SUCCESS]);

    // Once the browser takes writes again, the next save stores the text.
    vi.restoreAllMocks();
    await app.workspace.getState().saveFile(record.id, 'typed while full');
    expect(await get(`loose:${record.id}`)).toBe('typed while full');
  });

  it('creates nothing and says why when even an empty file cannot be stored', async () => {
    const app = await freshApp();
    fillStorage();
    expect(await app.quick.getState().createLooseFile()).toBeNull();
    expect(names(app)).toEqual([]);
    expect(app.errors()).toEqual([looseFileTexts.STORAGE_FULL]);
    expect(app.editor.getState().primaryFileId).toBeNull();
  });

  it('an import that fails half-way keeps and opens what was stored', async () => {
    const app = await freshApp();
    const put = IDBObjectStore.prototype.put;
    let writes = 0;
    vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(function (this: IDBObjectStore, ...args) {
      if (++writes > 1) throw new DOMException('refused', 'UnknownError');
      return put.apply(this, args);
    });
    await expect(app.quick.getState().importLooseFiles([outside('one.md'), outside('two.md')])).rejects.toThrow(
      looseFileTexts.STORAGE_REFUSED,
    );
    expect(names(app)).toEqual(['one.md']);
    expect(app.editor.getState().primaryFileName).toBe('one.md');
  });
});

describe('saving a quick file to disk from a browser', () => {
  it('downloads the text under the quick file’s name where there is no save picker', async () => {
    const app = await freshApp();
    await app.quick.getState().importLooseFiles([outside('board.canvas', '{"nodes":[],"edges":[]}')]);
    const record = app.quick.getState().looseFiles[0]!;
    // jsdom has no object URLs; the blob handed to one is what the browser would download.
    const blobs: Blob[] = [];
    const objectUrls = URL as unknown as { createObjectURL?: (blob: Blob) => string; revokeObjectURL?: () => void };
    objectUrls.createObjectURL = (blob) => (blobs.push(blob), 'blob:quick');
    objectUrls.revokeObjectURL = () => {};
    onTestFinished(() => {
      delete objectUrls.createObjectURL;
      delete objectUrls.revokeObjectURL;
    });
    const clicked: { download: string; href: string }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push({ download: this.download, href: this.href });
    });
    await app.quick.getState().saveLooseFileToDisk(record.id);
    expect(clicked).toEqual([{ download: 'board.canvas', href: 'blob:quick' }]);
    expect(blobs[0]!.type).toBe('application/json');
    expect(await blobs[0]!.text()).toBe('{"nodes":[],"edges":[]}');
    expect(app.successes()).toEqual([app.messages.LOOSE_FILES_SAVE_SUCCESS]);
  });

  it.each([
    ['a cancelled picker ends silently', new DOMException('cancelled', 'AbortError'), []],
    ['any other failure is shown', new Error('disk gone'), ['Failed to save: disk gone']],
  ])('%s', async (_title, failure, errors) => {
    const app = await freshApp();
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const record = (await app.quick.getState().createLooseFile())!;
    const asked: unknown[] = [];
    (globalThis as { showSaveFilePicker?: unknown }).showSaveFilePicker = async (options: unknown) => {
      asked.push(options);
      throw failure;
    };
    await app.quick.getState().saveLooseFileToDisk(record.id);
    expect(app.errors()).toEqual(errors);
    expect(logged).toHaveBeenCalledTimes(errors.length);
    expect(app.successes()).toEqual([]);
    expect(asked).toEqual([
      {
        suggestedName: 'Untitled.md',
        types: [
          {
            description: 'Mirel files',
            accept: {
              'text/markdown': ['.md'],
              'text/plain': ['.txt'],
              'text/html': ['.html'],
              'application/json': ['.canvas'],
            },
          },
        ],
      },
    ]);
  });
});

// A host starts for each of these; on a loaded machine that takes seconds.
const HOST_TEST_TIMEOUT_MS = 30_000;

describe('moving a quick file into a folder on the real disk', () => {
  it('creates a note of its name beside, never over, the folder’s note of that name, then closes the quick file', async () => {
    const { openHostWorkspace, cleanUpHostWorkspaces } = await import('./testing/hostWorkspace');
    try {
      const bed = await openHostWorkspace({ 'plan.md': 'the user’s plan\n' });
      const { useLooseFilesStore } = await import('./looseFilesStore');
      const { editorStore } = await import('../editor/editorStore');
      const record = (await useLooseFilesStore.getState().createLooseFile('plan'))!;
      await bed.store.getState().saveFile(record.id, '- [ ] quick task\n');

      await bed.store.getState().moveLooseFileToDirectory(record.id, bed.rootId);
      const { readFile, readdir } = await import('node:fs/promises');
      expect((await readdir(bed.notes)).sort()).toEqual(['plan (1).md', 'plan.md']);
      expect(await readFile(bed.path('plan.md'), 'utf8')).toBe('the user’s plan\n');
      expect(await readFile(bed.path('plan (1).md'), 'utf8')).toBe('- [ ] quick task\n');
      expect(useLooseFilesStore.getState().looseFiles).toEqual([]);
      expect(await keys()).toEqual([]);
      expect(editorStore.getState().primaryFileName).toBe('plan (1).md');
      expect(bed.shown('success')).toEqual(['File moved to directory']);
    } finally {
      await cleanUpHostWorkspaces();
    }
  }, HOST_TEST_TIMEOUT_MS);

  it('takes the text the browser refused to store into the folder', async () => {
    const { openHostWorkspace, cleanUpHostWorkspaces } = await import('./testing/hostWorkspace');
    try {
      const bed = await openHostWorkspace({});
      const { useLooseFilesStore } = await import('./looseFilesStore');
      const record = (await useLooseFilesStore.getState().createLooseFile('rescue'))!;
      const full = fillStorage();
      await expect(bed.store.getState().saveFile(record.id, 'typed while full')).rejects.toThrow(looseFileTexts.STORAGE_FULL);
      full.mockRestore();
      // As the editor marks a note whose save failed.
      const { editorStore } = await import('../editor/editorStore');
      editorStore.getState().setSaveStatus(record.id, 'error');

      await bed.store.getState().moveLooseFileToDirectory(record.id, bed.rootId);
      const { readFile } = await import('node:fs/promises');
      expect(await readFile(bed.path('rescue.md'), 'utf8')).toBe('typed while full');
      expect(useLooseFilesStore.getState().looseFiles).toEqual([]);
    } finally {
      await cleanUpHostWorkspaces();
    }
  }, HOST_TEST_TIMEOUT_MS);
});
