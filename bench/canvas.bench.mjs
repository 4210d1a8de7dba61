#!/usr/bin/env node
// Canvas benchmark: Mirel's canvas editor (bench/canvas/page.ts) over a canvas of 1,000 text
// cards and 1,500 arrows, beside an empty canvas as the floor, in headless Debian Chromium over
// loopback. Prints and writes bench/out/canvas.json:
//   - open to first paint: from the page's start to the first frame with a card drawn (the
//     empty-canvas notice for the floor), and open to all drawn: to the first frame with every
//     card drawn, as a large canvas is drawn a slice at a time;
//   - the longest task on the page's thread from the editor's start to 300 ms after every card
//     is drawn: how long the interface stood still while the canvas opened;
//   - frame times while panning (mouse-wheel scrolls, which pan the plane) and while dragging
//     a card (pointer pressed on it and moved), each step one frame apart, once every card is
//     drawn: p50, p95, the longest, and the frames late (a second refresh) and over 50 ms.
// A third canvas of the same cards and arrows, padded to MIREL_BENCH_LARGE_FILE_MB (default 50)
// megabytes of card text, is only opened: a file that size must open without freezing the page.
// Each round is a fresh page per canvas; printed figures are medians over the rounds. Targets:
// p95 frame under 16.7 ms, no frame over 50 ms. It measures and never fails on a figure.
//
// Environment knobs: MIREL_BENCH_ROUNDS (default 3), MIREL_BENCH_STEPS (pointer steps per
// gesture, default 120), MIREL_BENCH_LARGE_FILE_MB (0 leaves that canvas out),
// MIREL_BENCH_PROFILE=1 (samples the page's script while it opens and during each gesture and
// prints where its time went: the functions with the most time of their own, and the idle share).
import { join } from 'node:path';
import { cpus, loadavg } from 'node:os';

import { editorBenchFlags, launchPage, until } from './lib/chromium.mjs';
import { buildBenchPage, loadBenchPage } from './lib/page.mjs';
import { sleep } from './lib/procs.mjs';
import { ROOT, runBench, withServedWeb, writeFigures } from './lib/run.mjs';
import { fmt, median, percentile, table } from './lib/stats.mjs';

const PAGE_DIR = join(ROOT, 'bench', 'canvas');
const BUILT = join(ROOT, 'build', 'bench-canvas');
const ROUNDS = Number(process.env.MIREL_BENCH_ROUNDS ?? 3);
const STEPS = Number(process.env.MIREL_BENCH_STEPS ?? 120);
const WINDOW = { width: 1280, height: 800 };
const FRAME_BUDGET_MS = 16.7;
// Frame times are the gaps between animation frames, which come at the display's 60 Hz
// refresh: a frame drawn in time reads 16.6 to 16.8 ms (the refresh interval as the page's
// coarsened clock shows it), one that needed a second refresh 33.3 ms. A frame is late, and
// over the 16.7 ms budget, when it took more than one refresh; the rounding is allowed for.
const LATE_FRAME_MS = FRAME_BUDGET_MS + 0.5;
const LONG_FRAME_MS = 50;
const PROFILE = process.env.MIREL_BENCH_PROFILE === '1';
const LARGE_FILE_MB = Number(process.env.MIREL_BENCH_LARGE_FILE_MB ?? 50);
const CANVASES = [
  { id: 'empty', label: 'empty canvas', cards: 0, arrows: 0, bytes: 0, gestures: true },
  { id: 'large', label: '1,000 cards + 1,500 arrows', cards: 1000, arrows: 1500, bytes: 0, gestures: true },
  ...(LARGE_FILE_MB > 0
    ? [{ id: 'file', label: `the same, ${LARGE_FILE_MB} MB file`, cards: 1000, arrows: 1500, bytes: LARGE_FILE_MB * 1024 * 1024, gestures: false }]
    : []),
];

/** @param {string} msg */
const log = (msg) => process.stderr.write(`[canvas bench] ${msg}\n`);
const frame = (page) => page.evaluate('return new Promise((ok) => requestAnimationFrame(() => ok(true)))');

