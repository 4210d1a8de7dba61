// The notes the editor benchmark opens: the same mix of Markdown as a working notebook
// (headings, wrapped paragraphs with links and inline code, bullet and task lists, code
// fences), generated from a fixed seed so every run and every editor gets the same text.
import { seededRandom } from '../../ui/testing/seededRandom';

const WORDS = (
  'the note plan meeting draft review project budget release client design notes idea ' +
  'follow up with team about schedule and check numbers before friday call summary ' +
  'update list write read test ship fix bug open question answer later maybe today ' +
  'because while after during every small large quick simple clear short long'
).split(' ');

const LANGUAGES = ['ts', 'js', 'python', 'bash', 'json', 'css'];

function blocks(seed: number): () => string[] {
  const next = seededRandom(seed);
  const pick = <T>(xs: readonly T[]): T => xs[Math.floor(next() * xs.length)];
  const between = (lo: number, hi: number) => lo + Math.floor(next() * (hi - lo + 1));
  const words = (n: number) => Array.from({ length: n }, () => pick(WORDS)).join(' ');
  const sentence = () => {
    const text = words(between(6, 16));
    const roll = next();
    const decorated =
      roll < 0.15
        ? `${text} [${words(2)}](https://example.com/${pick(WORDS)}/${between(1, 999)})`
        : roll < 0.25
          ? `${text} \`${pick(WORDS)}()\``
          : roll < 0.32
            ? `${text} **${words(2)}**`
            : text;
    return decorated[0].toUpperCase() + decorated.slice(1) + '.';
  };
  // A paragraph is one long line, wrapped by the view, as notes are usually typed.
  const paragraph = () => Array.from({ length: between(2, 5) }, sentence).join(' ');
  let section = 0;

  return () => {
    const roll = next();
    if (roll < 0.08) return [`${'#'.repeat(between(1, 3))} ${words(between(2, 5))} ${++section}`, ''];
    if (roll < 0.45) return [paragraph(), ''];
    if (roll < 0.62) return [...Array.from({ length: between(2, 6) }, () => `- ${words(between(3, 10))}`), ''];
    if (roll < 0.85) {
      const tasks = Array.from({ length: between(2, 6) }, () => `- [${next() < 0.3 ? 'x' : ' '}] ${sentence()}`);
      return [...tasks, ''];
    }
    const body = Array.from({ length: between(2, 8) }, () => `${'  '.repeat(between(0, 2))}const ${pick(WORDS)} = ${pick(WORDS)}(${between(0, 99)});`);
    return ['```' + pick(LANGUAGES), ...body, '```', ''];
  };
}

/** A note of at least `bytes` UTF-8 bytes (the text is ASCII), ending at a block's end. */
export function noteOfSize(bytes: number, seed = 1): string {
  const nextBlock = blocks(seed);
  const lines: string[] = [];
  let size = 0;
  while (size < bytes) {
    for (const line of nextBlock()) {
      lines.push(line);
      size += line.length + 1;
    }
  }
  return lines.join('\n');
}

/** A note of exactly `count` lines; a block that would not fit is replaced by prose lines. */
export function noteOfLines(count: number, seed = 2): string {
  const nextBlock = blocks(seed);
  const lines: string[] = [];
  while (lines.length < count) {
    const block = nextBlock();
    const room = count - lines.length;
    lines.push(...(block.length <= room ? block : Array.from({ length: room }, (_, i) => `Closing line ${i + 1} of the note.`)));
  }
  return lines.join('\n');
}

/** Ordinary prose: a paragraph line, not a heading, list item or code. */
export const isProse = (line: string) => /^[A-Z][a-z]/.test(line) && line.length > 120 && !line.startsWith('Closing line');
/** An open task list item. */
export const isOpenTask = (line: string) => line.startsWith('- [ ] ');
