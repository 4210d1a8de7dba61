// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The frame itself is not under test here: only that start-up reaches it.
vi.mock('./shell/App', () => ({ App: () => <main>the frame</main> }));
vi.mock('./shell/ToastArea', () => ({ ToastArea: () => null }));
vi.mock('./shell/desktopLayoutLoader', () => ({ desktopLayout: { load: async () => ({ default: () => null }) } }));

const clearing = vi.hoisted(() => ({ fault: null as Error | null }));
vi.mock('./shell/legacyAuthStorage', async (importOriginal) => {
  const real = await importOriginal<typeof import('./shell/legacyAuthStorage')>();
  return {
    clearLegacyAuthStorage: (...args: Parameters<typeof real.clearLegacyAuthStorage>) => {
      if (clearing.fault) throw clearing.fault;
      real.clearLegacyAuthStorage(...args);
    },
  };
});

beforeEach(() => {
  vi.resetModules();
  document.body.innerHTML = '<div id="root"></div>';
});

afterEach(() => {
  clearing.fault = null;
  vi.restoreAllMocks();
});

describe('start-up', () => {
  it.each([
    ['the page may not reach its storage', () => {
      vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => { throw new DOMException('denied', 'SecurityError'); });
    }],
    ['clearing old sign-in data throws', () => void (clearing.fault = new Error('storage broke'))],
  ])('draws the frame when %s', async (_case, breakStorage) => {
    breakStorage();
    const logged = [vi.spyOn(console, 'warn'), vi.spyOn(console, 'error')].map((spy) => spy.mockImplementation(() => {}));
    await import('./main');
    await vi.waitFor(() => expect(document.getElementById('root')!.textContent).toBe('the frame'));
    const [warn, error] = logged;
    expect(error.mock.calls.filter(([text]) => String(text).includes('failed to start'))).toEqual([]);
    // The failure is reported, by the clearing itself or by start-up.
    expect([...warn.mock.calls, ...error.mock.calls].map(([text]) => text)).toContainEqual(
      expect.stringMatching(/^\[(legacyAuthStorage|main)\]/),
    );
  });
});
