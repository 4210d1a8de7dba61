// @vitest-environment jsdom
// The to-do index against the real host and real folders on disk.
import 'fake-indexeddb/auto';
import { chmod, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { formatMessage, messages } from '../shell/messages';
import { cleanUpBeds, freshInterface, openNotes, type Bed, type Interface } from './testing/todoBed';

const isRoot = process.getuid?.() === 0;

afterEach(async () => {
  vi.restoreAllMocks();
  localStorage.clear();
  await cleanUpBeds();
});

const tasksOf = (run: Interface) => run.todos.getState().getAllItems().map((t) => ({ text: t.text, folderPath: t.folderPath, fileName: t.fileName }));

const noToasts = (run: Interface) => {
  for (const [kind, spy] of Object.entries(run.toasts)) expect(spy, `toast.${kind}`).not.toHaveBeenCalled();
};

/** Counts the notes read through the local service and how many reads ran at once. */
function watchReads(run: Interface, delayMs = 0, onRead?: (id: string) => void) {
  const service = run.localService;
  const read = service.readFile.bind(service);
  const reads: string[] = [];
  const overlap = { now: 0, most: 0, atStart: [] as number[] };
  vi.spyOn(service, 'readFile').mockImplementation(async (id: string) => {
    onRead?.(id);
    reads.push(id);
    overlap.atStart.push(overlap.now);
    overlap.most = Math.max(overlap.most, ++overlap.now);
    try {
      if (delayMs) await new Promise((resolve) => setTimeout(resolve, delayMs));
      return await read(id);
    } finally {
      overlap.now--;
    }
  });
  return { reads, overlap };
}

describe('scanning a folder', () => {
  it('gives nested notes their folder paths, reads only .md notes and marks the folder scanned', async () => {
    const bed = await openNotes({
      'a.md': '- [ ] top level\n  - [x] under it',
      'plan.MD': '* [~] upper-case extension',
      'plan.txt': '- [ ] not a note to scan',
      'board.canvas': '{"nodes":[],"edges":[]}',
      'Work/b.md': '- [ ] at work',
      'Work/Deep/c.md': '+ [ ] deeper',
      'Empty': null,
    });
    const { reads } = watchReads(bed);
    await bed.todos.getState().scanDirectory(bed.root.id, 'Notes');

    expect(tasksOf(bed)).toEqual([
      { text: 'top level', folderPath: 'Notes', fileName: 'a.md' },
      { text: 'under it', folderPath: 'Notes', fileName: 'a.md' },
      { text: 'upper-case extension', folderPath: 'Notes', fileName: 'plan.MD' },
      { text: 'at work', folderPath: 'Notes/Work', fileName: 'b.md' },
      { text: 'deeper', folderPath: 'Notes/Work/Deep', fileName: 'c.md' },
    ]);
    expect(reads).toHaveLength(4);
    const state = bed.todos.getState();
    expect(state.isScanned(bed.root.id)).toBe(true);
    expect(state.isScanned((await bed.node('Work/b.md')).id)).toBe(true);
    expect(state.isScanned((await bed.node('plan.txt')).id)).toBe(false);
    expect(state.isScanning).toBe(false);
    noToasts(bed);
  });

  it('skips a folder holding the encrypted-folder marker with everything below it, silently', async () => {
    const bed = await openNotes({
      'a.md': '- [ ] plain',
      'Locked/mirel-encrypted-folder.md': '- [ ] marker text is never read',
      'Locked/secret.md': '- [ ] secret',
      'Locked/Inner/deeper.md': '- [ ] deeper secret',
      'Open/b.md': '- [ ] open',
    });
    const { reads } = watchReads(bed);
    await bed.todos.getState().scanDirectory(bed.root.id, 'Notes');

    expect(tasksOf(bed).map((t) => t.text)).toEqual(['plain', 'open']);
    expect(reads).toHaveLength(2);
    expect(bed.todos.getState().isScanned(bed.root.id)).toBe(true);
    noToasts(bed);

    // Asked to scan the encrypted folder itself: refused and said so, nothing read.
    reads.length = 0;
    const locked = await bed.node('Locked');
    await bed.todos.getState().scanDirectory(locked.id, 'Locked');
    expect(bed.toasts.error).toHaveBeenCalledExactlyOnceWith(messages.TODO_SCAN_ENCRYPTED);
    expect(reads).toEqual([]);
    expect(bed.todos.getState().isScanned(locked.id)).toBe(false);
  });

  it('takes the workspace store’s word that a folder lies in an encrypted folder', async () => {
    const bed = await openNotes({ 'a.md': '- [ ] plain', 'Vault/b.md': '- [ ] inside', 'Vault/Sub/c.md': '- [ ] below' });
    const vault = await bed.node('Vault');
    const sub = await bed.node('Vault/Sub');
    // What the locking half of the store answers for a folder inside "Vault".
    bed.workspace.setState({
      isFolderEncrypted: (id: string) => id === vault.id,
      getEncryptedFolderForFile: (id: string) => (id === sub.id ? vault : null),
    } as never);

    await bed.todos.getState().scanDirectory(sub.id, 'Sub');
    expect(bed.toasts.error).toHaveBeenCalledExactlyOnceWith(messages.TODO_SCAN_ENCRYPTED);
    await bed.todos.getState().scanDirectory(bed.root.id, 'Notes');
    expect(tasksOf(bed).map((t) => t.text)).toEqual(['plain']);
    expect(bed.todos.getState().isScanned(bed.root.id)).toBe(true);
  });

  it('reads the first note alone, then at most 4 at a time', async () => {
    const files: Record<string, string> = {};
    for (let i = 0; i < 14; i++) files[`n${String(i).padStart(2, '0')}.md`] = `- [ ] task ${i}`;
    files['Sub/s1.md'] = '- [ ] sub 1';
    files['Sub/s2.md'] = '- [ ] sub 2';
    const bed = await openNotes(files);
    const first = (await bed.node('n00.md')).id;
    let firstShownBeforeSecondRead: boolean | undefined;
    const { reads, overlap } = watchReads(bed, 15, (id) => {
      if (id !== first && firstShownBeforeSecondRead === undefined) {
        firstShownBeforeSecondRead = bed.todos.getState().getItemsByFile(first).length === 1;
      }
    });

    await bed.todos.getState().scanDirectory(bed.root.id, 'Notes');
    expect(reads).toHaveLength(16);
    expect(overlap.atStart[0]).toBe(0);
    expect(firstShownBeforeSecondRead).toBe(true);
    expect(overlap.most).toBe(4);
    expect(tasksOf(bed)).toHaveLength(16);
  });

  it('reads nothing in a folder whose notes the editor already parsed, and marks it scanned', async () => {
    const bed = await openNotes({ 'a.md': '- [ ] on disk', 'b.md': '- [ ] on disk too' });
    for (const node of bed.root.children) bed.todos.getState().parseFileForTodos(node.id, node.name, '', '- [ ] in the editor');
    const { reads } = watchReads(bed);
    await bed.todos.getState().scanDirectory(bed.root.id, 'Notes');
    expect(reads).toEqual([]);
    expect(tasksOf(bed)).toEqual([
      { text: 'in the editor', folderPath: '', fileName: 'a.md' },
      { text: 'in the editor', folderPath: '', fileName: 'b.md' },
    ]);
    expect(bed.todos.getState().isScanned(bed.root.id)).toBe(true);
  });

  it('keeps the editor’s newer parse when a scan read the note before it', async () => {
    const bed = await openNotes({ 'a.md': '- [ ] on disk' });
    const note = bed.root.children[0]!;
    const read = bed.localService.readFile.bind(bed.localService);
    vi.spyOn(bed.localService, 'readFile').mockImplementation(async (id: string) => {
      const text = await read(id);
      bed.todos.getState().parseFileForTodos(note.id, note.name, '', '- [ ] typed meanwhile');
      return text;
    });
    await bed.todos.getState().scanDirectory(bed.root.id, 'Notes');
    expect(tasksOf(bed)).toEqual([{ text: 'typed meanwhile', folderPath: '', fileName: 'a.md' }]);
  });

  describe.runIf(isRoot)('with the host as an unprivileged user', () => {
    it('shows one toast for unreadable notes, indexes the others, and leaves the folder unscanned until a retry reads them', async () => {
      const files: Record<string, string> = {};
      for (let i = 0; i < 10; i++) files[`n${i}.md`] = `- [ ] task ${i}`;
      const bed = await openNotes(files, { unprivileged: true });
      for (const i of [2, 5, 8]) await chmod(join(bed.notes, `n${i}.md`), 0o000);
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});

      await bed.todos.getState().scanDirectory(bed.root.id, 'Notes');
      expect(tasksOf(bed).map((t) => t.text).sort()).toEqual([0, 1, 3, 4, 6, 7, 9].map((i) => `task ${i}`));
      expect(warn).toHaveBeenCalledTimes(3);
      const [label, firstError] = warn.mock.calls[0]!;
      expect(label).toMatch(/^\[todoStore\] could not scan n[258]\.md:$/);
      expect((firstError as Error).message).toMatch(/\(os error 13\)$/);
      expect(bed.toasts.error).toHaveBeenCalledExactlyOnceWith(
        formatMessage(messages.TODO_SCAN_FILES_FAILED, { count: 3, name: 'Notes', message: (firstError as Error).message }),
      );
      expect(bed.todos.getState().isScanned(bed.root.id)).toBe(false);
      expect(bed.todos.getState().isScanning).toBe(false);

      for (const i of [2, 5, 8]) await chmod(join(bed.notes, `n${i}.md`), 0o644);
      const { reads } = watchReads(bed);
      await bed.todos.getState().scanDirectory(bed.root.id, 'Notes');
      expect(reads).toHaveLength(3);
      expect(tasksOf(bed)).toHaveLength(10);
      expect(bed.todos.getState().isScanned(bed.root.id)).toBe(true);
    });

    it('keeps what was read when a listing fails, and says which folder could not be scanned', async () => {
      const bed = await openNotes({ 'a.md': '- [ ] readable', 'Shut/b.md': '- [ ] behind a closed door' }, { unprivileged: true });
      await chmod(join(bed.notes, 'Shut'), 0o000);
      vi.spyOn(console, 'warn').mockImplementation(() => {});

      await bed.todos.getState().scanDirectory(bed.root.id, 'Notes');
      expect(tasksOf(bed).map((t) => t.text)).toEqual(['readable']);
      expect(bed.toasts.error).toHaveBeenCalledExactlyOnceWith(
        expect.stringMatching(/^Could not scan Notes for to-dos: .*\(os error 13\)$/),
      );
      expect(bed.todos.getState().isScanned(bed.root.id)).toBe(false);
      expect(bed.todos.getState().isScanning).toBe(false);
    });
  });
});

