// How Markdown looks in the editor: the language and everything drawn over the text.
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import type { Extension } from '@codemirror/state';

export function richPresentation(): Extension {
  return markdown({ base: markdownLanguage });
}

export function remoteImagePreviewSlot(_on: boolean): Extension {
  return [];
}
