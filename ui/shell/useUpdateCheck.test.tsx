// @vitest-environment jsdom
// When the shell checks for updates: once per start, only on the desktop host.
import { cleanup, renderHook, waitFor } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useUpdateCheck } from './useUpdateCheck';

const toasts = vi.hoisted(() => [] as string[]);
vi.mock('sonner', () => ({ toast: Object.assign((text: string) => toasts.push(text), {}) }));

/** A host that answers every update check with `answer` and records the commands. */
function hostAnswering(answer: unknown): string[] {
  const calls: string[] = [];
  globalThis.__mirelHost = {
    invoke: async (cmd: string) => {
      calls.push(cmd);
      return cmd === 'updater.check' ? answer : null;
    },
  };
  return calls;
}

afterEach(() => {
  cleanup();
  delete globalThis.__mirelHost;
  vi.unstubAllGlobals();
  toasts.length = 0;
});

describe('useUpdateCheck', () => {
  it('checks once per start on the desktop, also when the frame mounts twice in development', async () => {
    const calls = hostAnswering({ id: 3, version: '9.0.0', currentVersion: '0.4.21', notes: '', date: '' });
    renderHook(() => useUpdateCheck(), { wrapper: StrictMode });
    await waitFor(() => expect(toasts).toEqual(['Mirel 9.0.0 is available.']));
    expect(calls).toEqual(['updater.check', 'resources.close']);
  });

  it('shows nothing once the frame is gone before the answer', async () => {
    let answer!: (value: unknown) => void;
    const calls: string[] = [];
    globalThis.__mirelHost = {
      invoke: (cmd: string) => {
        calls.push(cmd);
        return cmd === 'updater.check' ? new Promise((resolve) => (answer = resolve)) : Promise.resolve(null);
      },
    };
    const { unmount } = renderHook(() => useUpdateCheck());
    await waitFor(() => expect(calls).toEqual(['updater.check']));
    unmount();
    answer({ id: 1, version: '9.0.0', currentVersion: '0.4.21', notes: '', date: '' });
    await waitFor(() => expect(calls).toEqual(['updater.check', 'resources.close']));
    expect(toasts).toEqual([]);
  });

  it('never checks in a browser or on a mobile host', async () => {
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => {});
    renderHook(() => useUpdateCheck());
    vi.stubGlobal('navigator', { ...navigator, userAgent: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)' });
    const calls = hostAnswering(null);
    renderHook(() => useUpdateCheck());
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(calls).toEqual([]);
    expect(warned).not.toHaveBeenCalled();
    expect(toasts).toEqual([]);
  });
});