describe('scanning one note', () => {
  it('reads a note once, passes over other files, and reports a note that cannot be read', async () => {
    const bed = await openNotes({ 'a.md': '- [ ] one', 'b.txt': '- [ ] text file', 'gone.md': '- [ ] soon deleted' });
    const { reads } = watchReads(bed);
    const [a, txt, gone] = await Promise.all(['a.md', 'b.txt', 'gone.md'].map((n) => bed.node(n)));
    const state = bed.todos.getState();

    await state.scanFile(a.id, 'a.md', 'parent-id');
    await state.scanFile(a.id, 'a.md', 'parent-id');
    await state.scanFile(txt.id, 'b.txt', '');
    expect(reads).toEqual([a.id]);
    expect(tasksOf(bed)).toEqual([{ text: 'one', folderPath: 'parent-id', fileName: 'a.md' }]);

    await rm(join(bed.notes, 'gone.md'));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const before = bed.todos.getState().items;
    await state.scanFile(gone.id, 'gone.md', '');
    expect(warn).toHaveBeenCalledWith('[todoStore] could not scan gone.md:', expect.any(Error));
    expect(bed.toasts.error).toHaveBeenCalledExactlyOnceWith(
      expect.stringMatching(/^Could not scan gone\.md for to-dos: .*\(os error 2\)$/),
    );
    expect(bed.todos.getState().items).toBe(before);
    expect(bed.todos.getState().isScanned(gone.id)).toBe(false);
  });
});

