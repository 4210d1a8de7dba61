// @vitest-environment jsdom
import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { ChangeSet, EditorState, type ChangeSpec } from '@codemirror/state';
import { Decoration, EditorView, type DecorationSet } from '@codemirror/view';
import { afterEach, describe, expect, it } from 'vitest';
import { seededRandom } from '../../testing/seededRandom';
import { changedBlocks } from './changedBlocks';
import { livePreview } from './livePreview';
import { markdownSyntax } from './markdownSyntax';
import { decorateRanges, previewDecorations, redecorate } from './previewDecorations';

afterEach(() => document.body.replaceChildren());

/** `[find, replace]`: the first `find` of the text before the edit becomes `replace`. */
type Edit = readonly [find: string, replace: string];

function changesOf(doc: string, edits: readonly Edit[]): ChangeSpec[] {
  return edits.map(([find, insert]) => {
    const from = doc.indexOf(find);
    if (from < 0) throw new Error(`no ${JSON.stringify(find)} in ${JSON.stringify(doc)}`);
    return { from, to: from + find.length, insert };
  });
}

/** Every decoration of `set` as text: where, its class, its widget and what the widget holds. */
function described(set: DecorationSet): string[] {
  const out: string[] = [];
  set.between(0, 1e9, (from, to, decoration) => {
    const { spec } = decoration;
    const widget = spec.widget ? `${spec.widget.constructor.name}${JSON.stringify(spec.widget)}` : '';
    out.push(`${from}-${to} ${spec.class ?? spec.attributes?.class ?? ''} ${widget}`.trim());
  });
  return out;
}

/**
 * Lets the parser finish, as it would at the next idle moment, and hands the whole tree to the
 * view. Small notes parse inside the transaction, but a busy machine can stop the parser short
 * of its time budget.
 */
function settle(view: EditorView): void {
  if (syntaxTree(view.state).length < view.state.doc.length) {
    ensureSyntaxTree(view.state, view.state.doc.length, 5000);
    view.dispatch({});
  }
  expect(syntaxTree(view.state).length).toBe(view.state.doc.length);
}

function parsedState(doc: string): EditorState {
  const state = EditorState.create({ doc, extensions: markdownSyntax() });
  ensureSyntaxTree(state, doc.length, 5000);
  return state;
}

// Each row: a note, then edits, each dispatched as one transaction (one or more changes). The
// caret rests on a paragraph added at the end, away from the edits: the caret's own region is
// redrawn on every edit anyway and would hide a stale base layer.
const editing: [name: string, doc: string, steps: Edit[][]][] = [
  ['typing into emphasis', 'Some **bold** text\n\n- [ ] task *a*\n', [[['bold', 'bolder']], [['text', 'text more']]]],
  ['opening a code fence over the blocks after it', 'para *one*\n\n**b** two\n\n# Head\n- [x] t\n```', [[['para', '```\npara']]]],
  ['removing a code fence', '```\ncode **x**\n\n# Head\n- item\n```\n\n*after*', [[['```\ncode', 'code']]]],
  ['an underline making the paragraph above a heading', 'A *title*\n\nnext *em*\n', [[['A *title*\n', 'A *title*\n===\n']]]],
  ['deleting the blank line between two paragraphs', 'one *a*\n\ntwo *b*\n\n# three', [[['\n\ntwo', '\ntwo']]]],
  ['a bullet item turned into a numbered one', '- a\n- b *x*\n- c\n', [[['- b', '1. b']]]],
  ['a bullet item turned into a task, then in progress', '- a\n- b\n- c\n', [[['- b', '- [ ] b']], [['[ ]', '[~]']]]],
  ['an item indented under the one above', '- a\n- b\n- c', [[['- b', '    - b']]]],
  ['a deletion across a quote and a task', '# H\n\n> quote *q*\n\n- [x] t\n\ntail `c`', [[['> quote *q*\n\n- [x]', '- [x]']]]],
  ['a quote swallowing the next line lazily', '> quote\n\nplain *x*\n\n---\n', [[['\n\nplain', '\nplain']]]],
  ['two changes in one transaction, far apart', '# one\n\ntext *a*\n\n- [ ] b\n\n## two\n\n`x`', [[['one', 'one!'], ['`x`', '`xy`']]]],
  ['typing at the very start and end', 'word *w*', [[['word', '# word']], [['*w*', '*w* ==hi==']]]],
  ['a rule under a paragraph, then a blank line between', 'text\n', [[['text\n', 'text\n---\n']], [['text\n', 'text\n\n']]]],
];

