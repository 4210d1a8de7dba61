#!/usr/bin/env node
// Throughput of the line protocol: 20,000 requests written to the real host
// (`mirel --ipc-stdio`) at once, without waiting for answers, on a scratch folder of notes.
// Two loads: a mixed one (per 20 requests: 10 note reads, 4 stats, 2 folder listings and
// 4 writes, which the host syncs to disk) and reads only. Prints answers per second and
// the host's peak memory (VmHWM from /proc, read once every answer is in, beside VmRSS
// after start-up), the median of a few runs, and writes bench/out/ipcThroughput.json. It
// measures; it never fails on a figure.
//
// Usage: node bench/ipcThroughput.bench.mjs [host binary ...]
//   Each binary given is measured in turn (default: build/mirel), runs interleaved so that
//   a busy machine weighs on all alike; e.g. a build of an earlier revision beside the
//   current one. MIREL_BENCH_BASELINE names one more binary to measure first.
// Environment knobs: MIREL_BENCH_REQUESTS (default 20000), MIREL_BENCH_RUNS (default 3).
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join, relative } from 'node:path';

import { ROOT, requireFiles, runBench, writeFigures } from './lib/run.mjs';
import { fmt, median, table } from './lib/stats.mjs';

const REQUESTS = Number(process.env.MIREL_BENCH_REQUESTS ?? 20_000);
const RUNS = Number(process.env.MIREL_BENCH_RUNS ?? 3);
const FOLDERS = 10;
const NOTES_PER_FOLDER = 20;
const NOTE_BYTES = 2048;

/** ASCII Markdown of NOTE_BYTES bytes. @param {string} tag */
function noteText(tag) {
  let text = `# ${tag}\n\n- [ ] task\n- [x] done\n\n`;
  while (text.length < NOTE_BYTES) text += 'Lorem ipsum dolor sit amet, consectetur adipiscing elit. ';
  return text.slice(0, NOTE_BYTES - 1) + '\n';
}

/** A folder of FOLDERS × NOTES_PER_FOLDER notes; returns the folder and its notes' paths. */
function makeNotes(root) {
  const notes = [];
  for (let f = 0; f < FOLDERS; f++) {
    const dir = join(root, `folder${f}`);
    mkdirSync(dir, { recursive: true });
    for (let n = 0; n < NOTES_PER_FOLDER; n++) {
      const path = join(dir, `note${n}.md`);
      writeFileSync(path, noteText(`${f}/${n}`));
      notes.push(path);
    }
  }
  return notes;
}

/** The i-th request of a load. @param {'mixed' | 'reads'} load */
function request(load, i, root, notes) {
  const note = notes[(i * 7) % notes.length];
  const args = (cmd, a) => JSON.stringify({ id: i, cmd, args: a }) + '\n';
  if (load === 'reads') return args('fs.read_text_file', { path: note });
  const slot = i % 20;
  if (slot < 10) return args('fs.read_text_file', { path: note });
  if (slot < 14) return args('fs.stat', { path: note });
  if (slot < 16) return args('fs.read_dir', { path: join(root, `folder${i % FOLDERS}`) });
  return args('fs.write_text_file', { path: note, text: noteText(`rewritten ${i}`) });
}

/** Memory figures of a running process, in KiB. @param {number} pid */
function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)?.[1] ?? NaN);
  return { rss: field('VmRSS'), hwm: field('VmHWM') };
}

