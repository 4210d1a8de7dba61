// @vitest-environment jsdom
// An edit made outside the editor (ticking a task of a closed note) against saves and
// opens of the same note that overlap it: the edit starts from the latest text, and an
// editor opening while the edit is written shows the edited text. Deterministic runs on an
// in-memory service, then both orders through the real host and the real disk.
import 'fake-indexeddb/auto';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorStore } from '../editor/editorStore';
import type { FileService } from '../services/fileService';
import { registerCloudService } from '../services/fileServices';
import { MemoryFileService } from '../shell/sidebar/testing/memoryFileService';
import { cleanUpBeds, openNotes } from '../todo/testing/todoBed';
import { useFileSystemStore } from './fileSystemStore';
import { registerPendingSave } from './pendingSaves';

const tick = (text: string) => text.replace('- [ ] one', '- [~] one');
const macrotask = () => new Promise<void>((resolve) => setImmediate(resolve));

/** Holds the service's next save before it reaches the disk until released. */
function holdNextSave(service: FileService) {
  let held = false;
  let release!: () => void;
  const gate = new Promise<void>((resolve) => (release = resolve));
  const write = service.writeFileTracked.bind(service);
  vi.spyOn(service, 'writeFileTracked').mockImplementationOnce(async (...args) => {
    held = true;
    await gate;
    return write(...args);
  });
  return {
    release,
    async started() {
      for (let i = 0; !held; i++) {
        if (i > 1000) throw new Error('the save never started');
        await macrotask();
      }
    },
  };
}

afterEach(async () => {
  vi.restoreAllMocks();
  localStorage.clear();
  await cleanUpBeds();
});

describe('on an in-memory service', () => {
  const initialWorkspace = useFileSystemStore.getState();
  const initialEditor = editorStore.getState();
  const store = () => useFileSystemStore.getState();
  let drive: MemoryFileService;
  const ID = 'A/plan.md';
  const onDisk = () => drive.entries.get(ID)?.text;

  beforeEach(async () => {
    useFileSystemStore.setState(initialWorkspace, true);
    editorStore.setState(initialEditor, true);
    drive = new MemoryFileService('google-drive');
    registerCloudService('google-drive', async () => drive);
    drive.seed('A', 'Alpha', { 'plan.md': '- [ ] one\n' });
    await store().addDriveDirectory('A', 'Alpha');
    expect(await store().openFile(ID)).toBe('- [ ] one\n');
  });

  it('an edit waits for a save of the note that is still being written, and keeps what it wrote', async () => {
    const save = holdNextSave(drive);
    const saving = store().saveFile(ID, '- [ ] one\ntyped\n');
    await save.started();
    const editing = store().editFile(ID, 'plan.md', tick);
    await macrotask();
    save.release();
    await saving;
    expect(await editing).toEqual({ content: '- [~] one\ntyped\n', queued: false });
    expect(onDisk()).toBe('- [~] one\ntyped\n');
  });

  it('an edit writes a save an editor still holds back first, and starts from it', async () => {
    const unregister = registerPendingSave({ fileId: ID, flush: () => store().saveFile(ID, '- [ ] one\nnot saved yet\n') });
    expect(await store().editFile(ID, 'plan.md', tick)).toMatchObject({ content: '- [~] one\nnot saved yet\n' });
    expect(onDisk()).toBe('- [~] one\nnot saved yet\n');
    unregister();
  });

  it('a note opened while an edit of it is being written opens with the edit', async () => {
    const save = holdNextSave(drive);
    const editing = store().editFile(ID, 'plan.md', tick);
    await save.started();
    const opening = store().openFile(ID);
    const progress = { opened: false };
    void opening.then(() => (progress.opened = true));
    await macrotask();
    expect(progress.opened).toBe(false);
    save.release();
    await editing;
    expect(await opening).toBe('- [~] one\n');
  });
});

describe('through the real host', () => {
  async function scannedPlan() {
    const bed = await openNotes({ 'plan.md': '- [ ] one\n- [ ] two\n' });
    await bed.todos.getState().scanDirectory(bed.root.id, 'Notes');
    const item = bed.todos.getState().getAllItems().find((t) => t.text === 'one')!;
    const path = join(bed.notes, 'plan.md');
    // The note was open in an editor once: its text is cached.
    expect(await bed.workspace.getState().openFile(item.fileId)).toBe('- [ ] one\n- [ ] two\n');
    return { ...bed, item, path };
  }

  it('a tick while the closed note’s last typing is still being saved keeps the typing', async () => {
    const bed = await scannedPlan();
    const save = holdNextSave(bed.localService);
    const saving = bed.workspace.getState().saveFile(bed.item.fileId, '- [ ] one\n- [ ] two\ntyped\n');
    await save.started();
    const ticking = bed.toggleTodo(bed.item);
    await macrotask();
    save.release();
    await Promise.all([saving, ticking]);

    expect(await readFile(bed.path, 'utf8')).toBe('- [~] one\n- [ ] two\ntyped\n');
    expect(bed.toasts.error).not.toHaveBeenCalled();
  });

  it('an editor opening while a tick is written shows the tick, and its next save keeps it', async () => {
    const bed = await scannedPlan();
    const save = holdNextSave(bed.localService);
    const ticking = bed.toggleTodo(bed.item);
    await save.started();
    const opening = bed.workspace.getState().openFile(bed.item.fileId);
    await macrotask();
    save.release();
    await ticking;
    const shown = await opening;
    expect(shown).toBe('- [~] one\n- [ ] two\n');

    await bed.workspace.getState().saveFile(bed.item.fileId, shown + 'typed in the editor\n');
    expect(await readFile(bed.path, 'utf8')).toBe('- [~] one\n- [ ] two\ntyped in the editor\n');
    expect(bed.toasts.error).not.toHaveBeenCalled();
  });
});
