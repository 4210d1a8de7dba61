import { commonmarkLanguage, markdown } from '@codemirror/lang-markdown';
import { syntaxTree, type LanguageDescription } from '@codemirror/language';
import type { EditorState, Extension, TransactionSpec } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { GFM } from '@lezer/markdown';
import { findCodeLanguage } from './fencedCodeLanguage';
import { highlightSyntax } from './highlightSyntax';

export interface MarkdownSyntaxOptions {
  /**
   * The languages fenced code is parsed in, found by the first word of the info string
   * (`findCodeLanguage`). A language's mode is loaded when a block first needs it; the
   * block is parsed again once it has arrived. Without them code blocks are plain text.
   */
  codeLanguages?: readonly LanguageDescription[];
}

/**
 * Mirel's Markdown: CommonMark with the GFM tables, task lists, strikethrough and
 * autolinks, plus "==" highlight; no superscript, subscript or emoji. Brings the
 * language's own high-precedence key map (Enter continues lists, tasks and quotes,
 * Backspace removes their markup) and the paste that turns a selection into a link.
 */
export function markdownSyntax(options: MarkdownSyntaxOptions = {}): Extension {
  const { codeLanguages } = options;
  return [
    markdown({
      base: commonmarkLanguage,
      extensions: [GFM, highlightSyntax],
      // The language package receives the info string's first word.
      codeLanguages: codeLanguages && ((word: string) => findCodeLanguage(codeLanguages, word)),
      addKeymap: true,
      // HTML blocks and inline HTML keep the package's HTML mode, which leaves
      // mismatched closing tags unflagged.
      completeHTMLTags: false,
      pasteURLAsLink: false,
    }),
    pasteLinkOverSelection,
  ];
}

const LINK_TEXT = /^(https?:\/\/|mailto:|xmpp:|www\.)/;

// A link inside any of these would be broken or meaningless.
const NOT_LINKABLE =
  /code|link|image|url|html|comment|processing|escape|entity|horizontalrule|mark/i;

/**
 * The change that turns the selection into "[selection](url)" when `pasted` is a
 * link, or null when the paste should go ahead as ordinary text.
 */
export function linkForPaste(state: EditorState, pasted: string): TransactionSpec | null {
  const { from, to, empty } = state.selection.main;
  if (empty || !LINK_TEXT.test(pasted)) return null;
  const url = pasted.startsWith('www.') ? `https://${pasted}` : pasted;
  let refused = false;
  syntaxTree(state).iterate({
    from,
    to,
    enter(node) {
      if (refused) return false;
      if (node.name === 'Document') return;
      const overlaps = node.from < to && node.to > from;
      const cutsSelection =
        (node.from > from && node.from < to) || (node.to > from && node.to < to);
      if ((overlaps && NOT_LINKABLE.test(node.name)) || cutsSelection) refused = true;
    },
  });
  if (refused) return null;
  return {
    changes: [
      { from, insert: '[' },
      { from: to, insert: `](${url})` },
    ],
    userEvent: 'input.paste',
    scrollIntoView: true,
  };
}

const pasteLinkOverSelection = EditorView.domEventHandlers({
  paste(event, view) {
    const text = event.clipboardData?.getData('text/plain');
    const spec = text ? linkForPaste(view.state, text) : null;
    if (!spec) return false;
    view.dispatch(spec);
    return true;
  },
});
