import { ensureSyntaxTree } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { linkForPaste, markdownSyntax } from './markdownSyntax';

/** The text after pasting `pasted` over the selection between "[" and "]" of `marked`. */
function paste(marked: string, pasted: string): string | null {
  const from = marked.indexOf('[');
  const to = marked.indexOf(']') - 1;
  let state = EditorState.create({
    doc: marked.replace('[', '').replace(']', ''),
    selection: { anchor: from, head: to },
    extensions: markdownSyntax(),
  });
  ensureSyntaxTree(state, state.doc.length, 5000);
  state = state.update({}).state;
  const spec = linkForPaste(state, pasted);
  return spec ? state.update(spec).state.doc.toString() : null;
}

describe('pasting a link over a selection', () => {
  it.each([
    ['a word', 'see [docs] now', 'https://x.io/d', 'see [docs](https://x.io/d) now'],
    ['www. gets https://', 'see [docs]', 'www.x.io', 'see [docs](https://www.x.io)'],
    ['mail address', '[write]', 'mailto:a@b.c', '[write](mailto:a@b.c)'],
    ['the inside of bold text', '**[bold]**', 'https://x.io', '**[bold](https://x.io)**'],
    ['plain text is pasted as it is', 'see [docs]', 'just words', null],
    ['an empty selection', 'see [] now', 'https://x.io', null],
    ['half of a bold run', '**bo[ld** te]xt', 'https://x.io', null],
    ['inside inline code', '`co[de]`', 'https://x.io', null],
    ['inside a link', '[l[in]k](u)', 'https://x.io', null],
    ['over a highlight mark', '[==hi]==', 'https://x.io', null],
  ])('%s', (_name, marked, pasted, expected) => {
    expect(paste(marked, pasted)).toBe(expected);
  });
});
