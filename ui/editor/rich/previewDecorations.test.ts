import { ensureSyntaxTree, syntaxTreeAvailable } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import type { DecorationSet } from '@codemirror/view';
import { Decoration } from '@codemirror/view';
import { describe, expect, it } from 'vitest';
import { CheckboxWidget } from './checkbox';
import { CopyCodeWidget } from './codeBlock';
import { ImageWidget, remoteImagePreview } from './imageWidget';
import { markdownSyntax } from './markdownSyntax';
import { caretLine, decorateRanges, previewDecorations } from './previewDecorations';

/** A state of `marked`, whose "|" is the caret. */
function stateOf(marked: string, remote = false): EditorState {
  const caret = marked.indexOf('|');
  let state = EditorState.create({
    doc: marked.slice(0, caret) + marked.slice(caret + 1),
    selection: { anchor: caret },
    extensions: [markdownSyntax(), remoteImagePreview.of(remote)],
  });
  // Creation parses within a time budget; finish the parse and let the state take it.
  ensureSyntaxTree(state, state.doc.length, 5000);
  state = state.update({}).state;
  expect(syntaxTreeAvailable(state)).toBe(true);
  return state;
}

interface Summary {
  hidden: string[];
  marks: Record<string, string[]>;
  widgets: string[];
  lines: Record<string, number[]>;
}

function widgetName(widget: unknown): string {
  if (widget instanceof CheckboxWidget) return `checkbox[${widget.mark}]`;
  if (widget instanceof ImageWidget) return `image ${widget.src.slice(0, 30)} "${widget.alt}"`;
  if (widget instanceof CopyCodeWidget) return `copy ${JSON.stringify(widget.code)}`;
  return (widget as object).constructor.name === 'BulletWidget' ? 'bullet' : 'rule';
}

function summarize(state: EditorState, set: DecorationSet): Summary {
  const summary: Summary = { hidden: [], marks: {}, widgets: [], lines: {} };
  // In document order across all layers of the set.
  for (const cursor = set.iter(); cursor.value; cursor.next()) {
    const { from, to, value: decoration } = cursor;
    const spec = decoration.spec as { widget?: unknown; class?: string };
    const text = state.sliceDoc(from, to);
    if (spec.widget) {
      summary.widgets.push(widgetName(spec.widget));
    } else if (from === to && spec.class) {
      for (const name of spec.class.split(' ')) {
        (summary.lines[name] ??= []).push(state.doc.lineAt(from).number);
      }
    } else if (spec.class) {
      (summary.marks[spec.class] ??= []).push(text);
    } else {
      summary.hidden.push(text);
    }
  }
  return summary;
}

function decorate(marked: string, remote = false): Summary {
  const state = stateOf(marked, remote);
  return summarize(state, previewDecorations(state, [{ from: 0, to: state.doc.length }]));
}

const dataUrl = `data:image/png;base64,${'A'.repeat(5000)}`;

