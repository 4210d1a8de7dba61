import { describe, expect, it } from 'vitest';
import { firstLine, fitOutline, shownPart } from './zoomDetail';

describe('firstLine', () => {
  it.each([
    ['', ''],
    ['\n  \n', ''],
    ['plain', 'plain'],
    ['\n\n# Title\nbody', 'Title'],
    ['  \n- item one\n- item two', 'item one'],
    ['> quoted\n', 'quoted'],
    ['last line only, no newline after blank\n\nend', 'last line only, no newline after blank'],
    ['\n\n\nend', 'end'],
  ])('%j → %j', (text, expected) => {
    expect(firstLine(text)).toBe(expected);
  });

  it('keeps 80 characters of a long first line and never reads past it', () => {
    const text = `${'x'.repeat(200)}\n${'y'.repeat(1_000_000)}`;
    expect(firstLine(text)).toBe('x'.repeat(80));
  });
});

describe('shownPart', () => {
  const lines = Array.from({ length: 20_000 }, (_, i) => `line ${i}`).join('\n');

  it('keeps a short text whole', () => {
    expect(shownPart('# Title\n\nbody', 200, 100)).toBe('# Title\n\nbody');
  });

  it('cuts a long text at the end of a line, keeping more for a bigger card', () => {
    const small = shownPart(lines, 200, 100);
    const big = shownPart(lines, 2000, 2000);
    for (const part of [small, big]) {
      expect(part.length).toBeLessThan(lines.length);
      expect(lines.startsWith(part)).toBe(true);
      expect(lines[part.length]).toBe('\n');
    }
    expect(big.length).toBeGreaterThan(small.length);
    // Enough for every character a card of that size could show.
    expect(big.length).toBeGreaterThanOrEqual((2000 * 2000) / 50);
  });

  it('cuts one long paragraph between words, and keeps a text with no place to cut', () => {
    const paragraph = 'word '.repeat(20_000);
    const part = shownPart(paragraph, 200, 100);
    expect(part.length).toBeLessThan(10_000);
    expect(paragraph.startsWith(part) && paragraph[part.length]).toBe(' ');
    const unbroken = 'x'.repeat(100_000);
    expect(shownPart(unbroken, 200, 100)).toBe(unbroken);
  });
});

describe('fitOutline', () => {
  // Ten pixels a code point, so the room is read in characters.
  const widthOf = (text: string) => Array.from(text).length * 10;

  it.each([
    ['fits exactly', 'abcdef', 60, 'abcdef'],
    ['cut, with the ellipsis inside the room', 'abcdefghij', 60, 'abcde…'],
    ['no space left before the ellipsis', 'abc defghij', 50, 'abc…'],
    ['room for the ellipsis only', 'abcdef', 10, ''],
    ['no room at all', 'abcdef', 0, ''],
    ['an emoji kept whole', '📅📅📅📅📅📅', 40, '📅📅📅…'],
    ['empty line', '', 0, ''],
  ])('%s', (_, line, room, expected) => {
    const fitted = fitOutline(line, room, widthOf);
    expect(fitted).toBe(expected);
    expect(widthOf(fitted)).toBeLessThanOrEqual(Math.max(room, 0));
  });
});
