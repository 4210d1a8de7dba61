// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import { preferencesStore } from '../preferencesStore';
import { IDLE_CHECK_INTERVAL_MS } from './idleTimer';
import { useIdleAutoLock } from './useIdleAutoLock';

const MINUTE = 60_000;
const initialWorkspace = useFileSystemStore.getState();
const initialPreferences = preferencesStore.getState();
let lockAllFiles: ReturnType<typeof vi.fn<() => Promise<void>>>;

beforeEach(() => {
  vi.useFakeTimers();
  lockAllFiles = vi.fn(async () => {});
  useFileSystemStore.setState(
    { ...initialWorkspace, encryptedFiles: new Set(), folderSessionKeys: {}, lockAllFiles },
    true,
  );
  preferencesStore.setState(initialPreferences, true);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const idleFor = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe('idle auto-lock', () => {
  it('with a known encrypted note and 5 minutes set, locks all once within 15 s of the timeout', () => {
    preferencesStore.getState().setAutoLockTimeout(5);
    useFileSystemStore.setState({ encryptedFiles: new Set(['A/plan.md']) });
    renderHook(() => useIdleAutoLock());
    idleFor(5 * MINUTE - 1);
    expect(lockAllFiles).not.toHaveBeenCalled();
    idleFor(IDLE_CHECK_INTERVAL_MS);
    expect(lockAllFiles).toHaveBeenCalledTimes(1);
    idleFor(30 * MINUTE);
    expect(lockAllFiles).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['nothing is encrypted or unlocked', 15, {}],
    ['the timeout is off', 0, { encryptedFiles: new Set(['A/plan.md']) }],
  ])('does not run while %s', (_case, minutes, state) => {
    preferencesStore.getState().setAutoLockTimeout(minutes);
    useFileSystemStore.setState(state);
    renderHook(() => useIdleAutoLock());
    idleFor(120 * MINUTE);
    expect(lockAllFiles).not.toHaveBeenCalled();
  });

  it('an unlocked encrypted folder is enough to run it', () => {
    useFileSystemStore.setState({ folderSessionKeys: { 'A/Journal': 'pw' } });
    renderHook(() => useIdleAutoLock());
    idleFor(15 * MINUTE + IDLE_CHECK_INTERVAL_MS);
    expect(lockAllFiles).toHaveBeenCalledTimes(1);
  });

  it('a change of the timeout or of what can be locked starts the wait afresh', () => {
    preferencesStore.getState().setAutoLockTimeout(5);
    useFileSystemStore.setState({ encryptedFiles: new Set(['A/plan.md']) });
    renderHook(() => useIdleAutoLock());
    idleFor(4 * MINUTE);
    act(() => preferencesStore.getState().cycleAutoLockTimeout());
    // 15 minutes now, counted from the change.
    idleFor(14 * MINUTE);
    expect(lockAllFiles).not.toHaveBeenCalled();
    // Nothing left to lock stops it; something again starts it from now.
    act(() => useFileSystemStore.setState({ encryptedFiles: new Set() }));
    idleFor(MINUTE);
    act(() => useFileSystemStore.setState({ encryptedFiles: new Set(['A/other.md']) }));
    idleFor(14 * MINUTE);
    expect(lockAllFiles).not.toHaveBeenCalled();
    idleFor(MINUTE + IDLE_CHECK_INTERVAL_MS);
    expect(lockAllFiles).toHaveBeenCalledTimes(1);
  });
});
