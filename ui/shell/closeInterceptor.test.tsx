// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorStore, INITIAL_EDITOR_STATE } from '../editor/editorStore';
import { useFileSystemStore } from '../workspace/fileSystemStore';
import { registerPendingSave } from '../workspace/pendingSaves';
import { CLOSE_REQUESTED_EVENT, createCloseInterceptor, useCloseInterceptor } from './closeInterceptor';

function closeRequest(): { event: CustomEvent; allowed: boolean } {
  const event = new CustomEvent(CLOSE_REQUESTED_EVENT, { cancelable: true });
  const allowed = window.dispatchEvent(event);
  return { event, allowed };
}

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

describe('the close interceptor', () => {
  function setup(state: { conflicts: boolean; unsaved: boolean }) {
    const flush = deferred();
    const deps = {
      hasWaitingConflicts: () => state.conflicts,
      hasUnsavedWork: () => state.unsaved,
      openConflictDialog: vi.fn(),
      showBeforeCloseNotice: vi.fn(),
      flushPendingSaves: vi.fn(() => flush.promise),
      closeWindow: vi.fn(async () => null),
    };
    const interceptor = createCloseInterceptor(deps);
    const request = () => {
      const event = new Event('close', { cancelable: true });
      interceptor.onCloseRequested(event);
      return event.defaultPrevented;
    };
    return { deps, request, finishFlush: flush.resolve };
  }

  it.each<[string, { conflicts: boolean; unsaved: boolean }, boolean]>([
    ['nothing unsaved: the window closes at once', { conflicts: false, unsaved: false }, false],
    ['unsaved work: the close is held for saving', { conflicts: false, unsaved: true }, true],
    ['a waiting conflict: the first close is held', { conflicts: true, unsaved: false }, true],
  ])('%s', (_case, state, held) => {
    const { request } = setup(state);
    expect(request()).toBe(held);
  });

  it('shows the conflicts on the first request and lets the second through', () => {
    // A conflict staged in the browser's database is not unsaved work.
    const { deps, request } = setup({ conflicts: true, unsaved: false });
    expect(request()).toBe(true);
    expect(deps.openConflictDialog).toHaveBeenCalledTimes(1);
    expect(deps.showBeforeCloseNotice).toHaveBeenCalledTimes(1);

    expect(request()).toBe(false);
    expect(deps.openConflictDialog).toHaveBeenCalledTimes(1);
    expect(deps.flushPendingSaves).not.toHaveBeenCalled();
  });

  it('on the second request with an unstaged conflict, saves what it can and then closes', async () => {
    const { deps, request, finishFlush } = setup({ conflicts: true, unsaved: true });
    expect(request()).toBe(true);
    expect(deps.flushPendingSaves).not.toHaveBeenCalled();

    expect(request()).toBe(true);
    expect(deps.openConflictDialog).toHaveBeenCalledTimes(1);
    expect(deps.flushPendingSaves).toHaveBeenCalledTimes(1);
    finishFlush();
    await vi.waitFor(() => expect(deps.closeWindow).toHaveBeenCalledTimes(1));
  });

  it('closes only after the flush, and lets requests pass while it runs', async () => {
    const { deps, request, finishFlush } = setup({ conflicts: false, unsaved: true });
    expect(request()).toBe(true);
    await Promise.resolve();
    expect(deps.closeWindow).not.toHaveBeenCalled();

    // The user closing again meanwhile, or the page's own close, is not held again.
    expect(request()).toBe(false);
    expect(deps.flushPendingSaves).toHaveBeenCalledTimes(1);

    finishFlush();
    await vi.waitFor(() => expect(deps.closeWindow).toHaveBeenCalledTimes(1));
  });

  it('holds the next request again when the window could not be closed', async () => {
    const { deps, request, finishFlush } = setup({ conflicts: false, unsaved: true });
    deps.closeWindow.mockRejectedValueOnce(new Error('gone'));
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    finishFlush();
    request();
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('[App] could not close the window:', expect.any(Error)));
    expect(request()).toBe(true);
    expect(deps.flushPendingSaves).toHaveBeenCalledTimes(2);
    error.mockRestore();
  });
});

