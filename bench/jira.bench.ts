// Jira export: `toJiraMarkup` over a 1 MB note that uses every construct it converts
// (headings, prose with emphasis, links, images and inline code, nested lists and tasks,
// quotes, fenced code, tables, rules). Target: under 200 ms. Figures go to the console
// and to bench/out/jira.json.
import { mkdirSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { bench, describe } from 'vitest';
import { toJiraMarkup } from '../ui/editor/jira/toJiraMarkup';

const NOTE_BYTES = 1024 * 1024;
const TARGET_MS = 200;

function section(n: number): string[] {
  return [
    `## Section ${n} ##`,
    '',
    `Prose with **bold ${n}**, *italic*, ***both***, ~~struck~~, \`code ${n}\`, a [link](https://example.com/${n}) and ![shot](img/${n}.png).`,
    'A plain line of ordinary words that has no marks at all and runs on for a while like most prose does.',
    '',
    `- [x] Done item ${n}`,
    `  - [~] In progress with __bold__ text`,
    `    - [ ] Open and nested`,
    '- Bullet point',
    '\t* Tab-nested point',
    '1. First step',
    '  2. Second step',
    '',
    '> A quoted line',
    '> and another with *emphasis*',
    '',
    '```ts',
    `const value${n} = compute(**notBold**);`,
    '```',
    '',
    '| Name | State | Owner |',
    '| :--- | :---: | ---: |',
    `| row ${n} | **ok** | [me](mailto:me@x.io) |`,
    '| two | `x` | you |',
    '',
    '---',
    '',
  ];
}

const parts: string[] = [];
let size = 0;
for (let n = 0; size < NOTE_BYTES; n++) {
  const text = section(n).join('\n') + '\n';
  parts.push(text);
  size += text.length;
}
const note = parts.join('').slice(0, NOTE_BYTES);

const runs: number[] = [];
/** Processor time of each run: less stretched than the clock when other work shares the machine. */
const cpuRuns: number[] = [];
let outputBytes = 0;
let recording = false;

function convert() {
  const cpu = process.cpuUsage();
  const start = performance.now();
  outputBytes = toJiraMarkup(note).length;
  if (!recording) return;
  runs.push(performance.now() - start);
  const used = process.cpuUsage(cpu);
  cpuRuns.push((used.user + used.system) / 1000);
}

function report() {
  const sorted = [...runs].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)]!;
  const slowest = sorted[sorted.length - 1]!;
  const figures = {
    inputBytes: note.length,
    inputLines: note.split('\n').length,
    outputBytes,
    runs: runs.length,
    fastestMs: Number(sorted[0]!.toFixed(1)),
    medianMs: Number(median.toFixed(1)),
    medianCpuMs: Number([...cpuRuns].sort((a, b) => a - b)[Math.floor(cpuRuns.length / 2)]!.toFixed(1)),
    slowestMs: Number(slowest.toFixed(1)),
    targetMs: TARGET_MS,
    withinTarget: slowest < TARGET_MS,
    // The machine's one-minute load while it ran: a busy machine stretches every figure.
    loadAverage: Number(loadavg()[0]!.toFixed(1)),
  };
  console.log(
    `[bench] toJiraMarkup over a ${(note.length / 1024 / 1024).toFixed(2)} MB note (${figures.inputLines} lines): ` +
      `fastest ${figures.fastestMs} ms, median ${figures.medianMs} ms (processor ${figures.medianCpuMs} ms), slowest ${figures.slowestMs} ms ` +
      `(target < ${TARGET_MS} ms: ${figures.withinTarget ? 'met' : 'MISSED'}; load average ${figures.loadAverage})`,
  );
  mkdirSync('bench/out', { recursive: true });
  writeFileSync('bench/out/jira.json', JSON.stringify(figures, null, 2) + '\n');
}

describe('Jira export', () => {
  bench('toJiraMarkup over a 1 MB note', convert, {
    time: 0,
    iterations: 20,
    warmupIterations: 3,
    throws: true,
    setup: (_task, mode) => void (recording = mode === 'run'),
    teardown: (_task, mode) => {
      if (mode === 'run') report();
    },
  });
});
