import { describe, expect, it } from 'vitest';
import { activeHeadingIndex, extractHeadings, type Heading } from './extractHeadings';

const lines = (...xs: string[]) => xs.join('\n');
/** Headings as [level, text, line], to keep the table short. */
const outline = (body: string) => extractHeadings(body).map((h) => [h.level, h.text, h.lineNumber]);

describe('extractHeadings', () => {
  it.each<[string, string, Array<[number, string, number]>]>([
    ['empty text', '', []],
    ['only whitespace', '  \n\t\n', []],
    ['one "#", a space and a word', '# Title', [[1, 'Title', 1]]],
    ['six "#"', '###### Deep', [[6, 'Deep', 1]]],
    ['seven "#"', '####### Too deep', []],
    ['"#" directly followed by a word', '#tag and more', []],
    ['"#" and a space only', '# ', []],
    ['a tab after the marks', '##\tTabbed', [[2, 'Tabbed', 1]]],
    ['an indented heading', ' # Indented', []],
    ['a closing run of "#" stays', '## Title ##', [[2, 'Title ##', 1]]],
    ['setext headings', lines('Title', '=====', 'Sub', '---'), []],
    ['line numbers count from 1, blank lines included', lines('intro', '', '# One', 'text', '## Two'), [[1, 'One', 3], [2, 'Two', 5]]],
    ['CRLF line ends', '# One\r\ntext\r\n## Two\r\n', [[1, 'One', 1], [2, 'Two', 3]]],
  ])('%s', (_, body, expected) => {
    expect(outline(body)).toEqual(expected);
  });

  it.each<[string, string, Array<[number, string, number]>]>([
    ['a heading-like line inside a fence', lines('```', '# not a heading', '```', '# After'), [[1, 'After', 4]]],
    ['a tilde fence', lines('~~~', '# inside', '~~~', '# After'), [[1, 'After', 4]]],
    ['four backticks are not closed by three', lines('````md', '```', '# still code', '````', '# After'), [[1, 'After', 5]]],
    ['a longer run closes a shorter fence', lines('```', '# code', '`````', '# After'), [[1, 'After', 4]]],
    ['tildes do not close a backtick fence', lines('```', '~~~', '# code', '```', '# After'), [[1, 'After', 5]]],
    ['a fence line with more than its run does not close', lines('```', '``` js', '# code', '```  ', '# After'), [[1, 'After', 5]]],
    ['an indented fence line is no fence', lines(' ```', '# Heading', ' ```'), [[1, 'Heading', 2]]],
    ['an unclosed fence hides the rest', lines('# Before', '```', '# never'), [[1, 'Before', 1]]],
    ['two backticks open nothing', lines('`` x', '# Heading'), [[1, 'Heading', 2]]],
  ])('%s', (_, body, expected) => {
    expect(outline(body)).toEqual(expected);
  });

  it.each([
    ['bold, inline code and a link', '## **Bold** and `code` with [a link](https://example.com/x)', 'Bold and code with a link'],
    ['an image by its alt text', '# ![Logo](logo.png) Home', 'Logo Home'],
    ['triple and double marks', '# ***all*** ___three___ __two__ ~~gone~~', 'all three two gone'],
    ['single marks', '# *one* _two_', 'one two'],
    ['surrounding space', '#    Padded   ', 'Padded'],
  ])('a title with %s reads as plain words', (_, line, text) => {
    expect(extractHeadings(line).map((h) => h.text)).toEqual([text]);
  });

  it.each([
    ['only an image with an empty alt text', '## ![](picture.png)'],
    ['only empty emphasis', '# ** **'],
  ])('a heading whose title is %s is not listed', (_, line) => {
    expect(extractHeadings(lines(line, '# Next'))).toEqual([{ level: 1, text: 'Next', lineNumber: 2 }]);
  });
});

describe('activeHeadingIndex', () => {
  const headings: Heading[] = [
    { level: 1, text: 'A', lineNumber: 3 },
    { level: 2, text: 'B', lineNumber: 7 },
    { level: 2, text: 'C', lineNumber: 12 },
  ];

  it.each<[string, number | null, number]>([
    ['no caret line', null, -1],
    ['above the first heading', 2, -1],
    ['on the first heading', 3, 0],
    ['on the line of the second heading', 7, 1],
    ['between the second and third', 11, 1],
    ['past the last heading', 500, 2],
  ])('%s', (_, line, expected) => {
    expect(activeHeadingIndex(headings, line)).toBe(expected);
  });

  it('marks nothing without headings', () => {
    expect(activeHeadingIndex([], 4)).toBe(-1);
  });
});
