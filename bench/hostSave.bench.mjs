#!/usr/bin/env node
// Saving a note through the real host (build/mirel --ipc-stdio) on a scratch folder: the
// atomic save as the interface did it in four round trips (fs.stat for the revision,
// fs.write_text_file of a temporary file, fs.rename over the note, fs.stat for the new
// modification time) beside one fs.save_text_file, which does the check and the atomic
// replace in the host. Prints round trips, median and p95 per save for both and writes
// bench/out/hostSave.json. It measures; it never fails on a figure. Both run on the disk of
// the system's temporary folder and, where there is one, on memory (/dev/shm), beside the
// same durable file steps done without the host: what the file system itself costs.
//
// Environment knobs: MIREL_BENCH_SAVES (timed saves per way, default 400).
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import {
  closeSync,
  existsSync,
  fsyncSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readFileSync,
  renameSync,
  rmSync,
  writeFileSync,
  writeSync,
} from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { ROOT, requireFiles, runBench, writeFigures } from './lib/run.mjs';
import { fmt, mean, median, percentile, table } from './lib/stats.mjs';

const MIREL = join(ROOT, 'build', 'mirel');
const SAVES = Number(process.env.MIREL_BENCH_SAVES ?? 400);
const WARM_UP = 40;
const NOTE_BYTES = 2048;
const TARGET_MEDIAN_MS = 2;

/** ASCII Markdown of exactly NOTE_BYTES bytes, different for every save. @param {number} i */
function noteText(i) {
  let text = `# Saved ${i}\n\n- [ ] task ${i}\n- [x] done\n\n`;
  while (text.length < NOTE_BYTES) text += 'Lorem ipsum dolor sit amet, consectetur adipiscing elit. ';
  return text.slice(0, NOTE_BYTES - 1) + '\n';
}

