// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SaveStatus, SelectionMode } from './editorStore';

const KEY = 'nolvik:editorState';

/** A fresh pair of stores, as after a (re)start of the page with whatever is stored now. */
async function start() {
  vi.resetModules();
  const { editorStore, isUnsavedStatus } = await import('./editorStore');
  const { preferencesStore } = await import('../shell/preferencesStore');
  return { editor: editorStore, preferences: preferencesStore, isUnsavedStatus };
}

function stored() {
  const raw = localStorage.getItem(KEY);
  return raw === null ? null : JSON.parse(raw);
}

const closedForm = (primaryFileName: string | null) => ({
  state: {
    primaryFileId: null,
    primaryFileName,
    secondaryFileId: null,
    secondaryFileName: null,
    splitMode: false,
    fileStatus: {},
  },
  version: 0,
});

beforeEach(() => {
  localStorage.clear();
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('editorStore openFile', () => {
  it('with split mode off fills the primary slot, selects the file and records it as recent', async () => {
    const { editor, preferences } = await start();
    editor.getState().selectFile('other', 'single');
    editor.getState().openFile('a', 'A.md');

    const state = editor.getState();
    expect(state).toMatchObject({
      primaryFileId: 'a',
      primaryFileName: 'A.md',
      secondaryFileId: null,
      selectedFileIds: ['a'],
      lastClickedId: 'a',
      fileStatus: { a: { dirty: false, saveStatus: 'saved' } },
    });
    expect(preferences.getState().recentFiles.map((r) => [r.fileId, r.fileName])).toEqual([['a', 'A.md']]);
  });

  it('with split mode on fills the secondary slot and leaves the selection alone', async () => {
    const { editor, preferences } = await start();
    editor.getState().openFile('a', 'A.md');
    editor.getState().selectFile('x', 'toggle');
    editor.getState().toggleSplit();
    editor.getState().openFile('b', 'B.md');

    expect(editor.getState()).toMatchObject({
      primaryFileId: 'a',
      secondaryFileId: 'b',
      secondaryFileName: 'B.md',
      splitMode: true,
      selectedFileIds: ['a', 'x'],
      lastClickedId: 'x',
    });
    expect(editor.getState().fileStatus.b).toEqual({ dirty: false, saveStatus: 'saved' });
    expect(preferences.getState().recentFiles.map((r) => r.fileId)).toEqual(['b', 'a']);
  });

  it('keeps the save state of a note that is already open', async () => {
    const { editor } = await start();
    editor.getState().openFile('a', 'A.md');
    editor.getState().setDirty('a', true);
    editor.getState().setSaveStatus('a', 'unsaved');
    editor.getState().openFile('a', 'A.md');
    expect(editor.getState().fileStatus.a).toEqual({ dirty: true, saveStatus: 'unsaved' });
  });
});

describe('editorStore split view and closing', () => {
  it('toggleSplit on, open a note on the right, toggleSplit off clears only the right slot', async () => {
    const { editor } = await start();
    editor.getState().openFile('a', 'A.md');
    editor.getState().toggleSplit();
    expect(editor.getState()).toMatchObject({ splitMode: true, secondaryFileId: null });

    editor.getState().openFile('b', 'B.md');
    expect(editor.getState()).toMatchObject({ primaryFileId: 'a', secondaryFileId: 'b' });

    editor.getState().toggleSplit();
    expect(editor.getState()).toMatchObject({
      splitMode: false,
      primaryFileId: 'a',
      primaryFileName: 'A.md',
      secondaryFileId: null,
      secondaryFileName: null,
    });
  });

  it('closeFile of the secondary note turns split mode off and forgets its status', async () => {
    const { editor } = await start();
    editor.getState().openFile('a', 'A.md');
    editor.getState().toggleSplit();
    editor.getState().openFile('b', 'B.md');
    editor.getState().closeFile('b');

    const state = editor.getState();
    expect(state).toMatchObject({ splitMode: false, secondaryFileId: null, secondaryFileName: null, primaryFileId: 'a' });
    expect(Object.keys(state.fileStatus)).toEqual(['a']);
  });

  it('closeFile of the primary note keeps the split view and its right-hand note', async () => {
    const { editor } = await start();
    editor.getState().openFile('a', 'A.md');
    editor.getState().toggleSplit();
    editor.getState().openFile('b', 'B.md');
    editor.getState().closeFile('a');

    expect(editor.getState()).toMatchObject({
      primaryFileId: null,
      primaryFileName: null,
      secondaryFileId: 'b',
      splitMode: true,
    });
    expect(Object.keys(editor.getState().fileStatus)).toEqual(['b']);
  });

  it('closeSplit clears the right slot and selects only the primary note', async () => {
    const { editor } = await start();
    editor.getState().openFile('a', 'A.md');
    editor.getState().toggleSplit();
    editor.getState().openFile('b', 'B.md');
    editor.getState().selectFile('b', 'toggle');
    editor.getState().closeSplit();
    expect(editor.getState()).toMatchObject({ splitMode: false, secondaryFileId: null, selectedFileIds: ['a'] });

    editor.getState().closeFile('a');
    editor.getState().toggleSplit();
    editor.getState().closeSplit();
    expect(editor.getState().selectedFileIds).toEqual([]);
  });
});

describe('editorStore save state', () => {
  it.each<[string, (s: { setDirty(id: string, f: boolean): void; setSaveStatus(id: string, s: SaveStatus): void }) => void, object]>([
    ['setDirty creates the entry as unsaved', (s) => s.setDirty('n', true), { dirty: true, saveStatus: 'unsaved' }],
    ['setSaveStatus creates the entry as not dirty', (s) => s.setSaveStatus('n', 'error'), { dirty: false, saveStatus: 'error' }],
  ])('%s for a note with no entry', async (_name, act, expected) => {
    const { editor } = await start();
    act(editor.getState());
    expect(editor.getState().fileStatus).toEqual({ n: expected });
  });

  it('setDirty and setSaveStatus change one field of an existing entry', async () => {
    const { editor } = await start();
    editor.getState().openFile('a', 'A.md');
    editor.getState().setDirty('a', true);
    expect(editor.getState().fileStatus.a).toEqual({ dirty: true, saveStatus: 'saved' });
    editor.getState().setSaveStatus('a', 'saving');
    expect(editor.getState().fileStatus.a).toEqual({ dirty: true, saveStatus: 'saving' });
  });

  it('setCounts records the words and characters', async () => {
    const { editor } = await start();
    editor.getState().setCounts(12, 80);
    expect(editor.getState()).toMatchObject({ wordCount: 12, charCount: 80 });
  });

  it.each<[SaveStatus | undefined, boolean]>([
    ['unsaved', true],
    ['saving', true],
    ['error', true],
    ['conflict', true],
    ['saved', false],
    ['queued', false],
    [undefined, false],
  ])('isUnsavedStatus(%s) is %s', async (status, expected) => {
    const { isUnsavedStatus } = await start();
    expect(isUnsavedStatus(status)).toBe(expected);
  });
});

describe('editorStore getActiveFileId', () => {
  it('is the primary note, or the secondary once split mode has one', async () => {
    const { editor } = await start();
    expect(editor.getState().getActiveFileId()).toBeNull();
    editor.getState().openFile('a', 'A.md');
    expect(editor.getState().getActiveFileId()).toBe('a');
    editor.getState().toggleSplit();
    expect(editor.getState().getActiveFileId()).toBe('a');
    editor.getState().openFile('b', 'B.md');
    expect(editor.getState().getActiveFileId()).toBe('b');
    editor.getState().closeSplit();
    expect(editor.getState().getActiveFileId()).toBe('a');
  });
});

describe('editorStore selectFile', () => {
  const ORDER = ['f1', 'f2', 'f3', 'f4', 'f5'];

  it.each<[string, string[], string | null, string, SelectionMode, string[], string | null]>([
    // name, selected before, anchor before, id, mode, selected after, anchor after
    ['single replaces the selection', ['f1', 'f2'], 'f1', 'f4', 'single', ['f4'], 'f4'],
    ['toggle adds an unselected file', ['f1'], 'f1', 'f3', 'toggle', ['f1', 'f3'], 'f3'],
    ['toggle removes a selected file', ['f1', 'f3'], 'f1', 'f1', 'toggle', ['f3'], 'f1'],
    ['range spans forwards from the anchor', ['f2'], 'f2', 'f4', 'range', ['f2', 'f3', 'f4'], 'f2'],
    ['range spans backwards from the anchor', ['f4'], 'f4', 'f1', 'range', ['f1', 'f2', 'f3', 'f4'], 'f4'],
    ['range onto the anchor selects just it', ['f1', 'f5'], 'f3', 'f3', 'range', ['f3'], 'f3'],
    ['range without an anchor acts as single', [], null, 'f3', 'range', ['f3'], 'f3'],
    ['range from an anchor off the list acts as single', ['gone'], 'gone', 'f2', 'range', ['f2'], 'f2'],
    ['range to a file off the list acts as single', ['f1'], 'f1', 'other', 'range', ['other'], 'other'],
  ])('%s', async (_name, before, anchor, id, mode, after, anchorAfter) => {
    const { editor } = await start();
    editor.setState({ selectedFileIds: before, lastClickedId: anchor });
    editor.getState().selectFile(id, mode, ORDER);
    expect(editor.getState().selectedFileIds).toEqual(after);
    expect(editor.getState().lastClickedId).toBe(anchorAfter);
  });

  it('clearSelection empties the selection and drops the anchor', async () => {
    const { editor } = await start();
    editor.getState().selectFile('f1', 'single');
    editor.getState().clearSelection();
    expect(editor.getState()).toMatchObject({ selectedFileIds: [], lastClickedId: null });
  });
});

describe('editorStore renames', () => {
  it('updateFileName renames every slot that holds the id', async () => {
    const { editor } = await start();
    editor.getState().openFile('a', 'A.md');
    editor.getState().toggleSplit();
    editor.getState().openFile('a', 'A.md');
    editor.getState().updateFileName('a', 'Renamed.md');
    expect(editor.getState()).toMatchObject({ primaryFileName: 'Renamed.md', secondaryFileName: 'Renamed.md' });
    editor.getState().updateFileName('zzz', 'Other.md');
    expect(editor.getState().primaryFileName).toBe('Renamed.md');
  });

  it('updateFileIdentity keeps the note open, its save state and its selection under the new id', async () => {
    const { editor } = await start();
    editor.getState().openFile('old', 'Old.md');
    editor.getState().selectFile('x', 'toggle');
    editor.getState().selectFile('old', 'toggle');
    editor.getState().selectFile('old', 'toggle');
    editor.getState().setDirty('old', true);
    editor.getState().setSaveStatus('old', 'unsaved');
    editor.getState().toggleSplit();
    editor.getState().openFile('old', 'Old.md');

    editor.getState().updateFileIdentity('old', 'new', 'New.md');

    const state = editor.getState();
    expect(state).toMatchObject({
      primaryFileId: 'new',
      primaryFileName: 'New.md',
      secondaryFileId: 'new',
      secondaryFileName: 'New.md',
      lastClickedId: 'new',
      selectedFileIds: ['x', 'new'],
    });
    expect(state.fileStatus).toEqual({ new: { dirty: true, saveStatus: 'unsaved' } });
  });

  it('updateFileIdentity leaves notes with other ids alone', async () => {
    const { editor } = await start();
    editor.getState().openFile('a', 'A.md');
    const before = editor.getState();
    editor.getState().updateFileIdentity('elsewhere', 'moved', 'Moved.md');
    const after = editor.getState();
    expect(after.primaryFileId).toBe('a');
    expect(after.fileStatus).toBe(before.fileStatus);
    expect(after.selectedFileIds).toBe(before.selectedFileIds);
  });
});

describe('editorStore persisted form', () => {
  it('holds only the primary name whatever the state was', async () => {
    const { editor } = await start();
    editor.getState().openFile('a', 'A.md');
    editor.getState().setDirty('a', true);
    editor.getState().setSaveStatus('a', 'conflict');
    editor.getState().toggleSplit();
    editor.getState().openFile('b', 'B.md');
    editor.getState().setSaveStatus('b', 'error');
    editor.getState().setCounts(5, 30);
    editor.getState().selectFile('c', 'toggle');

    expect(stored()).toEqual(closedForm('A.md'));
    const raw = localStorage.getItem(KEY) ?? '';
    for (const leak of ['"a"', '"b"', '"c"', 'B.md', 'conflict', 'error', 'true']) expect(raw).not.toContain(leak);
  });

  it('is written after every change, including closing the primary note', async () => {
    const { editor } = await start();
    expect(stored()).toBeNull();
    editor.getState().openFile('a', 'A.md');
    expect(stored()).toEqual(closedForm('A.md'));
    editor.getState().closeFile('a');
    expect(stored()).toEqual(closedForm(null));
  });

  it('brings back only the primary name after a restart', async () => {
    const first = await start();
    first.editor.getState().openFile('a', 'A.md');
    first.editor.getState().toggleSplit();
    first.editor.getState().openFile('b', 'B.md');

    const { editor } = await start();
    expect(editor.getState()).toMatchObject({
      primaryFileId: null,
      primaryFileName: 'A.md',
      secondaryFileId: null,
      secondaryFileName: null,
      splitMode: false,
      fileStatus: {},
      selectedFileIds: [],
      lastClickedId: null,
    });
  });

  it.each([
    ['ids and split mode written by hand', { primaryFileId: 'a', primaryFileName: 'A.md', splitMode: true, secondaryFileId: 'b', fileStatus: { a: { dirty: true, saveStatus: 'unsaved' } } }, 'A.md'],
    ['a name that is not text', { primaryFileName: 42 }, null],
  ])('ignores everything but a text name in a stored value with %s', async (_name, state, expectedName) => {
    localStorage.setItem(KEY, JSON.stringify({ state, version: 0 }));
    const { editor } = await start();
    expect(editor.getState()).toMatchObject({
      primaryFileId: null,
      primaryFileName: expectedName,
      secondaryFileId: null,
      splitMode: false,
      fileStatus: {},
    });
  });

  it('starts closed and warns when the stored value is not JSON', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    localStorage.setItem(KEY, '{not json');
    const { editor } = await start();
    await Promise.resolve();
    expect(editor.getState().primaryFileName).toBeNull();
    expect(warn.mock.calls[0]?.[0]).toMatch(/^\[editorStore\]/);
  });
});
