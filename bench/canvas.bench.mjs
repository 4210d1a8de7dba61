#!/usr/bin/env node
// Canvas benchmark: Mirel's canvas editor (bench/canvas/page.ts) over a canvas of 1,000 text
// cards and 1,500 arrows, beside an empty canvas as the floor, in headless Debian Chromium over
// loopback. Prints and writes bench/out/canvas.json:
//   - open to first paint: from the page's start to the first frame with a card drawn (the
//     empty-canvas notice for the floor);
//   - frame times while panning (mouse-wheel scrolls, which pan the plane) and while dragging
//     a card (pointer pressed on it and moved), each step one frame apart: p50, p95, the
//     longest, and the frames over 16.7 and 50 ms.
// Each round is a fresh page per canvas; printed figures are medians over the rounds. Targets:
// p95 frame under 16.7 ms, no frame over 50 ms. It measures and never fails on a figure.
//
// Environment knobs: MIREL_BENCH_ROUNDS (default 3), MIREL_BENCH_STEPS (pointer steps per
// gesture, default 120).
import { join } from 'node:path';
import { cpus, loadavg } from 'node:os';

import { editorBenchFlags, launchPage } from './lib/chromium.mjs';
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
const LONG_FRAME_MS = 50;
const CANVASES = [
  { id: 'empty', label: 'empty canvas', cards: 0, arrows: 0 },
  { id: 'large', label: '1,000 cards + 1,500 arrows', cards: 1000, arrows: 1500 },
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
    over16: times.filter((t) => t > FRAME_BUDGET_MS).length,
    over50: times.filter((t) => t > LONG_FRAME_MS).length,
  };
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
    await loadBenchPage(page, url, { cards: String(canvas.cards), arrows: String(canvas.arrows) }, 'window.mirelEditorBench.firstPaint() !== null');
    const firstPaint = await page.evaluate('return window.mirelEditorBench.firstPaint()');
    const drawn = await page.evaluate('return window.mirelEditorBench.drawnCards()');
    await sleep(300);
    const panning = frameFigures(await pan(page));
    await sleep(300);
    const dragTimes = await dragCard(page);
    return { firstPaint, drawn, panning, dragging: dragTimes ? frameFigures(dragTimes) : null };
  } finally {
    await close();
  }
}

runBench('canvas bench', async () => {
  log(`building the page (${cpus().length} cores, load ${loadavg()[0].toFixed(2)})`);
  await buildBenchPage(PAGE_DIR, BUILT);
  const rounds = { empty: [], large: [] };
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
          cardsDrawn: median(runs.map((r) => r.drawn)),
          panning: { p50: pick('panning', 'p50'), p95: pick('panning', 'p95'), max: pick('panning', 'max'), over16: pick('panning', 'over16'), over50: pick('panning', 'over50') },
          dragging: { p50: pick('dragging', 'p50'), p95: pick('dragging', 'p95'), max: pick('dragging', 'max'), over16: pick('dragging', 'over16'), over50: pick('dragging', 'over50') },
        },
      ];
    }),
  );
  const rows = [];
  for (const { id, label } of CANVASES) {
    const s = summary[id];
    rows.push([label, 'open → first paint', `${fmt(s.firstPaintMs)} ms`, `${s.cardsDrawn} cards drawn`, '', '']);
    for (const gesture of ['panning', 'dragging']) {
      const g = s[gesture];
      rows.push([label, gesture, `p50 ${fmt(g.p50, 1)} ms`, `p95 ${fmt(g.p95, 1)} ms`, `max ${fmt(g.max, 1)} ms`, `>16.7: ${g.over16}, >50: ${g.over50}`]);
    }
  }
  console.log(table(['canvas', 'what', '', '', '', ''], rows));
  const large = summary.large;
  const meets = (g) => g.p95 < FRAME_BUDGET_MS && g.over50 === 0;
  console.log(`targets (p95 < ${FRAME_BUDGET_MS} ms, none over ${LONG_FRAME_MS} ms), large canvas: panning ${meets(large.panning) ? 'met' : 'missed'}, dragging ${meets(large.dragging) ? 'met' : 'missed'}`);
  console.log(`figures: ${writeFigures('canvas', { rounds: ROUNDS, steps: STEPS, window: WINDOW, summary, runs: rounds })}`);
});
