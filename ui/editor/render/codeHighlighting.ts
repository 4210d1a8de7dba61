// Fenced code coloured in its language.
import type { LanguageDescription } from '@codemirror/language';
import type { Extension } from '@codemirror/state';

/** The languages fenced code is looked up in (filled in with the language collection). */
export const codeLanguages: LanguageDescription[] = [];

/** The colours of highlighted tokens. */
export const codeHighlighting: Extension = [];
