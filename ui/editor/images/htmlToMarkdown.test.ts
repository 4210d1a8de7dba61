// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { htmlToMarkdown } from './htmlToMarkdown';

describe('htmlToMarkdown', () => {
  it.each([
    ['headings with "#" marks', '<h1>Plan</h1><h3>Step</h3>', '# Plan\n\n### Step\n'],
    ['emphasis with "*", strong with "**"', '<p><em>soft</em> <i>it</i> <strong>hard</strong> <b>bold</b></p>', '*soft* *it* **hard** **bold**\n'],
    ['marks in the copied text stay unescaped', '<p>a_b*c # not a heading [x] 1. one</p>', 'a_b*c # not a heading [x] 1. one\n'],
    ['thematic break as "---"', '<p>above</p><hr><p>below</p>', 'above\n\n---\n\nbelow\n'],
    ['bullets with "-", nested', '<ul><li>one</li><li>two<ul><li>inner</li></ul></li></ul>', '-   one\n-   two\n    -   inner\n'],
    ['ordered list', '<ol><li>first</li><li>second</li></ol>', '1.  first\n2.  second\n'],
    ['inline link', '<p>see <a href="https://example.com/a?b=1">the page</a></p>', 'see [the page](https://example.com/a?b=1)\n'],
    ['inline code and a fenced block', '<p>run <code>make</code></p><pre><code class="language-ts">const a = 1;\nlet b;\n</code></pre>', 'run `make`\n\n```ts\nconst a = 1;\nlet b;\n```\n'],
    ['strikethrough', '<p><del>gone</del></p>', '~~gone~~\n'],
    ['empty blocks leave one blank line, the ends trimmed', '<p></p><p>a</p><p></p><div><p> </p></div><p>b</p><div></div>', 'a\n\nb\n'],
    ['nothing but white space', '<p> </p><br>', '\n'],
  ])('%s', (_name, html, expected) => {
    expect(htmlToMarkdown(html)).toBe(expected);
  });

  describe('task items', () => {
    it.each([
      ['data-type items, checked and not', '<ul><li data-type="taskItem" data-checked="true"><p>Done it</p></li><li data-type="taskItem" data-checked="false"><p>Open one</p></li></ul>', '- [x] Done it\n- [ ] Open one\n'],
      ['a leading box in the text is taken away', '<ul><li data-type="taskItem" data-checked="false">  [X]   Later</li></ul>', '- [ ] Later\n'],
      ['checkbox inputs, "checked" attribute', '<ul><li><input type="checkbox" checked> shipped</li><li><input type="CHECKBOX"> waiting</li></ul>', '- [x] shipped\n- [ ] waiting\n'],
      ['a plain item holding a nested task stays a plain item', '<ul><li>plain<ul><li><input type="checkbox"> nested</li></ul></li></ul>', '-   plain\n    - [ ] nested\n'],
    ])('%s', (_name, html, expected) => {
      expect(htmlToMarkdown(html)).toBe(expected);
    });
  });

  describe('tables', () => {
    it.each([
      [
        'a head row, cells converted on their own with line feeds as spaces (a hard break keeps its two), blank lines around',
        '<p>before</p><table><thead><tr><th>Name</th><th>Qty</th></tr></thead><tbody><tr><td>tea<br>green</td><td><b>3</b></td></tr><tr><td><a href="https://t.example">shop</a></td><td></td></tr></tbody></table><p>after</p>',
        'before\n\n| Name | Qty |\n| --- | --- |\n| tea   green | **3** |\n| [shop](https://t.example) |  |\n\nafter\n',
      ],
      ['without a head, the first row is the header', '<table><tr><td>h1</td><td>h2</td></tr><tr><td>c1</td><td>c2</td></tr></table>', '| h1 | h2 |\n| --- | --- |\n| c1 | c2 |\n'],
      ['a table without rows gives nothing', '<table></table><p>x</p>', 'x\n'],
      ['a pipe in a cell does not make a column', '<table><tr><th>a|b</th><th>c\\|d</th></tr></table>', '| a\\|b | c\\|d |\n| --- | --- |\n'],
    ])('%s', (_name, html, expected) => {
      expect(htmlToMarkdown(html)).toBe(expected);
    });
  });

  it('leaves out style sheets and scripts, keeps the text around them', () => {
    const html = '<style>p { color: red }</style><script>window.ran = 1</script><p onclick="go()">Hi <img src="x.png" onerror="boom()" alt="pic"></p>';
    expect(htmlToMarkdown(html)).toBe('Hi ![pic](x.png)\n');
  });
});
