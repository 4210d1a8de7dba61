// @vitest-environment jsdom
import 'fake-indexeddb/auto';
import { clear, get, set } from 'idb-keyval';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

/** A fresh interface over what the browser's storage holds now. */
async function freshApp() {
  vi.resetModules();
  const { toast } = await import('sonner');
  vi.spyOn(toast, 'error').mockImplementation(() => 'toast');
  vi.spyOn(toast, 'success').mockImplementation(() => 'toast');
  const { useLooseFilesStore } = await import('../workspace/looseFilesStore');
  const { useFileSystemStore } = await import('../workspace/fileSystemStore');
  const { useTodoStore } = await import('./todoStore');
  const { toggleTodo } = await import('./toggleTodo');
  const tasks = () => useTodoStore.getState().getAllItems().map((t) => `${t.fileName}: ${t.rawLine}`);
  return { quick: useLooseFilesStore, workspace: useFileSystemStore, todo: useTodoStore, toggleTodo, tasks };
}

const outside = (name: string, text: string) => ({ name, text: async () => text });

beforeEach(async () => {
  localStorage.clear();
  await clear();
});

afterEach(() => vi.restoreAllMocks());

describe('tasks of quick files in the to-do index', () => {
  it('are read at start-up from the quick notes that are kept, without any scan', async () => {
    localStorage.setItem(
      'nolvik:looseFiles',
      JSON.stringify({
        state: {
          looseFiles: [
            { id: 'loose-a', name: 'plan.md', createdAt: 1 },
            { id: 'loose-b', name: 'log.txt', createdAt: 2 },
          ],
        },
        version: 0,
      }),
    );
    await set('loose:loose-a', '- [ ] call Ada\n- [x] book room');
    await set('loose:loose-b', '- [ ] not a note of tasks');
    const app = await freshApp();
    await vi.waitFor(() => expect(app.tasks()).toEqual(['plan.md: - [ ] call Ada', 'plan.md: - [x] book room']));
    expect(app.todo.getState().getAllItems()[0]).toMatchObject({ fileId: 'loose-a', folderPath: '', lineNumber: 1 });
  });

  it('follow imports, renames and closing', async () => {
    const app = await freshApp();
    await app.quick.getState().importLooseFiles([outside('a.md', '- [ ] first'), outside('b.md', 'no tasks')]);
    await vi.waitFor(() => expect(app.tasks()).toEqual(['a.md: - [ ] first']));
    const [a] = app.quick.getState().looseFiles;

    await app.workspace.getState().renameFile(a!.id, 'renamed');
    await vi.waitFor(() => expect(app.tasks()).toEqual(['renamed.md: - [ ] first']));
    await app.workspace.getState().renameFile(a!.id, 'renamed.txt');
    await vi.waitFor(() => expect(app.tasks()).toEqual([]));
    await app.workspace.getState().renameFile(a!.id, 'back.md');
    await vi.waitFor(() => expect(app.tasks()).toEqual(['back.md: - [ ] first']));

    await app.quick.getState().closeLooseFile(a!.id);
    expect(app.tasks()).toEqual([]);
  });

  it('ticking a task writes it back into the quick file', async () => {
    const app = await freshApp();
    await app.quick.getState().importLooseFiles([outside('a.md', 'intro\n- [ ] first\n')]);
    await vi.waitFor(() => expect(app.tasks()).toHaveLength(1));
    const id = app.quick.getState().looseFiles[0]!.id;

    await app.toggleTodo(app.todo.getState().getAllItems()[0]!);
    expect(await get(`loose:${id}`)).toBe('intro\n- [~] first\n');
    expect(app.tasks()).toEqual(['a.md: - [~] first']);
  });
});
