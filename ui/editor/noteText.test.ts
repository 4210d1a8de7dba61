import { describe, expect, it } from 'vitest';
import { joinFrontMatter, splitFrontMatter } from './frontMatter';
import { minimalEdit } from './minimalEdit';
import { countText } from './textCounts';

describe('splitFrontMatter', () => {
  it.each([
    ['front matter and body', '---\ntitle: x\n---\nHello', '---\ntitle: x\n---\n', 'Hello'],
    ['only front matter, no final line feed', '---\ntitle: x\n---', '---\ntitle: x\n---', ''],
    ['only front matter with its line feed', '---\ntitle: x\n---\n', '---\ntitle: x\n---\n', ''],
    ['an empty block', '---\n---\nbody', '---\n---\n', 'body'],
    ['a thematic break first and another further down', '---\nintro\n\n---\nrest', '---\nintro\n\n---\n', 'rest'],
    ['just one line feed after the close is taken', '---\na\n---\n\n\nbody', '---\na\n---\n', '\n\nbody'],
    ['no closing line', '---\ntitle: x\nHello', '', '---\ntitle: x\nHello'],
    ['CR LF line ends never match', '---\r\ntitle: x\r\n---\r\nHello', '', '---\r\ntitle: x\r\n---\r\nHello'],
    ['a CR before the closing line feed', '---\ntitle: x\r\n---\r\nHello', '---\ntitle: x\r\n---', '\r\nHello'],
    ['not at the very start', '\n---\na\n---\n', '', '\n---\na\n---\n'],
    ['empty note', '', '', ''],
  ])('%s', (_label, text, frontMatter, body) => {
    expect(splitFrontMatter(text)).toEqual({ frontMatter, body });
    expect(joinFrontMatter(frontMatter, body)).toBe(text);
  });
});

describe('minimalEdit', () => {
  const apply = (old: string, edit: ReturnType<typeof minimalEdit>) =>
    edit ? old.slice(0, edit.from) + edit.insert + old.slice(edit.to) : old;

  it.each([
    ['equal texts', 'abc', 'abc', null],
    ['insertion in the middle', 'ac', 'abc', { from: 1, to: 1, insert: 'b' }],
    ['deletion at the end', 'abc', 'ab', { from: 2, to: 3, insert: '' }],
    ['replacement of one checkbox', '- [ ] a\n- [ ] b', '- [ ] a\n- [x] b', { from: 11, to: 12, insert: 'x' }],
    // Prefix and suffix would overlap in "aaa" → "aaaa": the suffix must stop at the prefix.
    ['repeated characters', 'aaa', 'aaaa', { from: 3, to: 3, insert: 'a' }],
    ['everything replaced', 'abc', 'xyz', { from: 0, to: 3, insert: 'xyz' }],
    ['from empty', '', 'new', { from: 0, to: 0, insert: 'new' }],
  ])('%s', (_label, oldText, newText, expected) => {
    const edit = minimalEdit(oldText, newText);
    expect(edit).toEqual(expected);
    expect(apply(oldText, edit)).toBe(newText);
  });

  it('rebuilds the new text for random pairs', () => {
    const alphabet = 'ab\n';
    const random = (n: number) => Array.from({ length: n }, () => alphabet[Math.floor(Math.random() * 3)]).join('');
    for (let i = 0; i < 500; i += 1) {
      const oldText = random(Math.floor(Math.random() * 8));
      const newText = random(Math.floor(Math.random() * 8));
      const edit = minimalEdit(oldText, newText);
      expect(apply(oldText, edit)).toBe(newText);
      if (edit) expect(edit.from).toBeLessThanOrEqual(edit.to);
    }
  });
});

describe('countText', () => {
  it.each([
    ['one word', 'Hello', 1, 5],
    ['whitespace only', ' \n\t \n', 0, 0],
    ['inner spaces and line breaks count', '  two words\nthree  ', 3, 15],
    ['a character outside the BMP counts two', 'a 😀', 2, 4],
  ])('%s', (_label, body, words, chars) => {
    expect(countText(body)).toEqual({ words, chars });
  });
});
