// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { editorStore, INITIAL_EDITOR_STATE } from '../editor/editorStore';
import type { FileNode, RootFolderNode } from '../services/fileService';
import { useFileSystemStore } from '../workspace/fileSystemStore';
import { looseFilesStore } from '../workspace/looseFilesStore';
import { findFileByName, restoreSessionAndReopen } from './reopenLastFile';

const file = (id: string, name: string): FileNode => ({ id, name, type: 'file' });
const folder = (id: string, name: string): FileNode => ({ id, name, type: 'folder' });

const ROOTS: RootFolderNode[] = [
  { id: 'r1', name: 'Notes', source: 'local', children: [folder('r1/Plan.md', 'Plan.md'), file('r1/a.md', 'a.md')] },
  { id: 'r2', name: 'Work', source: 'local', children: [file('r2/Plan.md', 'Plan.md'), file('r2/b.md', 'b.md')] },
];
const LOADED: Record<string, FileNode[]> = {
  'r1/sub': [file('r1/sub/deep.md', 'deep.md'), file('r1/sub/b.md', 'b.md')],
  'r2/sub': [file('r2/sub/deep.md', 'deep.md')],
};

describe('findFileByName', () => {
  it.each<[string, string | undefined]>([
    ['Plan.md', 'r2/Plan.md'], // the folder of that name in r1 does not count
    ['b.md', 'r2/b.md'], // top-level entries before loaded listings
    ['deep.md', 'r1/sub/deep.md'], // then the loaded listings, first found
    ['plan.md', undefined], // the name is compared exactly
    ['missing.md', undefined],
  ])('%s → %s', (name, expected) => {
    expect(findFileByName(ROOTS, LOADED, name)?.id).toBe(expected);
  });
});

describe('restoreSessionAndReopen', () => {
  const initialEditor = editorStore.getState();
  const initialWorkspace = useFileSystemStore.getState();

  beforeEach(() => {
    localStorage.clear();
    editorStore.setState({ ...initialEditor, ...INITIAL_EDITOR_STATE }, true);
    useFileSystemStore.setState(initialWorkspace, true);
  });

  function restoring(onRestore: () => void = () => {}) {
    const restoreSession = vi.fn(async () => {
      onRestore();
      useFileSystemStore.setState({ directories: ROOTS, folderChildren: LOADED });
    });
    useFileSystemStore.setState({ restoreSession });
    return restoreSession;
  }

  it('reopens the remembered note once the folders are back', async () => {
    editorStore.setState({ primaryFileName: 'deep.md' });
    const restoreSession = restoring();
    await restoreSessionAndReopen();
    expect(restoreSession).toHaveBeenCalledTimes(1);
    expect(editorStore.getState()).toMatchObject({ primaryFileId: 'r1/sub/deep.md', primaryFileName: 'deep.md' });
  });

  it('opens nothing when no note of that name is found, or none was remembered', async () => {
    editorStore.setState({ primaryFileName: 'gone.md' });
    restoring();
    await restoreSessionAndReopen();
    expect(editorStore.getState().primaryFileId).toBeNull();

    editorStore.setState({ primaryFileName: null });
    await restoreSessionAndReopen();
    expect(editorStore.getState().primaryFileId).toBeNull();
  });

  it('falls back on the first quick file of that name, read before it opens', async () => {
    looseFilesStore.setState({
      looseFiles: [
        { id: 'loose-1', name: 'scratch.md', createdAt: 1 },
        { id: 'loose-2', name: 'scratch.md', createdAt: 2 },
      ],
    });
    const openFile = vi.fn(async () => 'text');
    useFileSystemStore.setState({ openFile });
    editorStore.setState({ primaryFileName: 'scratch.md' });
    restoring();
    await restoreSessionAndReopen();
    expect(openFile).toHaveBeenCalledWith('loose-1');
    expect(editorStore.getState()).toMatchObject({ primaryFileId: 'loose-1', primaryFileName: 'scratch.md' });

    // A note of the folders comes first.
    editorStore.setState({ ...INITIAL_EDITOR_STATE, primaryFileName: 'a.md' });
    looseFilesStore.setState({ looseFiles: [{ id: 'loose-3', name: 'a.md', createdAt: 3 }] });
    await restoreSessionAndReopen();
    expect(editorStore.getState().primaryFileId).toBe('r1/a.md');
    looseFilesStore.setState({ looseFiles: [] });
  });

  it('keeps a note the user opened while the folders were restored', async () => {
    editorStore.setState({ primaryFileName: 'a.md' });
    restoring(() => editorStore.getState().openFile('r2/b.md', 'b.md'));
    await restoreSessionAndReopen();
    expect(editorStore.getState().primaryFileId).toBe('r2/b.md');
  });

  it('logs a failed restore and still looks among what is open', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    editorStore.setState({ primaryFileName: 'a.md' });
    useFileSystemStore.setState({
      directories: ROOTS,
      restoreSession: vi.fn(async () => {
        throw new Error('denied');
      }),
    });
    await restoreSessionAndReopen();
    expect(error).toHaveBeenCalledWith('[restoreSession] the opened folders could not be restored:', expect.any(Error));
    expect(editorStore.getState().primaryFileId).toBe('r1/a.md');
    error.mockRestore();
  });
});