/** @param {number[]} times */
function frameFigures(times) {
  return {
    frames: times.length,
    p50: percentile(times, 50),
    p95: percentile(times, 95),
    max: Math.max(...times),
    late: times.filter((t) => t > LATE_FRAME_MS).length,
    over50: times.filter((t) => t > LONG_FRAME_MS).length,
  };
}

/** Runs `gesture` under the script profiler when asked to, and prints where the time went. */
async function profiled(page, name, gesture) {
  if (!PROFILE) return gesture();
  await page.send('Profiler.enable');
  await page.send('Profiler.setSamplingInterval', { interval: 200 });
  await page.send('Profiler.start');
  const result = await gesture();
  const { profile } = await page.send('Profiler.stop');
  const byNode = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  const deltas = profile.timeDeltas;
  profile.samples.forEach((id, i) => {
    const { callFrame } = byNode.get(id);
    const key = `${callFrame.functionName || '(anonymous)'} ${callFrame.url.split('/').pop()}:${callFrame.lineNumber}:${callFrame.columnNumber}`;
    self.set(key, (self.get(key) ?? 0) + (deltas[i] ?? 0) / 1000);
  });
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  const top = [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 15);
  log(`${name}: ${fmt(total)} ms sampled`);
  for (const [key, ms] of top) log(`  ${fmt(ms, 1).padStart(8)} ms ${fmt((100 * ms) / total, 1).padStart(5)}%  ${key.slice(0, 140)}`);
  return result;
}

async function pan(page) {
  await page.evaluate('window.mirelEditorBench.startFrames()');
  for (let step = 0; step < STEPS; step++) {
    const deltaX = step % 60 < 30 ? 12 : -12;
    await page.send('Input.dispatchMouseEvent', { type: 'mouseWheel', x: 640, y: 400, deltaX, deltaY: 8 });
    await frame(page);
  }
  return page.evaluate('return window.mirelEditorBench.stopFrames()');
}

async function dragCard(page) {
  const centre = await page.evaluate('return window.mirelEditorBench.cardCentre()');
  if (!centre) return null;
  await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: centre.x, y: centre.y });
  await page.send('Input.dispatchMouseEvent', { type: 'mousePressed', x: centre.x, y: centre.y, button: 'left', clickCount: 1 });
  await page.evaluate('window.mirelEditorBench.startFrames()');
  for (let step = 1; step <= STEPS; step++) {
    const x = centre.x + 3 * (step % 80 < 40 ? step % 40 : 40 - (step % 40));
    const y = centre.y + 2 * (step % 40);
    await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y, button: 'left', buttons: 1 });
    await frame(page);
  }
  const times = await page.evaluate('return window.mirelEditorBench.stopFrames()');
  await page.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x: centre.x, y: centre.y, button: 'left', clickCount: 1 });
  return times;
}

async function measure(url, tmp, canvas) {
  const { page, close } = await launchPage(tmp, editorBenchFlags(WINDOW), { focus: true });
  try {
    const query = { cards: String(canvas.cards), arrows: String(canvas.arrows), bytes: String(canvas.bytes) };
    const drawn = await profiled(page, `${canvas.label}, opening`, async () => {
      await loadBenchPage(page, url, query, 'window.mirelEditorBench.firstPaint() !== null');
      const cardsAtFirstPaint = await page.evaluate('return window.mirelEditorBench.drawnCards()');
      await until('every card drawn', () => page.evaluate('return window.mirelEditorBench.allDrawn()'), 60_000, 20);
      await sleep(300);
      return cardsAtFirstPaint;
    });
    const firstPaint = await page.evaluate('return window.mirelEditorBench.firstPaint()');
    const allDrawn = await page.evaluate('return window.mirelEditorBench.allDrawn()');
    const longestTask = await page.evaluate('return window.mirelEditorBench.longestTask()');
    const chars = await page.evaluate('return window.mirelEditorBench.chars');
    if (!canvas.gestures) return { firstPaint, allDrawn, drawn, longestTask, chars, panning: null, dragging: null };
    const panning = frameFigures(await profiled(page, `${canvas.label}, panning`, () => pan(page)));
    await sleep(300);
    const dragTimes = await profiled(page, `${canvas.label}, dragging`, () => dragCard(page));
    return { firstPaint, allDrawn, drawn, longestTask, chars, panning, dragging: dragTimes ? frameFigures(dragTimes) : null };
  } finally {
    await close();
  }
}

