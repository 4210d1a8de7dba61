// @vitest-environment jsdom
import { ensureSyntaxTree } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { markdownSyntax } from '../rich/markdownSyntax';
import { ImageWidget } from '../rich/imageWidget';
import { embeddedImages } from './embeddedImages';

const LARGE = `data:image/png;base64,${'iVBORw0K'.repeat(700)}`;
const SMALL = 'data:image/png;base64,iVBORw0KGgo=';

function stateOf(doc: string): EditorState {
  return EditorState.create({ doc, extensions: [markdownSyntax(), embeddedImages] });
}

/** The pictures the field draws: where, and the widget's alt text and source length. */
function pictures(state: EditorState): { from: number; to: number; alt: string; chars: number }[] {
  const found: { from: number; to: number; alt: string; chars: number }[] = [];
  state.field(embeddedImages).between(0, state.doc.length, (from, to, decoration) => {
    const widget = decoration.spec.widget as ImageWidget;
    found.push({ from, to, alt: widget.alt, chars: widget.src.length });
  });
  return found;
}


describe('embedded pictures drawn from the state', () => {
  it.each([
    ['a large data URL on its own line', `intro\n\n![shot.png](${LARGE})\n\nend`, [{ from: 7, alt: 'shot.png' }]],
    ['inside a paragraph, with an escaped bracket in the alt text', `text ![a\\]b](${LARGE}) more`, [{ from: 5, alt: 'a\\]b' }]],
    ['two on one line', `![one](${LARGE}) and ![two](${LARGE})`, [{ from: 0, alt: 'one' }, { from: `![one](${LARGE}) and `.length, alt: 'two' }]],
    ['a small data URL is left to the rich presentation', `![tiny](${SMALL})`, []],
    ['a remote picture is never drawn here', `![far](https://example.com/${'a'.repeat(5000)}.png)`, []],
    ['markup split over lines is no picture', `![x](data:image/png;base64,${'A'.repeat(3000)}\n${'A'.repeat(3000)})`, []],
  ])('%s', (_name, doc, expected) => {
    expect(pictures(stateOf(doc)).map(({ from, alt }) => ({ from, alt }))).toEqual(expected);
  });

  it('covers the whole markup, and leaves code blocks alone once the parser has reached them', () => {
    const doc = `![shot.png](${LARGE})\n\n\`\`\`\n![code.png](${LARGE})\n\`\`\``;
    const shot = { from: 0, to: 13 + LARGE.length, alt: 'shot.png', chars: LARGE.length };
    // Opened before any parsing: both look like pictures.
    const opened = stateOf(doc);
    expect(pictures(opened).map((p) => p.alt)).toEqual(['shot.png', 'code.png']);
    // The parser's next step, whatever brings it, takes the one in code away.
    ensureSyntaxTree(opened, opened.doc.length, 5000);
    expect(pictures(opened.update({}).state)).toEqual([shot]);
    // A note edited after parsing finds only the picture outside the code.
    const parsed = stateOf(doc);
    ensureSyntaxTree(parsed, parsed.doc.length, 5000);
    const edited = parsed.update({ changes: { from: doc.length - 4, insert: ' ' } }).state;
    expect(pictures(edited)).toEqual([shot]);
  });

  it('follows edits: kept and moved when text elsewhere changes, gone when its markup breaks, found when typed', () => {
    let state = stateOf(`top\n\n![shot.png](${LARGE})\n\nbottom`);
    const before = state.field(embeddedImages);
    state = state.update({ changes: { from: 0, insert: 'new ' } }).state;
    expect(pictures(state).map((p) => p.from)).toEqual([9]);
    // An edit on another line keeps the very same decoration.
    let kept = false;
    state.field(embeddedImages).between(9, 10, (_f, _t, deco) => {
      before.between(5, 6, (_f2, _t2, old) => {
        kept = old === deco;
      });
    });
    expect(kept).toBe(true);

    const close = state.doc.toString().lastIndexOf(')');
    state = state.update({ changes: { from: close, to: close + 1 } }).state;
    expect(pictures(state)).toEqual([]);
    state = state.update({ changes: { from: close, insert: ')' } }).state;
    expect(pictures(state).map((p) => p.alt)).toEqual(['shot.png']);
  });
});
