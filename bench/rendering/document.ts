// The note the rendering benchmark opens: 200 fenced code blocks in 20 languages and 20 Mermaid
// diagrams between paragraphs, generated from a fixed seed so every run gets the same text.
import { seededRandom } from '../../ui/testing/seededRandom';

// Languages from each family: full parsers, an SQL dialect, line-based legacy modes.
const SAMPLES: Record<string, string[]> = {
  python: ['def total(items):', '    """Sum of the prices."""', '    return sum(i.price for i in items)  # {n}'],
  rust: ['fn total(items: &[Item]) -> u64 {', '    items.iter().map(|i| i.price).sum() // {n}', '}'],
  go: ['func total(items []Item) int {', '\tsum := 0 // {n}', '\tfor _, i := range items { sum += i.Price }', '\treturn sum', '}'],
  javascript: ['export function total(items) {', '  return items.reduce((s, i) => s + i.price, 0); // {n}', '}'],
  typescript: ['interface Item { price: number }', 'export const total = (items: Item[]): number =>', '  items.reduce((s, i) => s + i.price, 0); // {n}'],
  java: ['public int total(List<Item> items) {', '    return items.stream().mapToInt(Item::price).sum(); // {n}', '}'],
  cpp: ['#include <numeric>', 'int total(const std::vector<Item>& items) {', '  return std::accumulate(items.begin(), items.end(), 0); // {n}', '}'],
  json: ['{', '  "name": "order {n}",', '  "items": [1, 2, 3],', '  "paid": true', '}'],
  yaml: ['order: {n}', 'items:', '  - price: 3', '  - price: 4', 'paid: true'],
  css: ['.order-{n} {', '  color: #c678dd;', '  margin: 0 auto;', '}'],
  html: ['<section class="order">', '  <h2>Order {n}</h2>', '  <p data-paid="true">Paid</p>', '</section>'],
  postgresql: ['SELECT o.id, sum(i.price) AS total', 'FROM orders o JOIN items i ON i.order_id = o.id', "WHERE o.note = $$order {n}$$", 'GROUP BY o.id;'],
  sql: ['SELECT id, total FROM orders', "WHERE status = 'paid' -- {n}", 'ORDER BY total DESC;'],
  bash: ['for f in *.md; do', '  echo "order {n}: $f"', 'done # count them'],
  ruby: ['def total(items)', '  items.sum(&:price) # {n}', 'end'],
  lua: ['local function total(items)', '  local sum = 0 -- {n}', '  for _, i in ipairs(items) do sum = sum + i.price end', '  return sum', 'end'],
  haskell: ['total :: [Item] -> Int', 'total = sum . map price -- {n}'],
  swift: ['func total(_ items: [Item]) -> Int {', '    items.reduce(0) { $0 + $1.price } // {n}', '}'],
  kotlin: ['fun total(items: List<Item>): Int =', '    items.sumOf { it.price } // {n}'],
  toml: ['[order]', 'id = {n}', 'paid = true', 'items = [1, 2, 3]'],
};

export const LANGUAGES = Object.keys(SAMPLES);

const WORDS = (
  'the note plan meeting draft review project budget release client design notes idea ' +
  'follow up with team about schedule and check numbers before friday call summary'
).split(' ');

function diagram(n: number): string[] {
  if (n % 2 === 0) {
    return ['```mermaid', 'graph TD', `  A${n}[Order ${n}] --> B${n}{Paid?}`, `  B${n} -->|yes| C${n}[Ship]`, `  B${n} -->|no| D${n}[Remind]`, `  D${n} --> B${n}`, '```'];
  }
  return ['```mermaid', 'sequenceDiagram', `  Client->>Shop: order ${n}`, '  Shop-->>Client: invoice', '  Client->>Shop: payment', '```'];
}

export interface RenderingNote {
  text: string;
  /** The first line of a paragraph just above the first diagram (1-based). */
  aboveDiagramsLine: number;
  /** The first paragraph line after the last diagram (1-based). */
  belowDiagramsLine: number;
  codeBlocks: number;
  diagrams: number;
}

/**
 * The note; without `blocks`, the same paragraphs with every code block and diagram left out,
 * to tell what typing costs because of them from what the rich editor costs anyway.
 */
export function renderingNote({ blocks = true, codeBlocks = 200, diagrams = 20, seed = 3 } = {}): RenderingNote {
  const next = seededRandom(seed);
  const pick = <T>(xs: readonly T[]): T => xs[Math.floor(next() * xs.length)];
  // One long line per paragraph, as notes are typed (and long enough for the bench's prose lines).
  const paragraph = (n: number) =>
    Array.from({ length: 4 }, () => {
      const words = Array.from({ length: 14 }, () => pick(WORDS)).join(' ');
      return words[0].toUpperCase() + words.slice(1) + '.';
    }).join(' ') + ` Part ${n}.`;
  const lines: string[] = ['# Rendering benchmark', ''];
  const aboveDiagramsLine = lines.length + 1;
  lines.push(paragraph(0), '');
  const every = Math.floor(codeBlocks / diagrams);
  let drawn = 0;
  for (let block = 0; block < codeBlocks; block++) {
    if (block % every === 0 && drawn < diagrams) {
      if (blocks) lines.push(...diagram(drawn), '');
      drawn++;
      if (block > 0) lines.push(paragraph(block), '');
    }
    const language = LANGUAGES[block % LANGUAGES.length];
    if (blocks) lines.push('```' + language, ...SAMPLES[language].map((line) => line.replaceAll('{n}', String(block))), '```', '');
  }
  const belowDiagramsLine = lines.length + 1;
  for (let n = 0; n < 40; n++) lines.push(paragraph(1000 + n), '');
  return { text: lines.join('\n'), aboveDiagramsLine, belowDiagramsLine, codeBlocks: blocks ? codeBlocks : 0, diagrams: blocks ? drawn : 0 };
}