/** The host in its line-protocol mode; `call` sends one request and resolves with its answer. */
function startHost(configHome, pickFolder) {
  const child = spawn(MIREL, ['--ipc-stdio'], {
    env: { PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: configHome, XDG_CONFIG_HOME: configHome, MIREL_PICK_FOLDER: pickFolder },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  /** @type {Map<number, {ok(v: unknown): void, fail(e: Error): void}>} */
  const pending = new Map();
  let nextId = 1;
  createInterface({ input: child.stdout }).on('line', (line) => {
    const answer = JSON.parse(line);
    const waiter = pending.get(answer.id);
    pending.delete(answer.id);
    if (answer.error !== undefined) waiter?.fail(new Error(answer.error));
    else waiter?.ok(answer.ok);
  });
  const exited = new Promise((ok) => child.once('exit', ok));
  return {
    /** @param {string} cmd @param {object} [args] */
    call(cmd, args = {}) {
      const id = nextId++;
      return new Promise((ok, fail) => {
        pending.set(id, { ok, fail });
        child.stdin.write(JSON.stringify({ id, cmd, args }) + '\n');
      });
    },
    async stop() {
      child.stdin.end();
      await exited;
    },
  };
}

/**
 * The interface's former save: the revision check, a temporary file, the rename, the new time.
 * @param {ReturnType<typeof startHost>} host @param {string} path @param {string} text @param {number | null} expected
 */
async function saveInFourTrips(host, path, text, expected) {
  const before = /** @type {{mtime: number | null}} */ (await host.call('fs.stat', { path }));
  if (before.mtime !== expected) throw new Error(`unexpected revision ${before.mtime}, expected ${expected}`);
  const slash = path.lastIndexOf('/');
  const temp = `${path.slice(0, slash)}/${path.slice(slash + 1)}.${randomUUID().slice(0, 8)}.mirel-tmp`;
  await host.call('fs.write_text_file', { path: temp, text });
  await host.call('fs.rename', { from: temp, to: path });
  const after = /** @type {{mtime: number | null}} */ (await host.call('fs.stat', { path }));
  return after.mtime;
}

/** @param {ReturnType<typeof startHost>} host @param {string} path @param {string} text @param {number | null} expected */
async function saveInOneTrip(host, path, text, expected) {
  const answer = /** @type {{mtime?: number | null, conflict?: unknown}} */ (
    await host.call('fs.save_text_file', { path, text, expectedMtime: expected })
  );
  if (answer.conflict) throw new Error(`unexpected conflict ${JSON.stringify(answer.conflict)}`);
  return answer.mtime ?? null;
}

/**
 * Saves `count` times after `warm` untimed saves, each expecting the revision the one before gave.
 * @param {(path: string, text: string, expected: number | null) => Promise<number | null>} save
 * @param {string} path @param {number} count @param {number} warm @param {number | null} revision the note's at the start
 */
async function timeSaves(save, path, count, warm, revision) {
  const times = [];
  for (let i = 0; i < warm + count; i++) {
    const start = process.hrtime.bigint();
    revision = await save(path, noteText(i), revision);
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    if (i >= warm) times.push(ms);
  }
  return { times, last: noteText(warm + count - 1) };
}

/**
 * The same durable steps as one save, from this process without the host: the floor the file
 * system sets (create, write, fsync, rename over the note, fsync of the folder).
 * @param {string} path @param {number} count
 */
function timeFloor(path, count) {
  const folder = path.slice(0, path.lastIndexOf('/'));
  const times = [];
  for (let i = 0; i < WARM_UP + count; i++) {
    const start = process.hrtime.bigint();
    const temp = `${path}.${randomUUID().slice(0, 8)}.mirel-tmp`;
    const fd = openSync(temp, 'wx');
    writeSync(fd, noteText(i));
    fsyncSync(fd);
    closeSync(fd);
    renameSync(temp, path);
    const dir = openSync(folder, 'r');
    fsyncSync(dir);
    closeSync(dir);
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    if (i >= WARM_UP) times.push(ms);
  }
  return times;
}

/** Both ways of saving, and the floor, in a scratch folder under `parent`. @param {string} parent */
async function measureIn(parent) {
  const tmp = mkdtempSync(join(parent, 'mirel-save-bench-'));
  const notes = join(tmp, 'notes');
  const config = join(tmp, 'config');
  mkdirSync(notes);
  mkdirSync(config);
  const host = startHost(config, notes);
  try {
    await host.call('pick_folder');
    const four = join(notes, 'four-trips.md');
    const one = join(notes, 'one-trip.md');
    // Both notes exist from the start, as an open note does, and each save expects the revision
    // the one before it gave.
    const revisionOf = async (/** @type {string} */ path) => {
      writeFileSync(path, noteText(-1));
      return /** @type {{mtime: number | null}} */ (await host.call('fs.stat', { path })).mtime;
    };
    const before = await timeSaves((p, t, e) => saveInFourTrips(host, p, t, e), four, SAVES, WARM_UP, await revisionOf(four));
    const after = await timeSaves((p, t, e) => saveInOneTrip(host, p, t, e), one, SAVES, WARM_UP, await revisionOf(one));
    for (const [path, { last }] of [[four, before], [one, after]]) {
      if (readFileSync(path, 'utf8') !== last) throw new Error(`${path} does not hold the last text saved`);
    }
    return { fourTrips: before.times, oneTrip: after.times, floor: timeFloor(join(notes, 'floor.md'), SAVES) };
  } finally {
    await host.stop();
    rmSync(tmp, { recursive: true, force: true });
  }
}

async function main() {
  requireFiles([['the desktop host', MIREL]], 'run `make host`');
  // The disk the notes would live on, and memory (tmpfs), where flushing costs nothing and the
  // host's own share shows.
  const places = [{ name: `disk (${tmpdir()})`, parent: tmpdir() }];
  if (existsSync('/dev/shm')) places.push({ name: 'memory (/dev/shm)', parent: '/dev/shm' });
  const load = [loadavg()[0]];
  const results = [];
  for (const place of places) results.push({ place: place.name, ...(await measureIn(place.parent)) });
  load.push(loadavg()[0]);
  report(results, load);
}

/** @param {{place: string, fourTrips: number[], oneTrip: number[], floor: number[]}[]} results @param {number[]} load */
function report(results, load) {
  const summary = (times, trips) => ({ roundTrips: trips, median: median(times), p95: percentile(times, 95), mean: mean(times) });
  const figures = {
    unit: 'ms of wall time per save, sequential, through build/mirel --ipc-stdio',
    saves: SAVES,
    warmUp: WARM_UP,
    noteBytes: NOTE_BYTES,
    loadAverage: { start: load[0], end: load[1], cores: cpus().length },
    places: results.map((r) => ({
      place: r.place,
      fourTrips: summary(r.fourTrips, 4),
      oneTrip: summary(r.oneTrip, 1),
      fileSystemFloor: summary(r.floor, 0),
    })),
    target: `one round trip; median under ${TARGET_MEDIAN_MS} ms`,
  };
  const file = writeFigures('hostSave', figures);
  const row = (name, f) => [name, String(f.roundTrips), `${fmt(f.median, 3)} ms`, `${fmt(f.p95, 3)} ms`, `${fmt(f.mean, 3)} ms`];
  const rows = [];
  for (const p of figures.places) {
    rows.push([p.place, '', '', '', '']);
    rows.push(row('  stat + write temp + rename + stat (before)', p.fourTrips));
    rows.push(row('  fs.save_text_file (after)', p.oneTrip));
    rows.push(row('  the same file steps without the host (floor)', p.fileSystemFloor));
  }
  const lines = [
    '',
    `Saving a ${NOTE_BYTES}-byte note through the host, ${SAVES} saves each after ${WARM_UP} warm-up saves`,
    `1-minute load average ${fmt(load[0], 2)} at the start, ${fmt(load[1], 2)} at the end, on ${cpus().length} cores`,
    '',
    table(['Save', 'Round trips', 'Median', 'p95', 'Mean'], rows),
    '',
  ];
  for (const p of figures.places) {
    const met = p.oneTrip.median < TARGET_MEDIAN_MS ? 'met' : 'NOT met';
    lines.push(
      `${p.place}: one-call median under ${TARGET_MEDIAN_MS} ms ${met} (${fmt(p.oneTrip.median, 3)} ms, of which the ` +
        `file system's floor is ${fmt(p.fileSystemFloor.median, 3)} ms); ${fmt(p.fourTrips.median / p.oneTrip.median, 2)}x the four-trip save's speed`,
    );
  }
  lines.push(`Figures written to ${file.slice(ROOT.length + 1)}`);
  console.log(lines.join('\n'));
}

runBench('host save bench', main);
