// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { authPopupReturn } from './authPopupReturn';

let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  document.body.innerHTML = '<div id="root"></div>';
  document.title = 'Mirel';
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  window.history.replaceState(null, '', '/');
});

describe('authPopupReturn', () => {
  it.each(['/', '/?code=1', '/#access_token=x', '/?stateful=1', '/#statement'])(
    'treats %s as no popup without asking the bridge',
    async (address) => {
      window.history.replaceState(null, '', address);
      const loadBridge = vi.fn();
      expect(await authPopupReturn(loadBridge)).toBe(false);
      expect(loadBridge).not.toHaveBeenCalled();
      expect(warn).not.toHaveBeenCalled();
    },
  );

  it.each(['/?state=abc', '/?x=1&state=', '/#state=abc&code=2', '/notes?view=1#code=1&state=z'])(
    'with %s and no sign-in bridge, starts normally with the address and title as they were',
    async (address) => {
      window.history.replaceState(null, '', address);
      const before = window.location.href;
      const historyLength = window.history.length;

      expect(await authPopupReturn()).toBe(false);

      expect(window.location.href).toBe(before);
      expect(document.title).toBe('Mirel');
      expect(window.history.length).toBe(historyLength);
      expect(warn).toHaveBeenCalledWith('[authPopupReturn] not a sign-in response:', expect.any(Error));
      expect(String(warn.mock.calls[0][1])).toMatch(/sign-in bridge is unavailable/);
    },
  );

  it('puts back an address and title that a failing bridge changed', async () => {
    window.history.replaceState(null, '', '/?state=abc');
    const relayToOpener = vi.fn(async () => {
      window.history.replaceState(null, '', '/elsewhere');
      document.title = 'Signing in';
      throw new Error('no matching request');
    });
    expect(await authPopupReturn(async () => ({ relayToOpener }))).toBe(false);
    expect(window.location.pathname + window.location.search).toBe('/?state=abc');
    expect(document.title).toBe('Mirel');
  });

  it('stops start-up after relaying, and says so half a second later', async () => {
    vi.useFakeTimers();
    window.history.replaceState(null, '', '/?state=abc');
    const relayToOpener = vi.fn(async () => {});
    expect(await authPopupReturn(async () => ({ relayToOpener }))).toBe(true);
    expect(relayToOpener).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(499);
    expect(document.getElementById('root')!.textContent).toBe('');
    vi.advanceTimersByTime(1);
    expect(document.getElementById('root')!.textContent).toBe('Signed in. You can close this window.');
  });
});
