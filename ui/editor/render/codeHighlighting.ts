// Fenced code coloured in its language, and the colours of every highlighted token.
import { HighlightStyle, syntaxHighlighting, type LanguageDescription } from '@codemirror/language';
import { languages } from '@codemirror/language-data';
import type { Extension } from '@codemirror/state';
import { tags as t } from '@lezer/highlight';

/**
 * The languages fenced code is looked up in: CodeMirror's collection. Each description
 * loads its mode through a dynamic import the first time a note needs it, so no mode
 * is part of the editor's own code.
 */
export const codeLanguages: readonly LanguageDescription[] = languages;

/**
 * One palette for code and Markdown alike. The same colours serve the light and the dark
 * theme. A tag without a rule of its own takes the rule of its nearest parent tag (a
 * Markdown mark is a kind of meta, a doc comment a kind of block comment).
 */
export const codeHighlightStyle = HighlightStyle.define([
  { tag: [t.keyword, t.controlKeyword, t.moduleKeyword], color: '#C678DD' },
  { tag: [t.string, t.special(t.string), t.character, t.attributeValue, t.inserted], color: '#98C379' },
  { tag: [t.comment, t.lineComment, t.blockComment], color: '#7F8C98', fontStyle: 'italic' },
  {
    tag: [t.number, t.integer, t.float, t.bool, t.null, t.atom, t.attributeName, t.changed, t.annotation],
    color: '#D19A66',
  },
  {
    tag: [
      t.typeName,
      t.namespace,
      t.definition(t.variableName),
      t.definition(t.propertyName),
      t.function(t.variableName),
      t.function(t.propertyName),
    ],
    color: '#61AFEF',
  },
  { tag: [t.className, t.propertyName], color: '#E5C07B' },
  { tag: [t.operator, t.regexp, t.escape], color: '#56B6C2' },
  { tag: [t.punctuation, t.angleBracket, t.meta], color: '#ABB2BF' },
  { tag: [t.tagName, t.special(t.variableName), t.macroName, t.self, t.deleted], color: '#E06C75' },
  { tag: t.url, color: '#61AFEF', textDecoration: 'underline' },
  { tag: t.invalid, color: '#E06C75', textDecoration: 'underline wavy' },
]);

/** The colours above for every highlighted token of the editor. */
export const codeHighlighting: Extension = syntaxHighlighting(codeHighlightStyle);
