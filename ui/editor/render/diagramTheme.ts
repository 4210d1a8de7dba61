// The theme diagrams are drawn in, following the application's theme preference.
import { StateEffect, StateField } from '@codemirror/state';
import { ViewPlugin, type EditorView } from '@codemirror/view';
import { preferencesStore, type Theme } from '../../shell/preferencesStore';
import { resolveTheme, systemPrefersDark } from '../../shell/theme';

/** The diagram engine's names for the two looks. */
export type DiagramTheme = 'dark' | 'default';

export function diagramThemeFor(theme: Theme, prefersDark: () => boolean = systemPrefersDark): DiagramTheme {
  return resolveTheme(theme, prefersDark) === 'dark' ? 'dark' : 'default';
}

/** A new diagram theme: every diagram is drawn again in it. */
export const setDiagramTheme = StateEffect.define<DiagramTheme>();

export const diagramThemeField = StateField.define<DiagramTheme>({
  create: () => diagramThemeFor(preferencesStore.getState().theme),
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(setDiagramTheme)) value = effect.value;
    return value;
  },
});

/** Follows the preference while the view lives; dispatches only when the outcome changes. */
export const diagramThemeSync = ViewPlugin.define((view: EditorView) => {
  const unsubscribe = preferencesStore.subscribe((preferences) => {
    const theme = diagramThemeFor(preferences.theme);
    if (theme !== view.state.field(diagramThemeField)) view.dispatch({ effects: setDiagramTheme.of(theme) });
  });
  return { destroy: unsubscribe };
});
