// The command palette's line search over the notes held in memory, as run on every change
// of the query: 10,000 notes of 2 KB (20 MB of text) for a word in no note (the whole text
// walked), a word in one note, and a word on almost every line (stops at the 20th line).
// Figures go to the console and to bench/out/paletteLineSearch.json.
import { mkdirSync, writeFileSync } from 'node:fs';
import { bench, describe } from 'vitest';
import { findLinesInMemory } from '../ui/navigation/palette/lineSearch';

const NOTES = 10_000;
const NOTE_BYTES = 2048;

const contents: Record<string, string> = {};
const names = new Map<string, string>();
for (let n = 0; n < NOTES; n++) {
  const lines: string[] = [`# Note ${n}`, ''];
  for (let i = 0; lines.join('\n').length < NOTE_BYTES; i++) lines.push(`- [ ] Item ${i} of the note, with the ordinary words of a list line.`);
  if (n === NOTES - 17) lines.push('The lighthouse keeper wrote this line.');
  contents[`/notes/${n}.md`] = lines.join('\n').slice(0, NOTE_BYTES + 60);
  names.set(`/notes/${n}.md`, `${n}.md`);
}
const megabytes = Object.values(contents).reduce((sum, text) => sum + text.length, 0) / (1024 * 1024);

const QUERIES = [
  ['in no note', 'zeppelin'],
  ['in one note', 'lighthouse'],
  ['on every line', 'ordinary'],
] as const;

const runs = new Map<string, number[]>();
let recording = false;
const figures: Record<string, { matches: number; medianMs: number; fastestMs: number }> = {};

function search(label: string, query: string) {
  const start = performance.now();
  const matches = findLinesInMemory(contents, names, query, () => false);
  if (!recording) return;
  const list = runs.get(label) ?? [];
  list.push(performance.now() - start);
  runs.set(label, list);
  const sorted = [...list].sort((a, b) => a - b);
  figures[label] = {
    matches: matches.length,
    medianMs: Number(sorted[Math.floor(sorted.length / 2)]!.toFixed(2)),
    fastestMs: Number(sorted[0]!.toFixed(2)),
  };
}

function report() {
  for (const [label] of QUERIES) {
    const f = figures[label];
    if (f) console.log(`[bench] palette line search, word ${label}: ${f.matches} lines, median ${f.medianMs} ms, fastest ${f.fastestMs} ms`);
  }
  mkdirSync('bench/out', { recursive: true });
  writeFileSync(
    'bench/out/paletteLineSearch.json',
    JSON.stringify({ notes: NOTES, megabytes: Number(megabytes.toFixed(1)), queries: figures }, null, 2) + '\n',
  );
}

describe(`palette line search over ${NOTES} notes held in memory`, () => {
  QUERIES.forEach(([label, query], index) => {
    bench(`a word ${label}`, () => search(label, query), {
      time: 0,
      iterations: 15,
      warmupIterations: 3,
      throws: true,
      setup: (_task, mode) => void (recording = mode === 'run'),
      teardown: (_task, mode) => {
        if (mode === 'run' && index === QUERIES.length - 1) report();
      },
    });
  });
});