describe('decorations after an edit', () => {
  it.each(editing)('are those a full rebuild draws: %s', (_name, note, steps) => {
    const doc = `${note}\n\nthe caret *rests* here`;
    const view = new EditorView({
      parent: document.body.appendChild(document.createElement('div')),
      state: EditorState.create({ doc, selection: { anchor: doc.length }, extensions: [markdownSyntax(), livePreview] }),
    });
    ensureSyntaxTree(view.state, doc.length, 5000);
    view.dispatch({});
    for (const edits of steps) {
      const text = view.state.doc.toString();
      view.dispatch({ changes: changesOf(text, edits) });
      settle(view);
      const drawn = described(view.plugin(livePreview)!.decorations);
      expect(drawn).toEqual(described(previewDecorations(view.state, view.visibleRanges)));
    }
    view.destroy();
  });

  it('stay those a full rebuild draws through a long run of random edits', () => {
    // A fixed seed: a failure names the step, and the same run reproduces it.
    const next = seededRandom(7);
    const pieces = ['```\n', '```', '- [ ] ', '- ', '1. ', '\n', '\n\n', '**', '*', '==', '> ', '# ', '---\n', '===\n', '\t', 'word ', '[l](u)', '`'];
    const doc = '# Notes\n\nSome *text* and **more**.\n\n- a\n- [x] b\n\t- c\n\n> quote\n\n```js\ncode\n```\n\ntail ==hi==';
    const view = new EditorView({
      parent: document.body.appendChild(document.createElement('div')),
      state: EditorState.create({ doc, extensions: [markdownSyntax(), livePreview] }),
    });
    for (let step = 0; step < 400; step++) {
      const length = view.state.doc.length;
      const from = Math.floor(next() * (length + 1));
      const to = next() < 0.3 ? Math.min(length, from + Math.floor(next() * 12)) : from;
      const insert = to > from && next() < 0.5 ? '' : pieces[Math.floor(next() * pieces.length)];
      const caret = Math.floor(next() * (length + 1));
      view.dispatch({ changes: { from, to, insert }, selection: { anchor: Math.min(caret, length - (to - from) + insert.length) } });
      settle(view);
      const drawn = described(view.plugin(livePreview)!.decorations);
      expect({ step, drawn }).toEqual({ step, drawn: described(previewDecorations(view.state, view.visibleRanges)) });
    }
    view.destroy();
  });
});

describe('decorations after the parser went on', () => {
  it('are those a full rebuild draws, wherever the shorter tree was cut', () => {
    // Long enough that a new state parses only its start; fences, lists, quotes and headings
    // are cut in the middle by one step or another.
    const chunk =
      '# Head *x*\n\n```js\nconst a = 1;\n\n- [ ] not a task\n```\n\n- [ ] task\n- item **b**\n\t- [x] nested\n\n' +
      '> quote *q*\nlazy\n\nSetext ==h==\n---\n\n[link](https://x.y) and `code`\n\n';
    const doc = chunk.repeat(120) + '```\nunclosed\n\n# not a heading\n';
    let state = EditorState.create({ doc, extensions: markdownSyntax() });
    const all = [{ from: 0, to: doc.length }];
    const full = (s: EditorState) => Decoration.set(decorateRanges(s, all, null), true);
    let base = full(state);
    let steps = 0;
    while (syntaxTree(state).length < doc.length) {
      const before = syntaxTree(state);
      ensureSyntaxTree(state, before.length + 97, 5000);
      state = state.update({}).state;
      const redo = changedBlocks(before, syntaxTree(state), ChangeSet.empty(doc.length), state.doc);
      base = redecorate(base, state, all, redo);
      expect({ steps, drawn: described(base) }).toEqual({ steps, drawn: described(full(state)) });
      steps++;
    }
    expect(steps).toBeGreaterThan(50);
  });
});

describe('changedBlocks', () => {
  const lines = (doc: string, edits: Edit[]) => {
    const before = parsedState(doc);
    const edit = before.update({ changes: changesOf(doc, edits) });
    const after = edit.state;
    ensureSyntaxTree(after, after.doc.length, 5000);
    return changedBlocks(syntaxTree(before), syntaxTree(after), edit.changes, after.doc).map(
      ({ from, to }) => [after.doc.lineAt(from).number, after.doc.lineAt(to).number],
    );
  };

  it.each<[string, string, Edit[], number[][]]>([
    ['a word in one paragraph: that paragraph', 'one\n\ntwo\n\nthree\n\nfour', [['three', 'three!']], [[5, 5]]],
    ['one item of a long list: that item and its neighbours', '- a\n- b\n- c\n- d\n- e\n- f', [['- d', '- dd']], [[3, 5]]],
    ['an opened fence: everything after it', 'one\n\ntwo\n\nthree\n\nfour', [['two', '```\ntwo']], [[3, 8]]],
    ['a fence opened above a lone one: down to the lone one, now its closing fence, and past it', 'one\n\ntwo\n\n```\nthree\n\nfour', [['two', '```\ntwo']], [[3, 9]]],
    ['two distant edits: two stretches', 'a\n\nb\n\nc\n\nd\n\ne\n\nf\n\ng', [['a', 'A'], ['g', 'G']], [[1, 1], [13, 13]]],
  ])('%s', (_name, doc, edits, expected) => {
    expect(lines(doc, edits)).toEqual(expected);
  });
});
