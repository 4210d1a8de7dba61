import { describe, expect, it } from 'vitest';
import { firstLine } from './zoomDetail';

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
