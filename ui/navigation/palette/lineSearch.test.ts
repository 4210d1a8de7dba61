import { describe, expect, it } from 'vitest';
import { findLinesInMemory, type LineMatch } from './lineSearch';

const names = new Map([
  ['a', 'alpha.md'],
  ['b', 'beta.md'],
]);
const nothingHidden = () => false;
const places = (matches: LineMatch[]) => matches.map((m) => `${m.fileName}:${m.lineNumber}`);

describe('findLinesInMemory', () => {
  it.each<[string, Record<string, string>, string, string[]]>([
    ['ignores letter case both ways', { a: 'Meeting NOTES\nnothing\nsome notes' }, 'NoTeS', ['alpha.md:1', 'alpha.md:3']],
    ['lists every matching line of every note, in note then line order', { b: 'x plan\nplan y', a: 'the plan' }, 'plan', ['beta.md:1', 'beta.md:2', 'alpha.md:1']],
    ['reports a line with two matches once', { a: 'plan the plan\nno' }, 'plan', ['alpha.md:1']],
    ['counts lines of a CR LF note like any other', { a: 'one\r\ntwo plan\r\nthree' }, 'plan', ['alpha.md:2']],
    ['finds nothing for a one-character query', { a: 'a\na\na' }, 'a', []],
    ['names a note missing from the name map by its id', { z: 'a plan' }, 'plan', ['z:1']],
  ])('%s', (_name, contents, query, expected) => {
    expect(places(findLinesInMemory(contents, names, query, nothingHidden))).toEqual(expected);
  });

  it('stops at the first 20 of 25 matching lines, across notes', () => {
    const lines = (count: number) => Array.from({ length: count }, (_, i) => `todo ${i + 1}`).join('\n');
    const matches = findLinesInMemory({ a: lines(15), b: lines(10) }, names, 'todo', nothingHidden);
    expect(places(matches)).toEqual([
      ...Array.from({ length: 15 }, (_, i) => `alpha.md:${i + 1}`),
      ...Array.from({ length: 5 }, (_, i) => `beta.md:${i + 1}`),
    ]);
  });

  it('gives the line trimmed and cut to its first 80 characters', () => {
    const long = `   key ${'x'.repeat(100)}`;
    const [match] = findLinesInMemory({ a: `\t  the key  \n${long}` }, names, 'key', nothingHidden);
    expect(match).toEqual({ fileId: 'a', fileName: 'alpha.md', lineNumber: 1, text: 'the key' });
    const [, second] = findLinesInMemory({ a: `the key\n${long}` }, names, 'key', nothingHidden);
    expect(second.text).toBe(long.trim().slice(0, 80));
    expect(second.text).toHaveLength(80);
  });

  it('leaves out the notes the caller hides, and looks into the others', () => {
    const contents = { a: 'secret plan', b: 'open plan' };
    const matches = findLinesInMemory(contents, names, 'plan', (id) => id === 'a');
    expect(places(matches)).toEqual(['beta.md:1']);
  });
});
