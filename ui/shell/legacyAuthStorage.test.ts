// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearLegacyAuthStorage } from './legacyAuthStorage';

const CLIENT_ID = '6f1c2a9e-0000-4b7d-9a61-c1d2e3f4a5b6';

beforeEach(() => {
  localStorage.clear();
  for (const key of [
    'nolvik:googleToken',
    'nolvik:googleTokenExpiry',
    'nolvik:preferences',
    'msal.account.keys',
    'msal.token.keys.x',
    `${CLIENT_ID}.idtoken`,
    `account-${CLIENT_ID}-login`,
    'notmsal.thing',
    'nolvik:openDirs',
  ]) {
    localStorage.setItem(key, 'v');
  }
});

afterEach(() => vi.restoreAllMocks());

const remaining = () => Object.keys(localStorage).sort();

describe('clearLegacyAuthStorage', () => {
  it('removes the old tokens, every "msal." key and every key holding the client id', () => {
    clearLegacyAuthStorage(localStorage, CLIENT_ID);
    expect(remaining()).toEqual(['nolvik:openDirs', 'nolvik:preferences', 'notmsal.thing']);
  });

  it('skips the client-id rule when the build has no client id', () => {
    clearLegacyAuthStorage(localStorage, '');
    expect(remaining()).toEqual(
      [`${CLIENT_ID}.idtoken`, `account-${CLIENT_ID}-login`, 'nolvik:openDirs', 'nolvik:preferences', 'notmsal.thing'].sort(),
    );
  });

  it('expires the sign-in cache cookie', () => {
    const cookie = vi.spyOn(document, 'cookie', 'set');
    clearLegacyAuthStorage(localStorage, CLIENT_ID);
    expect(cookie).toHaveBeenCalledWith('msal.cache.encryption=; max-age=0; path=/');
  });

  it.each([
    ['the storage refuses a removal', () => clearLegacyAuthStorage({ removeItem: () => { throw new Error('denied'); } } as unknown as Storage, CLIENT_ID)],
    ['the page may not reach its storage at all', () => {
      vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => { throw new DOMException('denied', 'SecurityError'); });
      clearLegacyAuthStorage(undefined, CLIENT_ID);
    }],
  ])('logs a failure and carries on when %s', (_case, clear) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(clear).not.toThrow();
    expect(warn).toHaveBeenCalledWith('[legacyAuthStorage] could not clear old tokens:', expect.anything());
  });
});
