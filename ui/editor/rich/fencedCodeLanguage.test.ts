import { languages } from '@codemirror/language-data';
import { describe, expect, it } from 'vitest';
import { findCodeLanguage } from './fencedCodeLanguage';

describe('the language of a fenced block', () => {
  it.each([
    ['a name', 'python', 'Python'],
    ['any case', 'PostgreSQL', 'PostgreSQL'],
    ['an alias', 'yml', 'YAML'],
    ['an alias in capitals', 'BASH', 'Shell'],
    ['an alias with symbols', 'c++', 'C++'],
    ['a one-letter name alone', 'r', 'R'],
    ['an exact alias before an earlier partial match', 'objective-c', 'Objective-C'],
    ['a long name inside the word', 'python3', 'Python'],
    ['the first language in list order that occurs inside', 'jsx-javascript', 'Java'],
    ['a short name between separators', 'x-c-y', 'C'],
    ['a short name at a later occurrence when the first is at the start', 'cc-c-x', 'C'],
    ['a short name between non-Latin symbols', 'ü·d·ü', 'D'],
    ['a file extension is no name', 'py', null],
    ['a short name at the start of the word', 'cx', null],
    ['a short name beside a letter of another script', 'éc-', null],
    ['an unknown word', 'klingon', null],
    ['no word', '', null],
  ])('%s: "%s"', (_case, word, expected) => {
    expect(findCodeLanguage(languages, word)?.name ?? null).toBe(expected);
  });
});