/** One run: a fresh host, the folder granted, REQUESTS requests written at once. */
async function runOnce(binary, load) {
  const scratch = mkdtempSync(join(tmpdir(), 'mirel-bench-ipc-'));
  try {
    const root = join(scratch, 'notes');
    const config = join(scratch, 'config');
    mkdirSync(config);
    const notes = makeNotes(root);
    const child = spawn(binary, ['--ipc-stdio'], {
      env: { PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: config, XDG_CONFIG_HOME: config, MIREL_PICK_FOLDER: root },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));

    let answers = 0;
    let errors = 0;
    let firstError = '';
    let partial = '';
    /** @type {() => void} */
    let onAnswer = () => {};
    child.stdout.setEncoding('utf8').on('data', (chunk) => {
      const lines = (partial + chunk).split('\n');
      partial = lines.pop() ?? '';
      for (const line of lines) {
        answers++;
        if (!line.includes('"ok":')) {
          errors++;
          firstError ||= line.slice(0, 200);
        }
      }
      onAnswer();
    });
    const answered = (count) =>
      new Promise((resolve) => {
        onAnswer = () => answers >= count && resolve(undefined);
        onAnswer();
      });

    child.stdin.write('{"id":-1,"cmd":"pick_folder"}\n');
    await answered(1);
    const before = memory(child.pid);
    answers = 0;
    errors = 0;

    const lines = Array.from({ length: REQUESTS }, (_, i) => request(load, i, root, notes));
    const started = process.hrtime.bigint();
    // Written as fast as the pipe takes them; the host answers while it reads.
    for (let i = 0; i < lines.length; i += 500) {
      if (!child.stdin.write(lines.slice(i, i + 500).join(''))) await new Promise((ok) => child.stdin.once('drain', ok));
    }
    await answered(REQUESTS);
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    const after = memory(child.pid);
    child.stdin.end();
    const { code, signal } = await exited;
    if (code !== 0) throw new Error(`${binary} exited with ${code ?? signal}`);
    if (errors) throw new Error(`${errors} requests failed, e.g. ${firstError}`);
    return { answersPerSecond: REQUESTS / seconds, rssStartKiB: before.rss, peakKiB: after.hwm };
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}

async function main() {
  const binaries = [
    ...(process.env.MIREL_BENCH_BASELINE ? [process.env.MIREL_BENCH_BASELINE] : []),
    ...(process.argv.length > 2 ? process.argv.slice(2) : [join(ROOT, 'build', 'mirel')]),
  ];
  requireFiles(binaries.map((b) => ['a host binary', b]), 'run `make host`, or name a built host');
  console.log(
    `${REQUESTS} pipelined requests per run, median of ${RUNS} runs; ${cpus().length} CPUs, load ${loadavg()
      .map((x) => x.toFixed(2))
      .join(' ')}`,
  );

  /** @type {Record<string, Record<string, Array<{answersPerSecond: number, rssStartKiB: number, peakKiB: number}>>>} */
  const results = {};
  for (const load of /** @type {const} */ (['mixed', 'reads'])) {
    for (const binary of binaries) (results[binary] ??= {})[load] = [];
    await runOnce(binaries[0], load); // warms the disk cache and the binaries' pages
    for (let run = 0; run < RUNS; run++)
      for (const binary of binaries) results[binary][load].push(await runOnce(binary, load));
  }

  const name = (binary) => (binary.startsWith(ROOT) ? relative(ROOT, binary) : binary);
  const figures = {};
  const rows = [];
  for (const binary of binaries) {
    figures[name(binary)] = {};
    for (const load of ['mixed', 'reads']) {
      const runs = results[binary][load];
      const summary = {
        answersPerSecond: median(runs.map((r) => r.answersPerSecond)),
        rssStartKiB: median(runs.map((r) => r.rssStartKiB)),
        peakKiB: median(runs.map((r) => r.peakKiB)),
      };
      figures[name(binary)][load] = { ...summary, runs };
      rows.push([
        name(binary),
        load === 'mixed' ? 'mixed (20 % fsync’d writes)' : 'reads only',
        fmt(summary.answersPerSecond),
        `${fmt(summary.rssStartKiB / 1024, 1)} MiB`,
        `${fmt(summary.peakKiB / 1024, 1)} MiB`,
      ]);
    }
  }
  console.log(table(['host', 'load', 'answers/s', 'memory after start', 'peak memory'], rows));
  if (binaries.length > 1) {
    const [first, ...others] = binaries;
    for (const other of others)
      for (const load of ['mixed', 'reads']) {
        const change = figures[name(other)][load].answersPerSecond / figures[name(first)][load].answersPerSecond - 1;
        console.log(`${name(other)} against ${name(first)}, ${load}: ${change >= 0 ? '+' : ''}${fmt(change * 100, 1)} % answers/s`);
      }
  }
  console.log(`figures: ${writeFigures('ipcThroughput', { requests: REQUESTS, runs: RUNS, hosts: figures })}`);
}

runBench('ipcThroughput', main);