describe('the index', () => {
  it('replaces a file’s tasks as a whole, moving them behind the others in line order', async () => {
    const run = await freshInterface();
    const state = () => run.todos.getState();
    state().parseFileForTodos('a', 'a.md', '', '- [ ] a1\n- [ ] a2\n- [ ] a3');
    state().parseFileForTodos('b', 'b.md', '', '- [ ] b1');
    state().parseFileForTodos('a', 'a.md', '', 'x\n- [x] a2 done\n- [ ] a4');
    expect([...state().items.keys()]).toEqual(['b:1', 'a:2', 'a:3']);
    expect(state().getItemsByFile('a').map((t) => t.text)).toEqual(['a2 done', 'a4']);

    // Saving text whose tasks did not change leaves the index as it was.
    const items = state().items;
    state().parseFileForTodos('a', 'a.md', '', 'y\n- [x] a2 done\n- [ ] a4');
    expect(state().items).toBe(items);

    state().removeFile('a');
    expect(state().getAllItems().map((t) => t.id)).toEqual(['b:1']);
    expect(state().isScanned('a')).toBe(true);
    state().markScanned('folder');
    expect(state().isScanned('folder')).toBe(true);
  });

  it('drops the tasks of encrypted notes when files are locked, and keeps the rest', async () => {
    const run = await freshInterface();
    const state = () => run.todos.getState();
    state().parseFileForTodos('secret', 'secret.md', '', '- [ ] hidden');
    state().parseFileForTodos('plain', 'plain.md', '', '- [ ] visible');
    run.workspace.setState({ encryptedFiles: new Set(['secret']) } as never);
    run.eventBus.emit('files-locked');
    expect(state().getAllItems().map((t) => t.text)).toEqual(['visible']);
    expect(state().isScanned('secret')).toBe(true);
  });

  it('keeps one pending scroll target, taken or cleared only for its own file', async () => {
    const { setPendingScroll, takePendingScroll, clearPendingScroll } = await import('./todoStore');
    setPendingScroll('a', 12);
    clearPendingScroll('b');
    expect(takePendingScroll('b')).toBeNull();
    expect(takePendingScroll('a')).toBe(12);
    expect(takePendingScroll('a')).toBeNull();
    setPendingScroll('a', 3);
    setPendingScroll('c', 4);
    expect(takePendingScroll('a')).toBeNull();
    clearPendingScroll('c');
    expect(takePendingScroll('c')).toBeNull();
  });
});

