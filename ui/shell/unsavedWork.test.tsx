// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorStore, INITIAL_EDITOR_STATE, type FileStatus, type SaveStatus } from '../editor/editorStore';
import { useFileSystemStore } from '../workspace/fileSystemStore';
import { registerPendingSave } from '../workspace/pendingSaves';
import type { ConflictRecord } from '../workspace/savePipeline';
import { hasUnsavedWork, useLeavePageGuard } from './unsavedWork';

const initialEditor = editorStore.getState();
const initialWorkspace = useFileSystemStore.getState();

const statusOf = (saveStatus: SaveStatus): FileStatus => ({ dirty: saveStatus !== 'saved', saveStatus });
const conflict = (patch: Partial<ConflictRecord> = {}): ConflictRecord => ({
  fileId: 'c',
  fileName: 'c.md',
  payload: 'mine',
  staged: false,
  ...patch,
});

beforeEach(() => {
  editorStore.setState({ ...initialEditor, ...INITIAL_EDITOR_STATE }, true);
  useFileSystemStore.setState(initialWorkspace, true);
});

afterEach(() => cleanup());

describe('hasUnsavedWork', () => {
  it.each<[string, SaveStatus[], ConflictRecord[], boolean]>([
    ['nothing open', [], [], false],
    ['every note saved', ['saved', 'saved'], [], false],
    ['a write queued for later (already staged)', ['saved', 'queued'], [], false],
    ['a note unsaved', ['saved', 'unsaved'], [], true],
    ['a save running', ['saving'], [], true],
    ['a save that failed', ['error'], [], true],
    ['a note in conflict', ['conflict'], [], true],
    ['a conflict held only in memory', [], [conflict()], true],
    ['a conflict staged in the browser database', [], [conflict({ staged: true })], false],
    ['a conflict being discarded', [], [conflict({ discarding: true })], false],
    ['one settled and one waiting conflict', [], [conflict({ discarding: true }), conflict({ fileId: 'd' })], true],
  ])('%s → %s', (_case, statuses, conflicts, expected) => {
    const fileStatus = Object.fromEntries(statuses.map((status, i) => [`f${i}`, statusOf(status)]));
    const saveConflicts = Object.fromEntries(conflicts.map((record) => [record.fileId, record]));
    expect(hasUnsavedWork(fileStatus, saveConflicts)).toBe(expected);
  });

  it('reads the stores when given nothing', () => {
    expect(hasUnsavedWork()).toBe(false);
    editorStore.getState().setSaveStatus('a', 'unsaved');
    expect(hasUnsavedWork()).toBe(true);
  });
});

function Guard() {
  useLeavePageGuard();
  return null;
}

function beforeUnload(): BeforeUnloadEvent {
  // The legacy factory is the only way to make one: the interface has no constructor.
  const event = document.createEvent('BeforeUnloadEvent') as BeforeUnloadEvent;
  event.initEvent('beforeunload', false, true);
  // jsdom keeps Event's boolean returnValue here; browsers have a text attribute.
  Object.defineProperty(event, 'returnValue', { value: '', writable: true });
  window.dispatchEvent(event);
  return event;
}

describe('the leave-page guard', () => {
  it('asks for confirmation only while work is unsaved', () => {
    render(<Guard />);
    expect(beforeUnload().defaultPrevented).toBe(false);

    editorStore.getState().setSaveStatus('a', 'saving');
    const event = beforeUnload();
    expect(event.defaultPrevented).toBe(true);
    expect(event.returnValue).toBe('You have unsaved changes.');

    editorStore.getState().setSaveStatus('a', 'saved');
    expect(beforeUnload().defaultPrevented).toBe(false);
  });

  it('flushes pending saves when the page hides or is put away, and not when it shows', () => {
    const flush = vi.fn(async () => undefined);
    const unregister = registerPendingSave({ fileId: 'a', flush });
    render(<Guard />);
    const visibility = vi.spyOn(document, 'visibilityState', 'get');

    visibility.mockReturnValue('visible');
    document.dispatchEvent(new Event('visibilitychange'));
    expect(flush).not.toHaveBeenCalled();

    visibility.mockReturnValue('hidden');
    document.dispatchEvent(new Event('visibilitychange'));
    expect(flush).toHaveBeenCalledTimes(1);

    window.dispatchEvent(new Event('pagehide'));
    expect(flush).toHaveBeenCalledTimes(2);

    cleanup();
    window.dispatchEvent(new Event('pagehide'));
    expect(beforeUnload().defaultPrevented).toBe(false);
    expect(flush).toHaveBeenCalledTimes(2);
    unregister();
    visibility.mockRestore();
  });
});
