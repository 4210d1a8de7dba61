import type { DelimiterType, MarkdownConfig } from '@lezer/markdown';
import { tags } from '@lezer/highlight';

const EQUALS = 61;

const highlightDelimiter: DelimiterType = { resolve: 'Highlight', mark: 'HighlightMark' };

/**
 * "==text==" highlighting. Exactly two equals signs make a delimiter, and it may open
 * and close wherever it stands: the usual flanking rules would refuse "== spaced ==",
 * which people write and expect to see highlighted.
 */
export const highlightSyntax: MarkdownConfig = {
  defineNodes: [
    { name: 'Highlight', style: tags.special(tags.content) },
    { name: 'HighlightMark', style: tags.processingInstruction },
  ],
  parseInline: [
    {
      name: 'Highlight',
      parse(cx, next, pos) {
        if (next !== EQUALS || cx.char(pos + 1) !== EQUALS || cx.char(pos + 2) === EQUALS) {
          return -1;
        }
        return cx.addDelimiter(highlightDelimiter, pos, pos + 2, true, true);
      },
      after: 'Emphasis',
    },
  ],
};