// Each case: a document with its caret, and what must be hidden, shown with a class,
// drawn as a widget or given a line class. Fields left out are not checked; an empty
// list means "none at all".
const cases: Array<[string, string, Partial<Summary> & { remote?: boolean }]> = [
  ['bold away from the caret', '**bold** text\n|', { hidden: ['**', '**'], marks: { 'cm-lp-bold': ['**bold**'] } }],
  ['bold on the caret line', '**bold**| text', { hidden: [], marks: { 'cm-lp-bold': ['**bold**'], 'cm-lp-syntax': ['**', '**'] } }],
  ['heading away from the caret', '# Title\n|', { hidden: ['# '], lines: { 'cm-lp-h1': [1] } }],
  ['heading on the caret line', '# Ti|tle', { hidden: [], marks: { 'cm-lp-header-syntax': ['#'] }, lines: { 'cm-lp-h1': [1] } }],
  ['a bare "#" keeps its line break', '#\n|', { hidden: ['#'] }],
  ['setext underline is always dimmed', 'Title\n---\n|', { hidden: [], marks: { 'cm-lp-syntax': ['---'] }, lines: { 'cm-lp-h2': [1] } }],
  ['highlight and strikethrough', '==mark== ~~gone~~\n|', {
    hidden: ['==', '==', '~~', '~~'],
    marks: { 'cm-lp-highlight': ['==mark=='], 'cm-lp-strikethrough': ['~~gone~~'] },
  }],
  ['highlight ignores spaces inside', '== spaced ==\n|', { marks: { 'cm-lp-highlight': ['== spaced =='] } }],
  ['a lone "==" stays text', 'x == y\n|', { marks: {}, hidden: [] }],
  ['inline code', 'run `npm test` now\n|', { hidden: ['`', '`'], marks: { 'cm-lp-code': ['`npm test`'] } }],
  ['link away from the caret', '[docs](http://x.y "T")\n|', {
    hidden: ['[', ']', '(', 'http://x.y', '"T"', ')'],
    marks: { 'cm-lp-link': ['[docs](http://x.y "T")'] },
  }],
  ['link on the caret line', '[docs](http://x.y)|', {
    hidden: [],
    marks: { 'cm-lp-syntax': ['[', ']', '(', ')'], 'cm-lp-url': ['http://x.y'] },
  }],
  ['brackets in prose keep their brackets', 'a [draft] note\n|', { hidden: [], marks: {} }],
  ['reference link', '[docs][ref]\n\n[ref]: http://x.y\n|', { hidden: ['[', ']', '[ref]'], marks: { 'cm-lp-link': ['[docs][ref]', 'http://x.y'] } }],
  ['bare and angle-bracket links', 'www.a.com <http://b.c>\n|', {
    hidden: ['<', '>'],
    marks: { 'cm-lp-link': ['www.a.com', 'http://b.c'] },
  }],
  ['quote away from the caret', '> one\n> two\n\n|', { hidden: ['> ', '> '], lines: { 'cm-lp-blockquote': [1, 2] } }],
  ['only the caret line of a quote shows its mark', '> one\n> tw|o', {
    hidden: ['> '],
    marks: { 'cm-lp-syntax': ['>'] },
  }],
  ['bullets and a task', '- [ ] todo\n- plain\n|', { widgets: ['checkbox[ ]', 'bullet'], hidden: [] }],
  ['bullet on the caret line', '- plain|', { widgets: [], marks: { 'cm-lp-syntax': ['-'] } }],
  ['ordered list numbers stay', '1. one\n2. two\n|', { widgets: [], hidden: [], marks: {} }],
  ['task marker on the caret line', '- [x] do|ne', { widgets: [], marks: { 'cm-lp-task-marker': ['[x]'] } }],
  ['in-progress task keeps its bullet as typed', '- [~] doing\n|', { widgets: ['checkbox[~]'], hidden: [] }],
  ['in-progress task on the caret line', '- [~] doing|', { widgets: [], marks: { 'cm-lp-task-marker': ['[~]'] } }],
  ['completed marker read as a link is still a checkbox', '[x] done\n|', { widgets: ['checkbox[x]'], hidden: [], marks: {} }],
  ['bare checkbox without a bullet', '[ ] bare\n|', { widgets: ['checkbox[ ]'] }],
  ['numbered task', '1. [X] shipped\n|', { widgets: ['checkbox[X]'] }],
  ['quoted task', '> - [ ] quoted\n|', { widgets: ['checkbox[ ]'], hidden: ['> '] }],
  ['checkbox glued to its text is none', '- [ ]glued\n|', { widgets: ['bullet'] }],
  ['horizontal rule', 'text\n\n***\n|', { widgets: ['rule'] }],
  ['horizontal rule on the caret line', 'text\n\n***|', { widgets: [], marks: {} }],
  ['fenced code away from the caret', '```js\nlet a;  \n```\n|', {
    hidden: ['```js', '```'],
    widgets: ['copy "let a;"'],
    lines: {
      'cm-lp-code-block-line': [1, 2, 3],
      'cm-lp-code-block-first': [1],
      'cm-lp-code-block-last': [3],
    },
  }],
  ['fences show when the caret is inside the block', '```js\nlet| a;\n```', { hidden: [], marks: {} }],
  ['only the fence under the caret is dimmed', '```j|s\nlet a;\n```', { hidden: [], marks: { 'cm-lp-syntax': ['```', 'js'] } }],
  ['task line inside code gets a checkbox', '```\n- [ ] in code\n```\n|', { widgets: ['copy "- [ ] in code"', 'checkbox[ ]'] }],
  ['diagrams are left to their own widgets', '```mermaid\ngraph TD\n```\n|', { hidden: [], widgets: [], lines: {} }],
  ['local image', '![cat](pics/cat.png)\n|', { widgets: ['image pics/cat.png "cat"'], hidden: [] }],
  ['image on the caret line', '![cat](cat.png)|', {
    widgets: [],
    marks: { 'cm-lp-syntax': ['![', ']', '(', ')'], 'cm-lp-url': ['cat.png'] },
  }],
  ['large embedded image shows under the caret', `![x](${dataUrl})|`, { widgets: ['image data:image/png;base64,AAAAAAAA "x"'] }],
  ['remote image without preview shows its alt text', '![cat](https://h.io/cat.png)\n|', {
    widgets: [],
    hidden: ['![', ']', '(', 'https://h.io/cat.png', ')'],
  }],
  ['remote image with preview', '![cat](https://h.io/cat.PNG?s=2)\n|', { remote: true, widgets: ['image https://h.io/cat.PNG?s=2 "cat"'] }],
  ['remote address that is no picture', '![cat](https://h.io/page)\n|', { remote: true, widgets: [] }],
  ['protocol-relative image counts as remote', '![cat](//h.io/cat.png)\n|', { widgets: [] }],
  ['emphasis over two lines reveals only the caret line', '*one\ntwo*|', {
    hidden: ['*'],
    marks: { 'cm-lp-italic': ['*one\ntwo*'], 'cm-lp-syntax': ['*'] },
  }],
];

