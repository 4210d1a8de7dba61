import { describe, expect, it } from 'vitest';
import { toJiraMarkup } from './toJiraMarkup';

const lines = (...all: string[]) => all.join('\n');

// [what, Markdown, Jira markup]
const BLOCKS: Array<[string, string, string]> = [
  ['empty note', '', ''],
  ['whitespace only', ' \n\t\n', ''],
  ['heading 1', '# Launch plan', 'h1. Launch plan'],
  ['heading 2 with a closing run', '## Scope ##', 'h2. Scope'],
  ['heading 6 with inline marks', '###### **Bold** `x`', 'h6. *Bold* {{x}}'],
  ['seven hashes are no heading', '####### deep', '####### deep'],
  ['a hash tag is no heading', '#tag', '#tag'],
  ['completed task at the top', '- [x] Book the room', '* (/) Book the room'],
  ['completed task with a capital X', '+ [X] Done', '* (/) Done'],
  ['in-progress task indented by four spaces', '    - [~] Drafting', '*** (!) Drafting'],
  ['open task', '* [ ] Call the printer', '* (x) Call the printer'],
  ['task nested by a tab', lines('- [ ] parent', '\t- [x] child'), lines('* (x) parent', '** (/) child')],
  ['task text converted inline', '- [ ] see [docs](https://d.io) **now**', '* (x) see [docs|https://d.io] *now*'],
  ['bullet list with nesting', lines('- one', '  - two', '    * three', '+ four'), lines('* one', '** two', '*** three', '* four')],
  ['a bullet needs whitespace', '-dash', '-dash'],
  ['ordered list with nesting', lines('1. first', '  2. second', '10. tenth'), lines('# first', '## second', '# tenth')],
  ['ordered under bullet', lines('- item', '  1. step'), lines('* item', '## step')],
  ['fenced code with a language', lines('```ts', 'const a = **1**;', '  indented', '```'), lines('{code:ts}', 'const a = **1**;', '  indented', '{code}')],
  ['fenced code without a language', lines('```', '# not a heading', '```'), lines('{code}', '# not a heading', '{code}')],
  ['tilde fence with a longer closing run', lines('~~~ python ', 'x = 1', '~~~~'), lines('{code:python}', 'x = 1', '{code}')],
  ['a shorter run does not close the fence', lines('````', '```', '````'), lines('{code}', '```', '{code}')],
  ['the other fence character does not close', lines('```', '~~~', '```'), lines('{code}', '~~~', '{code}')],
  ['unclosed fence with lines is closed', lines('```js', 'a()'), lines('{code:js}', 'a()', '{code}')],
  ['unclosed empty fence is dropped', lines('text', '```'), 'text'],
  ['single quote line', '> A quote', 'bq. A quote'],
  ['quote without a space', '>Tight', 'bq. Tight'],
  ['two quote lines', lines('> one *two*', '> three'), lines('{quote}', 'one _two_', 'three', '{quote}')],
  ['quote ended by a plain line', lines('> q', 'after'), lines('bq. q', 'after')],
  ['quote written before a fence', lines('> q', '```', 'c', '```'), lines('bq. q', '{code}', 'c', '{code}')],
  ['quote at the end of the note', lines('text', '> last'), lines('text', 'bq. last')],
  [
    'table with header, delimiter and body',
    lines('| Name | State |', '| :--- | ---: |', '| **api** | `ok` |', '| [x](y) | done |'),
    lines('||Name||State||', '|*api*|{{ok}}|', '|[x|y]|done|'),
  ],
  ['table ended by a plain line starts anew', lines('| a |', 'gap', '| b |', '| c |'), lines('||a||', 'gap', '||b||', '|c|')],
  ['table ended by a quote', lines('| a |', '> q', '| b |'), lines('||a||', 'bq. q', '||b||')],
  ['table with empty cells', lines('| h |  |', '|--|--|', '|  | x |'), lines('||h||||', '||x|')],
  ['rule of dashes', '---', '----'],
  ['rule of stars', '***', '----'],
  ['rule of spaced stars', '* * *', '----'],
  ['rule of mixed marks', ' _-* ', '----'],
  ['two dashes are no rule', '--', '--'],
  ['blank lines stay blank', lines('a', '   ', 'b'), lines('a', '', 'b')],
  ['CR LF line ends', '# T\r\n- [x] a\r\n', lines('h1. T', '* (/) a', '')],
  ['unknown constructs pass through', '<div>==mark== {x}</div>', '<div>==mark== {x}</div>'],
];

