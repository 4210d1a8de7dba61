// The theme at run time. The start-up script (ui/theme.js) sets it before the first paint;
// from then on the preference decides, and "system" is read once at each change.
import { preferencesStore, type Theme } from './preferencesStore';

export type AppliedTheme = 'dark' | 'light';

const DARK_SCHEME_QUERY = '(prefers-color-scheme: dark)';

export function systemPrefersDark(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia(DARK_SCHEME_QUERY).matches;
}

export function resolveTheme(theme: Theme, prefersDark: () => boolean = systemPrefersDark): AppliedTheme {
  if (theme === 'system') return prefersDark() ? 'dark' : 'light';
  return theme;
}

/** Puts the theme's class on the root; other classes on it stay. */
export function applyTheme(
  theme: Theme,
  root: HTMLElement = document.documentElement,
  prefersDark: () => boolean = systemPrefersDark,
): AppliedTheme {
  const applied = resolveTheme(theme, prefersDark);
  root.classList.remove('dark', 'light');
  root.classList.add(applied);
  return applied;
}

/** "system" counts as not dark, so toggling from it always lands on dark. */
export function toggledTheme(theme: Theme): Theme {
  return theme === 'dark' ? 'light' : 'dark';
}

export function toggleTheme(): void {
  const { theme, setTheme } = preferencesStore.getState();
  setTheme(toggledTheme(theme));
}