describe('rich decorations', () => {
  it.each(cases)('%s', (_name, marked, expected) => {
    const { remote, ...want } = expected;
    const got = decorate(marked, remote);
    for (const key of Object.keys(want) as Array<keyof Summary>) {
      expect(got[key], key).toEqual(want[key]);
    }
    for (const text of got.hidden) expect(text).not.toContain('\n');
  });

  // The layered build must draw exactly what one full pass with the reveal rule draws.
  it.each([
    '# Head\n\n> quote *a\n> b* end\n\n- [ ] x\n- [~] y\n  - z\n\n```js\ncode\n```\n\n***\ntext [l](u) ![i](p.png)',
    'p1 **a\nb** c\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\nSetext\n===\n[ ] bare',
  ])('the caret region over the base layer matches a full pass', (doc) => {
    const lines = doc.split('\n');
    let offset = 0;
    for (const line of lines) {
      const state = stateOf(doc.slice(0, offset) + '|' + doc.slice(offset));
      const whole = [{ from: 0, to: state.doc.length }];
      const layered = summarize(state, previewDecorations(state, whole));
      const direct = summarize(state, Decoration.set(decorateRanges(state, whole, caretLine(state)), true));
      expect(layered, `caret on "${line}"`).toEqual(direct);
      offset += line.length + 1;
    }
  });

  it('decorates only the ranges it is given', () => {
    const state = stateOf('**a**\n\n**b**\n\n**c**\n|');
    const middle = state.doc.line(3);
    const got = summarize(state, previewDecorations(state, [{ from: middle.from, to: middle.to }]));
    expect(got.marks).toEqual({ 'cm-lp-bold': ['**b**'] });
  });
});