describe('useCloseInterceptor on the desktop host', () => {
  const initialEditor = editorStore.getState();
  const initialWorkspace = useFileSystemStore.getState();
  let calls: string[];
  let answerListen: (() => void) | null;
  /** The host answers "event.listen" only when the test says so. */
  let holdListen: boolean;

  beforeEach(() => {
    editorStore.setState({ ...initialEditor, ...INITIAL_EDITOR_STATE }, true);
    useFileSystemStore.setState(initialWorkspace, true);
    calls = [];
    answerListen = null;
    holdListen = false;
    globalThis.__mirelHost = {
      invoke: (cmd) => {
        calls.push(cmd);
        if (cmd === 'event.listen' && holdListen) {
          return new Promise<null>((resolve) => (answerListen = () => resolve(null)));
        }
        return Promise.resolve(null);
      },
    };
  });

  afterEach(async () => {
    vi.useRealTimers();
    cleanup();
    // The host answers the unmount's "event.unlisten" before it goes away.
    await new Promise((resolve) => setTimeout(resolve, 0));
    delete globalThis.__mirelHost;
    vi.restoreAllMocks();
  });

  function Harness({ onOpen }: { onOpen: () => void }) {
    useCloseInterceptor(onOpen);
    return null;
  }

  it('asks the host to hold close requests, and stops when unmounted', async () => {
    holdListen = true;
    render(<Harness onOpen={() => {}} />);
    await vi.waitFor(() => expect(calls).toEqual(['event.listen']));
    answerListen!();
    cleanup();
    await vi.waitFor(() => expect(calls).toEqual(['event.listen', 'event.unlisten']));
    // The page no longer holds anything.
    useFileSystemStore.setState({
      saveConflicts: { a: { fileId: 'a', fileName: 'a.md', payload: 'x', staged: false } },
    });
    expect(closeRequest().allowed).toBe(true);
  });

  it('unmounted before the host answered, removes the hold once it has', async () => {
    holdListen = true;
    render(<Harness onOpen={() => {}} />);
    await vi.waitFor(() => expect(calls).toEqual(['event.listen']));
    cleanup();
    await Promise.resolve();
    expect(calls).toEqual(['event.listen']);
    answerListen!();
    await vi.waitFor(() => expect(calls).toEqual(['event.listen', 'event.unlisten']));
  });

  it('first close with a waiting conflict: held, dialog opened, notice shown; second: closes', async () => {
    const info = vi.spyOn(toast, 'info');
    const onOpen = vi.fn();
    render(<Harness onOpen={onOpen} />);
    useFileSystemStore.setState({
      saveConflicts: { a: { fileId: 'a', fileName: 'a.md', payload: 'x', staged: true } },
    });

    const first = closeRequest();
    expect(first.allowed).toBe(false);
    expect(onOpen).toHaveBeenCalledTimes(1);
    expect(info).toHaveBeenCalledWith(
      'Choose what to keep first: your version of a changed note is lost on closing. Close again to quit anyway.',
    );

    const second = closeRequest();
    expect(second.allowed).toBe(true);
    expect(onOpen).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => expect(calls).toEqual(['event.listen']));
  });

  it('with unsaved work waits at most ten seconds for the saves, then closes the window', async () => {
    vi.useFakeTimers();
    const stuck = vi.fn(() => new Promise<never>(() => {}));
    const unregister = registerPendingSave({ fileId: 'a', flush: stuck });
    editorStore.getState().setSaveStatus('a', 'unsaved');
    render(<Harness onOpen={() => {}} />);

    expect(closeRequest().allowed).toBe(false);
    expect(stuck).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(9_900));
    expect(calls).not.toContain('window.close');
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(calls).toEqual(['event.listen', 'window.close']);
    unregister();
  });

  it('adds nothing in a browser', async () => {
    delete globalThis.__mirelHost;
    editorStore.getState().setSaveStatus('a', 'unsaved');
    render(<Harness onOpen={() => {}} />);
    expect(closeRequest().allowed).toBe(true);
  });
});
