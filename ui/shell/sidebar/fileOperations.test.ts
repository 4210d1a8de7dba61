// @vitest-environment jsdom
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import { revealInFileManager, transferEntry } from './fileOperations';
import { registerMemoryClouds, spyOnToasts, type ToastSpies } from './testing/memoryClouds';
import type { MemoryFileService } from './testing/memoryFileService';

const initialWorkspace = useFileSystemStore.getState();
let drive: MemoryFileService;
let onedrive: MemoryFileService;
let toasts: ToastSpies;

beforeEach(async () => {
  localStorage.clear();
  useFileSystemStore.setState(initialWorkspace, true);
  ({ drive, onedrive } = registerMemoryClouds());
  drive.seed('A', 'Alpha', { 'note.md': 'text' });
  onedrive.seed('B', 'Beta', { 'shelf/keep.md': '' });
  await useFileSystemStore.getState().addDriveDirectory('A', 'Alpha');
  await useFileSystemStore.getState().addOneDriveDirectory('B', 'Beta');
  toasts = spyOnToasts();
});

afterEach(() => {
  vi.restoreAllMocks();
  delete globalThis.__mirelHost;
});

describe('revealInFileManager', () => {
  it('asks the host to reveal the path the service reports', async () => {
    const invoke = vi.fn(async () => null);
    globalThis.__mirelHost = { invoke };
    drive.pathOf = (id) => `/home/me/${id}`;
    await revealInFileManager('A/note.md');
    expect(invoke).toHaveBeenCalledWith('opener.reveal_item_in_dir', { paths: ['/home/me/A/note.md'] });
  });

  it('stays silent without a path, when the look-up fails and when the host refuses', async () => {
    const invoke = vi.fn(async () => {
      throw new Error('No such file or directory (os error 2)');
    });
    globalThis.__mirelHost = { invoke };
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await revealInFileManager('A/note.md');
    await revealInFileManager('A/missing.md');
    expect(invoke).not.toHaveBeenCalled();
    drive.pathOf = (id) => `/home/me/${id}`;
    await expect(revealInFileManager('A/note.md')).resolves.toBeUndefined();
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(toasts.error).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalled();
  });
});

describe('transferEntry', () => {
  const request = (targetId: string) => ({
    id: 'A/note.md',
    name: 'note.md',
    sourceRootId: 'A',
    target: { kind: 'folder' as const, id: targetId, name: 'shelf', rootId: 'B' },
  });

  it('moves across sources: the copy arrives, the original goes, and the toast names both', async () => {
    await transferEntry(request('B/shelf'), 'move');
    expect(onedrive.entries.get('B/shelf/note.md')?.text).toBe('text');
    expect(drive.entries.has('A/note.md')).toBe(false);
    expect(toasts.success).toHaveBeenCalledWith('Moved "note.md" to "shelf"');
    expect(useFileSystemStore.getState().expandedFolders.has('B/shelf')).toBe(true);
  });

  it('refuses a target that no open root holds', async () => {
    await transferEntry(request('Z/elsewhere'), 'copy');
    expect(toasts.error).toHaveBeenCalledWith('Target directory not found');
    expect(onedrive.calls.filter(([method]) => method === 'createFile')).toEqual([]);
  });

  it('reports a failed transfer with its message', async () => {
    vi.spyOn(onedrive, 'createFile').mockRejectedValue(new Error('quota exceeded'));
    await transferEntry(request('B/shelf'), 'copy');
    expect(toasts.error).toHaveBeenCalledWith('Transfer failed: quota exceeded');
    expect(toasts.success).not.toHaveBeenCalled();
    expect(drive.entries.has('A/note.md')).toBe(true);
  });
});
