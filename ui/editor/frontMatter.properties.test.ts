import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { joinFrontMatter, splitFrontMatter } from './frontMatter';

// Notes are built from the characters that decide a split: dashes, line feeds and carriage
// returns, plus a little ordinary text.
const noteChar = fc.constantFrom('-', '-', '-', '\n', '\n', '\r', ' ', 'a', ':', '#');
const noteText = fc.oneof(
  fc.string({ unit: noteChar, maxLength: 40 }),
  fc.string({ unit: noteChar, maxLength: 40 }).map((rest) => `---\n${rest}`),
);
/** Any Unicode text at all, line breaks included. */
const anyText = fc.string({ unit: fc.oneof(fc.constantFrom('\n', '\r', '-', '---'), fc.string({ unit: 'grapheme', minLength: 1, maxLength: 1 })) });

describe('splitFrontMatter properties', () => {
  it('gives back the note byte for byte when the parts are joined', () => {
    fc.assert(
      fc.property(fc.oneof(noteText, anyText), (text) => {
        const { frontMatter, body } = splitFrontMatter(text);
        expect(joinFrontMatter(frontMatter, body)).toBe(text);
      }),
      { seed: 4101, numRuns: 1000 },
    );
  });

  it('cuts only a block that opens with "---" and a line feed and ends at the first closing "---"', () => {
    fc.assert(
      fc.property(noteText, (text) => {
        const { frontMatter } = splitFrontMatter(text);
        if (frontMatter === '') {
          // Nothing cut: then there was no closing line to find.
          expect(text.startsWith('---\n') && text.indexOf('\n---', 3) >= 0).toBe(false);
          return;
        }
        expect(frontMatter.startsWith('---\n')).toBe(true);
        const closing = frontMatter.endsWith('\n') ? frontMatter.slice(0, -1) : frontMatter;
        expect(closing.endsWith('\n---')).toBe(true);
        // The first closing line ends the block: no earlier one hides inside it.
        expect(closing.indexOf('\n---', 3)).toBe(closing.length - 4);
        // The line feed after the closing dashes goes with the block, never with the body.
        if (!frontMatter.endsWith('\n')) expect(text.charAt(frontMatter.length)).not.toBe('\n');
      }),
      { seed: 4102, numRuns: 1000 },
    );
  });

  it('finds a generated block in front of any body', () => {
    // A block's inner lines must not themselves close it.
    const innerLine = fc.string({ unit: fc.constantFrom('a', ':', ' ', '-', '#', '\r'), maxLength: 8 }).filter((line) => !line.startsWith('---'));
    const block = fc
      .tuple(fc.array(innerLine, { maxLength: 4 }), fc.boolean())
      .map(([lines, lineFeedAfter]) => `---\n${lines.map((line) => `${line}\n`).join('')}---${lineFeedAfter ? '\n' : ''}`);
    fc.assert(
      fc.property(block, fc.oneof(noteText, anyText), (frontMatter, rest) => {
        // Without its own line feed the block would take the body's first one.
        const body = !frontMatter.endsWith('\n') && rest.startsWith('\n') ? `x${rest}` : rest;
        expect(splitFrontMatter(frontMatter + body)).toEqual({ frontMatter, body });
      }),
      { seed: 4103, numRuns: 1000 },
    );
  });

  it('never cuts a note whose first line ends in a carriage return', () => {
    fc.assert(
      fc.property(noteText, (rest) => {
        const text = `---\r\n${rest}`;
        expect(splitFrontMatter(text)).toEqual({ frontMatter: '', body: text });
      }),
      { seed: 4104, numRuns: 500 },
    );
  });
});
