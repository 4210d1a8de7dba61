// @vitest-environment jsdom
import { defaultHighlightStyle, syntaxHighlighting } from '@codemirror/language';
import type { Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { tags } from '@lezer/highlight';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { markdownSyntax } from '../rich/markdownSyntax';
import { markdownHighlightStyle, markdownHighlighting } from '../rich/theme';
import { codeHighlightStyle, codeHighlighting, codeLanguages } from './codeHighlighting';

const PALETTE = {
  keyword: '#C678DD',
  string: '#98C379',
  comment: '#7F8C98',
  number: '#D19A66',
  name: '#61AFEF',
  property: '#E5C07B',
  operator: '#56B6C2',
  punctuation: '#ABB2BF',
  tag: '#E06C75',
};

// A mode arrives through a dynamic import and the parse worker runs when the machine lets it.
const LOAD = { timeout: 20_000, interval: 50 };
const TEST_TIMEOUT_MS = 60_000;

const views: EditorView[] = [];
afterEach(() => {
  while (views.length) views.pop()!.destroy();
});

// The highlighting of the note editor, in its order, with the fallback that must stay unused.
const highlighting: Extension = [
  markdownSyntax({ codeLanguages }),
  codeHighlighting,
  markdownHighlighting,
  syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
];

function viewOf(doc: string): EditorView {
  const parent = document.createElement('div');
  document.body.appendChild(parent);
  const view = new EditorView({ parent, doc, extensions: highlighting });
  views.push(view);
  return view;
}

function hex(rgb: string): string | null {
  const parts = /^rgb\((\d+), (\d+), (\d+)\)$/.exec(rgb);
  if (!parts) return null;
  return '#' + parts.slice(1).map((part) => Number(part).toString(16).padStart(2, '0').toUpperCase()).join('');
}

const PALETTE_COLOURS = new Set(Object.values(PALETTE));

/** The palette colour each token of the line `text` is drawn in, by the token's text. */
function coloursOf(view: EditorView, text: string): Record<string, string> {
  const line = [...view.contentDOM.querySelectorAll('.cm-line')].find((element) => element.textContent === text);
  if (!line) throw new Error(`no line "${text}"`);
  const colours: Record<string, string> = {};
  for (const span of line.querySelectorAll('span')) {
    const colour = hex(getComputedStyle(span).color);
    if (colour && PALETTE_COLOURS.has(colour)) colours[span.textContent ?? ''] = colour;
  }
  return colours;
}

const block = (info: string, ...lines: string[]) => ['```' + info, ...lines, '```', ''].join('\n');

describe('fenced code coloured in its language', () => {
  it.each([
    {
      family: 'a full parser',
      info: 'python',
      line: 'def area(r): return 3.14 * r  # "sq"',
      expected: { def: PALETTE.keyword, area: PALETTE.name, return: PALETTE.keyword, '3.14': PALETTE.number, '*': PALETTE.operator, '# "sq"': PALETTE.comment },
    },
    {
      family: 'a SQL dialect, with its own string syntax',
      info: 'PostgreSQL',
      line: "SELECT $$it's$$, 'x', 42 FROM t;",
      expected: { SELECT: PALETTE.keyword, "$$it's$$": PALETTE.string, "'x'": PALETTE.string, '42': PALETTE.number, FROM: PALETTE.keyword },
    },
    {
      family: 'a legacy mode, named by an alias',
      info: 'bash',
      line: "if true; then echo 'hi'; fi # done",
      expected: { if: PALETTE.keyword, "'hi'": PALETTE.string, '# done': PALETTE.comment },
    },
    {
      family: 'a legacy mode, named in capitals with more words after it',
      info: 'Ruby title="x"',
      line: 'def greet(name) = puts("hi #{name}", :loud, 7)',
      expected: { def: PALETTE.keyword, ':loud': PALETTE.number, '7': PALETTE.number },
    },
  ])(
    '$family: $info',
    async ({ info, line, expected }) => {
      const view = viewOf(block(info, line));
      await vi.waitFor(() => expect(coloursOf(view, line)).toMatchObject(expected), LOAD);
    },
    TEST_TIMEOUT_MS,
  );

  it('loads a mode only when a note first needs it, and colours the block once it arrives', async () => {
    const rust = codeLanguages.find((language) => language.name === 'Rust')!;
    expect(rust.support).toBeUndefined();

    const other = viewOf(block('go', 'func main() {}'));
    await vi.waitFor(() => expect(coloursOf(other, 'func main() {}')).toMatchObject({ func: PALETTE.keyword }), LOAD);
    expect(rust.support).toBeUndefined();

    const line = 'fn main() { let s = "hi"; }';
    const view = viewOf(block('rust', line));
    expect(rust.support).toBeUndefined();
    expect(coloursOf(view, line)).toEqual({});
    await vi.waitFor(
      () => expect(coloursOf(view, line)).toMatchObject({ fn: PALETTE.keyword, main: PALETTE.name, let: PALETTE.keyword, '"hi"': PALETTE.string }),
      LOAD,
    );
    expect(rust.support).toBeDefined();
  }, TEST_TIMEOUT_MS);

  it('leaves a file extension, an unknown word and a bare fence plain', async () => {
    const plain = ['py', 'klingon', ''].map((info) => `def ${info || 'bare'}(): return "x"`);
    const view = viewOf([block('py', plain[0]), block('klingon', plain[1]), block('', plain[2]), block('python', 'def f(): pass')].join('\n'));
    // Once the Python block after them is coloured, the parser has been over them with every mode it had.
    await vi.waitFor(() => expect(coloursOf(view, 'def f(): pass')).toMatchObject({ def: PALETTE.keyword }), LOAD);
    expect(plain.map((line) => coloursOf(view, line))).toEqual([{}, {}, {}]);
  }, TEST_TIMEOUT_MS);
});

describe('the same colours for Markdown', () => {
  it('colours marks, escapes, entities and inline HTML, without flagging a mismatched closing tag', () => {
    const line = '## Title \\* &amp; <b class="x">bold</i>';
    const view = viewOf(`${line}\n`);
    expect(coloursOf(view, line)).toMatchObject({
      '##': PALETTE.punctuation,
      '\\*': PALETTE.operator,
      '&amp;': PALETTE.string,
      b: PALETTE.tag,
      i: PALETTE.tag,
      class: PALETTE.number,
      '"x"': PALETTE.string,
    });
    for (const span of view.contentDOM.querySelectorAll('span')) {
      expect(getComputedStyle(span).textDecoration).not.toContain('wavy');
    }
  });

  it('keeps the default highlight style out: a heading is not underlined', () => {
    const view = viewOf('# Title\n');
    const spans = [...view.contentDOM.querySelectorAll('span')];
    expect(spans.length).toBeGreaterThan(0);
    for (const span of spans) expect(getComputedStyle(span).textDecoration).not.toContain('underline');
  });

  it('gives no tag a second colour besides the code colours', () => {
    const shared = Object.values(tags)
      .filter((tag) => typeof tag !== 'function')
      .filter((tag) => markdownHighlightStyle.style([tag]) !== null && codeHighlightStyle.style([tag]) !== null);
    expect(shared).toEqual([]);
  });
});
