// Task-line parsing throughput: `parseTodos` over a generated set of notes of 10 MB in all
// (headings, prose, lists, tasks with sub-tasks and due dates, a code block, CR LF notes
// among them). Figures go to the console and to bench/out/todoParser.json.
import { mkdirSync, writeFileSync } from 'node:fs';
import { bench, describe } from 'vitest';
import { parseTodos } from '../ui/todo/todoParser';

const TOTAL_BYTES = 10 * 1024 * 1024;
const NOTE_BYTES = 2048;
const TARGET_MB_PER_S = 100;

function note(n: number): string {
  const lines: string[] = [`# Note ${n}`, '', 'Some prose about the project, written out at ordinary length for a note.', ''];
  for (let i = 0; lines.join('\n').length < NOTE_BYTES; i++) {
    switch (i % 8) {
      case 0: lines.push(`- [ ] task ${n}.${i} 📅 2025-0${1 + (i % 9)}-1${i % 10}`); break;
      case 1: lines.push(`  - [x] sub-task done ${i}`); break;
      case 2: lines.push(`    * [~] deeper work in progress ${i}`); break;
      case 3: lines.push(`- a plain list item that mentions [x] somewhere ${i}`); break;
      case 4: lines.push(`1. [ ] numbered, not a task ${i}`); break;
      case 5: lines.push('```', `const x = ${i}; // - [ ] inside code`, '```'); break;
      case 6: lines.push(`A paragraph line with a date 📅 soon and no checkbox, item ${i}.`); break;
      default: lines.push('', `## Section ${i}`, '');
    }
  }
  const text = lines.join('\n').slice(0, NOTE_BYTES);
  return n % 10 === 0 ? text.replaceAll('\n', '\r\n') : text;
}

const notes: string[] = [];
let bytes = 0;
for (let n = 0; bytes < TOTAL_BYTES; n++) {
  const text = note(n);
  notes.push(text);
  bytes += Buffer.byteLength(text);
}

const runs: number[] = [];
let tasks = 0;
let recording = false;

function parseAll() {
  const start = performance.now();
  let found = 0;
  for (let i = 0; i < notes.length; i++) found += parseTodos(notes[i]!, `note-${i}`, `note ${i}.md`, 'Notes').length;
  if (recording) runs.push(performance.now() - start);
  tasks = found;
}

function report() {
  const sorted = [...runs].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)]!;
  const mb = bytes / (1024 * 1024);
  const figures = {
    notes: notes.length,
    megabytes: Number(mb.toFixed(2)),
    tasks,
    runs: runs.length,
    medianMs: Number(median.toFixed(1)),
    fastestMs: Number(sorted[0]!.toFixed(1)),
    megabytesPerSecond: Math.round(mb / (median / 1000)),
    targetMegabytesPerSecond: TARGET_MB_PER_S,
    withinTarget: mb / (median / 1000) > TARGET_MB_PER_S,
  };
  console.log(
    `[bench] parseTodos over ${figures.notes} notes, ${figures.megabytes} MB, ${figures.tasks} tasks: median ${figures.medianMs} ms, ` +
      `${figures.megabytesPerSecond} MB/s (target > ${TARGET_MB_PER_S} MB/s: ${figures.withinTarget ? 'met' : 'MISSED'})`,
  );
  mkdirSync('bench/out', { recursive: true });
  writeFileSync('bench/out/todoParser.json', JSON.stringify(figures, null, 2) + '\n');
}

describe('to-do parser', () => {
  bench(`parseTodos over ${TOTAL_BYTES / 1024 / 1024} MB of notes`, parseAll, {
    time: 0,
    iterations: 15,
    warmupIterations: 3,
    throws: true,
    setup: (_task, mode) => void (recording = mode === 'run'),
    teardown: (_task, mode) => {
      if (mode === 'run') report();
    },
  });
});
