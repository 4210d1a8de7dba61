// @vitest-environment jsdom
// Ticking tasks into real notes on disk through the real host, and into an open editor.
import 'fake-indexeddb/auto';
import { readFile, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { formatMessage, messages } from '../shell/messages';
import { cleanUpBeds, openNotes, type Bed } from './testing/todoBed';
import { nextTodoStatus, type TodoItem } from './todoParser';

afterEach(async () => {
  vi.restoreAllMocks();
  localStorage.clear();
  await cleanUpBeds();
});

const failedWith = (message: string) => formatMessage(messages.TODO_TOGGLE_FAILED, { message });

/** plan.md holding `text`, scanned into the index. */
async function scannedPlan(text: string): Promise<Bed & { path: string; task(text: string, nth?: number): TodoItem }> {
  const bed = await openNotes({ 'plan.md': text });
  await bed.todos.getState().scanDirectory(bed.root.id, 'Notes');
  const task = (wanted: string, nth = 0) => {
    const found = bed.todos.getState().getAllItems().filter((t) => t.text === wanted)[nth];
    if (!found) throw new Error(`no task "${wanted}" #${nth}`);
    return found;
  };
  return { ...bed, path: join(bed.notes, 'plan.md'), task };
}

describe('ticking a task of a note that is not open', () => {
  // note on disk, the task ticked (text, which copy), a change made by another program
  // after the scan, and the note's bytes afterwards (null: refused, nothing written).
  it.each<[string, string, [string, number], ((text: string) => string) | null, string | null]>([
    ['incomplete → in progress', '# Plan\n- [ ] one\n- [ ] two\n', ['two', 0], null, '# Plan\n- [ ] one\n- [~] two\n'],
    ['in progress → completed', '- [~] one', ['one', 0], null, '- [x] one'],
    ['[X] → incomplete', '  * [X] done 📅 2025-03-05\n', ['done 📅 2025-03-05', 0], null, '  * [ ] done 📅 2025-03-05\n'],
    ['CR LF line ends are kept', 'a\r\n- [ ] one\r\n- [ ] two\r\nend', ['one', 0], null, 'a\r\n- [~] one\r\n- [ ] two\r\nend'],
    ['the second of two identical lines', '- [ ] same\nx\n- [ ] same\n', ['same', 1], null, '- [ ] same\nx\n- [~] same\n'],
    ['after a line was inserted above it elsewhere', '- [ ] one\n- [ ] two', ['two', 0], (t) => 'new first line\n' + t, 'new first line\n- [ ] one\n- [~] two'],
    ['after its text was changed elsewhere', '- [ ] one\n- [ ] two', ['two', 0], (t) => t.replace('two', 'two, edited'), null],
    ['after a copy of its line was pasted above it', '- [ ] one\n- [ ] two', ['two', 0], (t) => '- [ ] two\n' + t, null],
  ])('%s', async (_label, initial, [text, nth], elsewhere, expected) => {
    const bed = await scannedPlan(initial);
    const item = bed.task(text, nth);
    if (elsewhere) await writeFile(bed.path, elsewhere(initial));
    const before = await readFile(bed.path);
    const index = bed.todos.getState().items;

    await bed.toggleTodo(item);

    const after = await readFile(bed.path);
    if (expected === null) {
      expect(after.equals(before)).toBe(true);
      expect(bed.toasts.error).toHaveBeenCalledExactlyOnceWith(failedWith(messages.TODO_TOGGLE_MOVED));
      expect(bed.todos.getState().items).toBe(index);
    } else {
      expect(after.equals(Buffer.from(expected))).toBe(true);
      expect(bed.toasts.error).not.toHaveBeenCalled();
      // The index shows the new state, under the folder path the scan gave.
      const ticked = bed.todos.getState().getItemsByFile(item.fileId).filter((t) => t.text === text && t.status === nextTodoStatus(item.status));
      expect(ticked).toEqual([expect.objectContaining({ folderPath: 'Notes', fileName: 'plan.md' })]);
    }
  });

  it('cycles through the three states, one tick after another', async () => {
    const bed = await scannedPlan('- [ ] cycle\n');
    const written: string[] = [];
    for (let i = 0; i < 3; i++) {
      await bed.toggleTodo(bed.task('cycle'));
      written.push(await readFile(bed.path, 'utf8'));
    }
    expect(written).toEqual(['- [~] cycle\n', '- [x] cycle\n', '- [ ] cycle\n']);
  });

  it('applies two quick ticks of one note in turn, and refuses a second tick from the same stale record', async () => {
    const bed = await scannedPlan('- [ ] one\n- [ ] two\n');
    const [one, two] = [bed.task('one'), bed.task('two')];
    await Promise.all([bed.toggleTodo(one), bed.toggleTodo(two)]);
    expect(await readFile(bed.path, 'utf8')).toBe('- [~] one\n- [~] two\n');

    await bed.toggleTodo(one);
    expect(await readFile(bed.path, 'utf8')).toBe('- [~] one\n- [~] two\n');
    expect(bed.toasts.error).toHaveBeenCalledExactlyOnceWith(failedWith(messages.TODO_TOGGLE_MOVED));
  });

  it.each<[string, (bed: Bed & { path: string }) => Promise<void>, RegExp | string]>([
    ['a locked note', (bed) => writeFile(bed.path, 'mirel-enc-v2:AAAA'), failedWith(messages.TODO_TOGGLE_LOCKED)],
    ['a note that cannot be read', (bed) => rm(bed.path), /^Could not update the to-do: .*\(os error 2\)$/],
  ])('reports %s and writes nothing', async (_label, change, toastText) => {
    const bed = await scannedPlan('- [ ] one');
    const item = bed.task('one');
    await change(bed);
    const index = bed.todos.getState().items;
    await bed.toggleTodo(item);
    expect(bed.toasts.error).toHaveBeenCalledExactlyOnceWith(typeof toastText === 'string' ? toastText : expect.stringMatching(toastText));
    expect(bed.todos.getState().items).toBe(index);
    const left = await readFile(bed.path, 'utf8').catch(() => null);
    expect(left === null || left === 'mirel-enc-v2:AAAA').toBe(true);
  });
});

describe('ticking a task of a note open in the editor', () => {
  /** What an editor view does with `apply`: change its full text and save it through the store. */
  function openEditor(bed: Bed, fileId: string, text: string, lastEditedAt: number) {
    const view = { text, shown: [] as string[] };
    const unregister = bed.registerOpenEditor(fileId, {
      async apply(transform) {
        view.text = transform(view.text);
        await bed.workspace.getState().saveFile(fileId, view.text);
        return view.text;
      },
      show(content) {
        view.shown.push(content);
        view.text = content;
      },
      lastEditedAt: () => lastEditedAt,
    });
    return { view, unregister };
  }

  it('changes the checkbox in the view edited last, keeps unsaved typing, and saves once', async () => {
    const bed = await scannedPlan('- [ ] one\n- [ ] two\n');
    const item = bed.task('two');
    const note = bed.root.children[0]!;
    await bed.workspace.getState().openFile(note.id);
    const typed = '- [ ] one\n- [ ] two\ntyped, not saved yet\n';
    const older = openEditor(bed, note.id, '- [ ] one\n- [ ] two\n', 1_000);
    const latest = openEditor(bed, note.id, typed, 2_000);
    const writes = vi.spyOn(bed.localService, 'writeFileTracked');

    await bed.toggleTodo(item);

    const expected = '- [ ] one\n- [~] two\ntyped, not saved yet\n';
    expect(await readFile(bed.path, 'utf8')).toBe(expected);
    expect(writes).toHaveBeenCalledTimes(1);
    expect(latest.view.text).toBe(expected);
    expect(older.view.shown).toEqual([expected]);
    expect(bed.todos.getState().getItemsByFile(note.id).map((t) => t.status)).toEqual(['incomplete', 'in-progress']);
    expect(bed.toasts.error).not.toHaveBeenCalled();
  });

  it('reports an editor that never finished loading the note, and writes nothing', async () => {
    const bed = await scannedPlan('- [ ] one\n');
    const item = bed.task('one');
    bed.registerOpenEditor(item.fileId, {
      apply: () => Promise.reject(new Error(messages.TODO_TOGGLE_NOT_LOADED)),
      show: () => {},
      lastEditedAt: () => 0,
    });
    await bed.toggleTodo(item);
    expect(bed.toasts.error).toHaveBeenCalledExactlyOnceWith(failedWith(messages.TODO_TOGGLE_NOT_LOADED));
    expect(await readFile(bed.path, 'utf8')).toBe('- [ ] one\n');
  });
});
