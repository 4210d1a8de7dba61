// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { preferencesStore, type Theme } from './preferencesStore';
import { applyTheme, toggledTheme, toggleTheme } from './theme';

const initialPreferences = preferencesStore.getState();

function systemScheme(dark: boolean) {
  vi.stubGlobal(
    'matchMedia',
    vi.fn((query: string) => ({ matches: query === '(prefers-color-scheme: dark)' && dark, media: query })),
  );
}

beforeEach(() => {
  localStorage.clear();
  preferencesStore.setState(initialPreferences, true);
  document.documentElement.className = 'dark';
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('applyTheme', () => {
  it.each<[Theme, boolean, string]>([
    ['dark', false, 'dark'],
    ['light', true, 'light'],
    ['system', true, 'dark'],
    ['system', false, 'light'],
  ])('%s with a system scheme that is dark: %s gives %s', (theme, systemDark, expected) => {
    systemScheme(systemDark);
    document.documentElement.className = expected === 'dark' ? 'light' : 'dark';
    expect(applyTheme(theme)).toBe(expected);
    expect([...document.documentElement.classList]).toEqual([expected]);
  });

  it('replaces only the theme class and leaves other classes alone', () => {
    systemScheme(false);
    document.documentElement.className = 'dark is-resizing-panel';
    applyTheme('light');
    expect([...document.documentElement.classList].sort()).toEqual(['is-resizing-panel', 'light']);
  });

  it('reads the system scheme at the moment it applies and follows no later change', () => {
    systemScheme(true);
    applyTheme('system');
    systemScheme(false);
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    applyTheme('system');
    expect(document.documentElement.classList.contains('light')).toBe(true);
  });
});

describe('toggling the theme', () => {
  it.each<[Theme, Theme]>([
    ['dark', 'light'],
    ['light', 'dark'],
    ['system', 'dark'],
  ])('from %s gives %s', (from, to) => {
    expect(toggledTheme(from)).toBe(to);
  });

  it('from "system" stores dark even when the system is light', () => {
    systemScheme(false);
    preferencesStore.getState().setTheme('system');
    toggleTheme();
    expect(preferencesStore.getState().theme).toBe('dark');
    expect(JSON.parse(localStorage.getItem('nolvik:preferences')!).state.theme).toBe('dark');
  });
});
