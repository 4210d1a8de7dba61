import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { toJiraMarkup } from './toJiraMarkup';

// Words without any Markdown mark, so the converter must leave them exactly as they are.
const plainChar = fc.constantFrom(...'abcXYZ ,.;:?()/@%&="\'é東😀');
const plain = fc.string({ unit: plainChar, minLength: 1, maxLength: 10 }).filter((text) => text.trim() === text && text !== '');
// The characters the converter reacts to, and a few others.
const markChar = fc.constantFrom('*', '_', '~', '`', '!', '[', ']', '(', ')', '#', '>', '|', '-', '+', '1', '.', ' ', '\t', 'a', '=', '\\', '\uE000', '\uE001');

const PRIVATE_USE = /[\uE000-\uF8FF]/g;

describe('toJiraMarkup properties', () => {
  it('never throws and never leaves a placeholder of its own behind', () => {
    const anyChar = fc.oneof(markChar, fc.constantFrom('\n', '\r\n', '```', '~~~', '**', '***', '](', '📅'), fc.string({ unit: 'binary', minLength: 1, maxLength: 1 }));
    fc.assert(
      fc.property(fc.string({ unit: anyChar, maxLength: 60 }), (markdown) => {
        const jira = toJiraMarkup(markdown);
        const own = new Set(markdown.match(PRIVATE_USE) ?? []);
        expect((jira.match(PRIVATE_USE) ?? []).filter((c) => !own.has(c))).toEqual([]);
      }),
      { seed: 6601, numRuns: 1000 },
    );
  });

  it('passes lines without Markdown through unchanged, blank lines emptied', () => {
    const line = fc.oneof(plain, plain.map((text) => `  ${text}`), fc.constantFrom('', ' ', '\t '));
    fc.assert(
      fc.property(fc.array(line, { minLength: 1, maxLength: 8 }), fc.boolean(), (lines, crlf) => {
        const markdown = lines.join(crlf ? '\r\n' : '\n');
        const expected = markdown.trim() === '' ? '' : lines.map((l) => (l.trim() === '' ? '' : l)).join('\n');
        expect(toJiraMarkup(markdown)).toBe(expected);
      }),
      { seed: 6602, numRuns: 500 },
    );
  });

  it('keeps the lines of a fenced block as they are, marks and all', () => {
    const fence = fc.tuple(fc.constantFrom('`', '~'), fc.integer({ min: 3, max: 5 })).map(([c, n]) => c.repeat(n));
    const codeLine = fc.string({ unit: markChar, maxLength: 12 });
    fc.assert(
      fc.property(
        plain,
        fence,
        fc.constantFrom('', 'ts', ' python ', 'c++'),
        fc.array(codeLine, { minLength: 1, maxLength: 5 }),
        fc.boolean(),
        (before, open, language, code, closed) => {
          // A line of the fence character at least as long as the opening would close it.
          fc.pre(code.every((line) => !new RegExp(`^\\${open[0]}{${open.length},}$`).test(line.trim())));
          const markdown = [before, open + language, ...code, ...(closed ? [open] : [])].join('\n');
          const head = language.trim() ? `{code:${language.trim()}}` : '{code}';
          expect(toJiraMarkup(markdown)).toBe([before, head, ...code, '{code}'].join('\n'));
        },
      ),
      { seed: 6603, numRuns: 500 },
    );
  });

  it('sets inline code aside whatever it holds', () => {
    const codeText = fc.string({ unit: markChar, minLength: 1, maxLength: 10 }).filter((text) => !text.includes('`'));
    fc.assert(
      fc.property(fc.array(fc.tuple(plain, codeText), { minLength: 1, maxLength: 4 }), (pieces) => {
        const markdown = pieces.map(([text, code]) => `${text} \`${code}\``).join(' ');
        // A leading plain word keeps the line from starting a list, heading or table.
        expect(toJiraMarkup(`w ${markdown}`)).toBe(`w ${pieces.map(([text, code]) => `${text} {{${code}}}`).join(' ')}`);
      }),
      { seed: 6604, numRuns: 500 },
    );
  });

  it('converts each generated block to its Jira line or lines', () => {
    type Block = { markdown: string[]; kind: 'quote' | 'row' | 'line'; jira: string[] };
    const depth = fc.nat({ max: 7 });
    const stars = (indent: number) => '*'.repeat(Math.floor(indent / 2) + 1);
    const block: fc.Arbitrary<Block> = fc.oneof(
      fc.tuple(fc.integer({ min: 1, max: 6 }), plain, fc.constantFrom('', ' #', ' ###')).map(([level, text, closing]) => ({
        markdown: [`${'#'.repeat(level)} ${text}${closing}`],
        kind: 'line' as const,
        jira: [`h${level}. ${text}`],
      })),
      fc.tuple(depth, fc.constantFrom('-', '*', '+'), fc.constantFrom(' ', 'x', 'X', '~'), plain).map(([indent, bullet, mark, text]) => ({
        markdown: [`${' '.repeat(indent)}${bullet} [${mark}] ${text}`],
        kind: 'line' as const,
        jira: [`${stars(indent)} ${{ ' ': '(x)', x: '(/)', X: '(/)', '~': '(!)' }[mark]} ${text}`],
      })),
      fc.tuple(depth, fc.constantFrom('-', '*', '+'), plain).map(([indent, bullet, text]) => ({
        markdown: [`${' '.repeat(indent)}${bullet} ${text}`],
        kind: 'line' as const,
        jira: [`${stars(indent)} ${text}`],
      })),
      fc.tuple(depth, fc.nat({ max: 99 }), plain).map(([indent, number, text]) => ({
        markdown: [`${' '.repeat(indent)}${number}. ${text}`],
        kind: 'line' as const,
        jira: [`${'#'.repeat(Math.floor(indent / 2) + 1)} ${text}`],
      })),
      fc.array(fc.constantFrom('-', '*', '_', '- ', '* '), { minLength: 3, maxLength: 5 }).map((marks) => ({
        markdown: [marks.join('')],
        kind: 'line' as const,
        jira: ['----'],
      })),
      fc.tuple(fc.constantFrom('> ', '>'), plain).map(([mark, text]) => ({ markdown: [`${mark}${text}`], kind: 'quote' as const, jira: [text] })),
      fc.array(plain, { minLength: 1, maxLength: 3 }).map((cells) => ({ markdown: [`| ${cells.join(' | ')} |`], kind: 'row' as const, jira: cells })),
      fc.constantFrom(1, 2).map((n) => ({ markdown: [`|${Array(n).fill(' --- ').join('|')}|`], kind: 'row' as const, jira: [] })),
      plain.map((text) => ({ markdown: [text], kind: 'line' as const, jira: [text] })),
    );

    /** The Jira lines for a run of blocks: quote lines gather, table rows share a header. */
    function expected(blocks: Block[]): string[] {
      const out: string[] = [];
      let quote: string[] = [];
      let header = false;
      const endQuote = () => {
        if (quote.length === 1) out.push(`bq. ${quote[0]}`);
        else if (quote.length > 1) out.push('{quote}', ...quote, '{quote}');
        quote = [];
      };
      for (const { kind, jira } of blocks) {
        if (kind === 'quote') {
          quote.push(...jira);
          header = false;
          continue;
        }
        endQuote();
        if (kind === 'row') {
          if (jira.length === 0) continue; // the delimiter row
          out.push(header ? `|${jira.join('|')}|` : `||${jira.join('||')}||`);
          header = true;
          continue;
        }
        header = false;
        out.push(...jira);
      }
      endQuote();
      return out;
    }

    fc.assert(
      fc.property(fc.array(block, { minLength: 1, maxLength: 10 }), (blocks) => {
        const markdown = blocks.flatMap((b) => b.markdown).join('\n');
        expect(toJiraMarkup(markdown)).toBe(expected(blocks).join('\n'));
      }),
      { seed: 6605, numRuns: 1000 },
    );
  });
});