runBench('canvas bench', async () => {
  log(`building the page (${cpus().length} cores, load ${loadavg()[0].toFixed(2)})`);
  await buildBenchPage(PAGE_DIR, BUILT);
  const rounds = Object.fromEntries(CANVASES.map(({ id }) => [id, []]));
  await withServedWeb(BUILT, 'mirel-canvas-bench-', async ({ url, tmp }) => {
    for (let round = 0; round < ROUNDS; round++) {
      for (const canvas of round % 2 === 0 ? CANVASES : [...CANVASES].reverse()) {
        log(`round ${round + 1}/${ROUNDS}: ${canvas.label}`);
        rounds[canvas.id].push(await measure(url, tmp, canvas));
      }
    }
  });
  const summary = Object.fromEntries(
    CANVASES.map(({ id }) => {
      const runs = rounds[id];
      const pick = (gesture, key) => median(runs.map((r) => r[gesture]?.[key]).filter((v) => v !== undefined));
      return [
        id,
        {
          firstPaintMs: median(runs.map((r) => r.firstPaint)),
          allDrawnMs: median(runs.map((r) => r.allDrawn)),
          longestTaskMs: median(runs.map((r) => r.longestTask)),
          megabytes: median(runs.map((r) => r.chars)) / (1024 * 1024),
          cardsDrawn: median(runs.map((r) => r.drawn)),
          panning: { frames: pick('panning', 'frames'), p50: pick('panning', 'p50'), p95: pick('panning', 'p95'), max: pick('panning', 'max'), late: pick('panning', 'late'), over50: pick('panning', 'over50') },
          dragging: { frames: pick('dragging', 'frames'), p50: pick('dragging', 'p50'), p95: pick('dragging', 'p95'), max: pick('dragging', 'max'), late: pick('dragging', 'late'), over50: pick('dragging', 'over50') },
        },
      ];
    }),
  );
  const rows = [];
  for (const { id, label, gestures } of CANVASES) {
    const s = summary[id];
    rows.push([label, 'open → first paint', `${fmt(s.firstPaintMs)} ms`, `${s.cardsDrawn} cards drawn`, `longest task ${fmt(s.longestTaskMs)} ms`, `${fmt(s.megabytes, 1)} MB`]);
    rows.push([label, 'open → all drawn', `${fmt(s.allDrawnMs)} ms`, '', '', '']);
    if (!gestures) continue;
    for (const gesture of ['panning', 'dragging']) {
      const g = s[gesture];
      rows.push([label, gesture, `p50 ${fmt(g.p50, 1)} ms`, `p95 ${fmt(g.p95, 1)} ms`, `max ${fmt(g.max, 1)} ms`, `${g.late} of ${g.frames} late, >50: ${g.over50}`]);
    }
  }
  console.log(table(['canvas', 'what', '', '', '', ''], rows));
  const large = summary.large;
  const meets = (g) => g.p95 <= LATE_FRAME_MS && g.over50 === 0;
  console.log(
    `targets (p95 within one refresh: ${FRAME_BUDGET_MS} ms, read up to ${LATE_FRAME_MS} ms; none over ${LONG_FRAME_MS} ms), ` +
      `large canvas: panning ${meets(large.panning) ? 'met' : 'missed'}, dragging ${meets(large.dragging) ? 'met' : 'missed'}`,
  );
  console.log(`figures: ${writeFigures('canvas', { rounds: ROUNDS, steps: STEPS, window: WINDOW, summary, runs: rounds })}`);
});