describe('following the workspace tree', () => {
  const FILES = { 'a.md': '- [ ] task a', 'Work/b.md': '- [ ] task b' };
  type Where = { fileName: string; folderPath: string } | 'gone';
  const whereIs = (bed: Bed, text: string): Where => {
    const task = bed.todos.getState().getAllItems().find((t) => t.text === text);
    return task ? { fileName: task.fileName, folderPath: task.folderPath } : 'gone';
  };

  it.each<[string, (bed: Bed) => Promise<unknown>, Where, Where]>([
    ['deleting a note', async (bed) => bed.workspace.getState().deleteFile((await bed.node('a.md')).id), 'gone', { fileName: 'b.md', folderPath: 'Notes/Work' }],
    ['deleting a folder the tree never opened', async (bed) => bed.workspace.getState().deleteFile((await bed.node('Work')).id), { fileName: 'a.md', folderPath: 'Notes' }, 'gone'],
    ['renaming a note', async (bed) => bed.workspace.getState().renameFile((await bed.node('a.md')).id, 'renamed.md'), { fileName: 'renamed.md', folderPath: 'Notes' }, { fileName: 'b.md', folderPath: 'Notes/Work' }],
    ['renaming a folder', async (bed) => bed.workspace.getState().renameFile((await bed.node('Work')).id, 'Job'), { fileName: 'a.md', folderPath: 'Notes' }, { fileName: 'b.md', folderPath: 'Notes/Job' }],
    ['moving a note into a folder', async (bed) => bed.workspace.getState().moveFile((await bed.node('a.md')).id, (await bed.node('Work')).id), { fileName: 'a.md', folderPath: 'Notes/Work' }, { fileName: 'b.md', folderPath: 'Notes/Work' }],
    ['removing the root folder', async (bed) => bed.workspace.getState().removeDirectory(bed.root.id), 'gone', 'gone'],
    [
      'a note deleted by another program, seen at the next listing',
      async (bed) => {
        await rm(join(bed.notes, 'a.md'));
        await bed.workspace.getState().refreshDirectory(bed.root.id);
      },
      'gone',
      { fileName: 'b.md', folderPath: 'Notes/Work' },
    ],
  ])('%s', async (_label, change, a, b) => {
    const bed = await openNotes(FILES);
    await bed.todos.getState().scanDirectory(bed.root.id, 'Notes');
    await change(bed);
    await bed.settle();
    expect(whereIs(bed, 'task a')).toEqual(a);
    expect(whereIs(bed, 'task b')).toEqual(b);
    noToasts(bed);
  });

  it('waits while a folder is being locked, then follows what changed meanwhile', async () => {
    const bed = await openNotes(FILES);
    await bed.todos.getState().scanDirectory(bed.root.id, 'Notes');
    const warn = vi.spyOn(console, 'warn');
    const work = await bed.node('Work');
    // The operation holds the folder and lists its root anew as it goes.
    bed.workspace.setState({ busyFolders: { [work.id]: 'lock' } });
    await rm(join(bed.notes, 'a.md'));
    bed.workspace.setState((s) => ({
      directories: s.directories.map((d) => ({ ...d, children: d.children.filter((c) => c.name !== 'a.md') })),
    }));
    expect(whereIs(bed, 'task a')).toEqual({ fileName: 'a.md', folderPath: 'Notes' });
    expect(warn).not.toHaveBeenCalled();

    bed.workspace.setState({ busyFolders: {} });
    await bed.settle();
    expect(whereIs(bed, 'task a')).toBe('gone');
    expect(whereIs(bed, 'task b')).toEqual({ fileName: 'b.md', folderPath: 'Notes/Work' });
    expect(warn).not.toHaveBeenCalled();
  });

  it('follows a scanned sub-folder through a rename and drops its tasks when it is deleted', async () => {
    const bed = await openNotes(FILES);
    const work = await bed.node('Work');
    await bed.todos.getState().scanDirectory(work.id, 'Work');
    expect(whereIs(bed, 'task b')).toEqual({ fileName: 'b.md', folderPath: 'Work' });
    await bed.workspace.getState().renameFile(work.id, 'Job');
    await bed.settle();
    expect(whereIs(bed, 'task b')).toEqual({ fileName: 'b.md', folderPath: 'Job' });
    await bed.workspace.getState().deleteFile(work.id);
    await bed.settle();
    expect(whereIs(bed, 'task b')).toBe('gone');
    expect(bed.todos.getState().isScanned(work.id)).toBe(false);
  });

  it('reads a removed and re-added folder again when it is scanned anew', async () => {
    const bed = await openNotes(FILES);
    await bed.todos.getState().scanDirectory(bed.root.id, 'Notes');
    bed.workspace.getState().removeDirectory(bed.root.id);
    await bed.settle();
    await bed.workspace.getState().addDirectory();
    const again = bed.workspace.getState().directories[0]!;
    await bed.todos.getState().scanDirectory(again.id, 'Notes');
    expect(whereIs(bed, 'task a')).toEqual({ fileName: 'a.md', folderPath: 'Notes' });
    expect(whereIs(bed, 'task b')).toEqual({ fileName: 'b.md', folderPath: 'Notes/Work' });
  });

  it('drops the tasks of a note the editor parsed when the note is deleted', async () => {
    const bed = await openNotes({ 'a.md': '- [ ] task a' });
    const note = bed.root.children[0]!;
    bed.todos.getState().parseFileForTodos(note.id, note.name, '', '- [ ] task a');
    await bed.workspace.getState().deleteFile(note.id);
    await bed.settle();
    expect(whereIs(bed, 'task a')).toBe('gone');
  });

  it('leaves tasks alone when a listing is only older than the scan', async () => {
    const bed = await openNotes({ 'a.md': '- [ ] task a' });
    // Written by another program after the tree listed the folder: the tree does not know it.
    await writeFile(join(bed.notes, 'new.md'), '- [ ] task new');
    await bed.todos.getState().scanDirectory(bed.root.id, 'Notes');
    bed.workspace.setState({ folderChildren: { ...bed.workspace.getState().folderChildren } });
    await bed.settle();
    expect(whereIs(bed, 'task new')).toEqual({ fileName: 'new.md', folderPath: 'Notes' });
  });
});