// [what, Markdown line, Jira line]
const INLINE: Array<[string, string, string]> = [
  ['bold with stars', 'a **b** c', 'a *b* c'],
  ['bold with underscores', 'a __b__ c', 'a *b* c'],
  ['italic with stars', 'a *b* c', 'a _b_ c'],
  ['italic with an underscore stays', 'a _b_ c', 'a _b_ c'],
  ['bold italic with stars', '***both***', '*_both_*'],
  ['bold italic with underscores', '___both___', '*_both_*'],
  ['strikethrough', '~~gone~~ here', '-gone- here'],
  ['inline code', 'run `npm ci`', 'run {{npm ci}}'],
  ['marks inside inline code stay', '`**a** [b](c) *d*`', '{{**a** [b](c) *d*}}'],
  ['link', '[Mirel](https://mirel.app)', '[Mirel|https://mirel.app]'],
  ['link with empty text is left', '[](https://x.io)', '[](https://x.io)'],
  ['image drops its alt text', '![logo](img/logo.png)', '!img/logo.png!'],
  ['image and link on one line', '![a](p.png) and [b](q)', '!p.png! and [b|q]'],
  ['brackets before a link', '[note] see [b](q)', '[note] see [b|q]'],
  ['bold link', '**[b](q)**', '*[b|q]*'],
  ['code inside bold', '**use `x`**', '*use {{x}}*'],
  ['italic inside bold', '**a *b* c**', '*a _b_ c*'],
  ['strikethrough inside bold', '**~~x~~**', '*-x-*'],
  ['two bold runs, shortest matches', '**a** and **b**', '*a* and *b*'],
  ['highlight is left', '==hot==', '==hot=='],
  ['an unclosed mark is left', 'a **b', 'a **b'],
  ['marks do not reach across lines', lines('**a', 'b**'), lines('**a', 'b**')],
  ['private-use characters in the text survive', '\uE000 **a** \uE0001\uE001', '\uE000 *a* \uE0001\uE001'],
];

describe('toJiraMarkup', () => {
  it.each(BLOCKS)('%s', (_what, markdown, jira) => {
    expect(toJiraMarkup(markdown)).toBe(jira);
  });

  it.each(INLINE)('inline: %s', (_what, markdown, jira) => {
    expect(toJiraMarkup(markdown)).toBe(jira);
  });

  it('converts a note using every construct together', () => {
    const note = lines(
      '# Release 2.0',
      '',
      'Intro with **bold**, *italic* and a [link](https://x.io).',
      '',
      '- [x] Ship it',
      '  - [~] Announce',
      '1. Step',
      '',
      '> Said once',
      '',
      '```sh',
      'make test',
      '```',
      '| k | v |',
      '|---|---|',
      '| a | b |',
      '---',
      '![shot](s.png)',
    );
    expect(toJiraMarkup(note)).toBe(
      lines(
        'h1. Release 2.0',
        '',
        'Intro with *bold*, _italic_ and a [link|https://x.io].',
        '',
        '* (/) Ship it',
        '** (!) Announce',
        '# Step',
        '',
        'bq. Said once',
        '',
        '{code:sh}',
        'make test',
        '{code}',
        '||k||v||',
        '|a|b|',
        '----',
        '!s.png!',
      ),
    );
  });

  // Beyond what one call may take as arguments: the lines must be written one by one.
  it('converts a fenced block and a quote of 200,000 lines each', { timeout: 30_000 }, () => {
    const many = Array.from({ length: 200_000 }, (_, i) => `x${i}`);
    const fenced = toJiraMarkup(['```', ...many, '```'].join('\n')).split('\n');
    expect(fenced).toHaveLength(many.length + 2);
    expect(fenced.at(-2)).toBe('x199999');
    const quoted = toJiraMarkup(many.map((line) => `> ${line}`).join('\n')).split('\n');
    expect(quoted).toHaveLength(many.length + 2);
    expect(quoted.at(-1)).toBe('{quote}');
  });
});
