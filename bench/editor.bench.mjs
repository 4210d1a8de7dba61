#!/usr/bin/env node
// Editor benchmark: Mirel's note editor as the app builds it (NoteController with the app's
// default preferences; its services held in memory, so the figures are the editor's own)
// beside a bare CodeMirror 6 view with only the Markdown language and line wrapping, and
// Mirel with the outline column open and fed as the app feeds it, on the same generated
// notes, in headless Debian Chromium over loopback. Prints and writes to
// bench/out/editor.json, per editor:
//   - opening a 1 MiB note: from the start of the load to the view made, the text in it and
//     taking typing, and the frame after that drawn; the first open in a freshly loaded page
//     (nothing compiled yet) and warm opens after it;
//   - keystroke to paint on a 10,000-line note: real key events from the DevTools input
//     domain, timed in the page from the keydown event's timestamp (when the browser took the
//     input) to the end of the first frame drawn after the document changed (an animation
//     frame, then a message posted from it; see bench/editor/page.ts). One run types in the
//     middle of a prose line half-way down the note, one at the end of a task line below it.
// Each round is a new browser with the editors in turn (the order turns each round), every
// editor on its own freshly loaded page; the printed figures are the medians of the rounds.
// It measures and never fails on a figure.
//
// The page (bench/editor/page.ts) is built with Vite into build/bench-editor on every run.
// A new column is a new entry in that page's editor list; MIREL_BENCH_EDITORS picks columns.
//
// Environment knobs: MIREL_BENCH_ROUNDS (default 3), MIREL_BENCH_OPENS (warm opens per round,
// default 5), MIREL_BENCH_KEYS (keystrokes per run, default 200), MIREL_BENCH_KEY_GAP_MS (pause
// after each keystroke's frame, default 50), MIREL_BENCH_EDITORS (comma-separated ids).
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';

import { editorBenchFlags, launchPage } from './lib/chromium.mjs';
import { buildBenchPage, loadBenchPage } from './lib/page.mjs';
import { sleep } from './lib/procs.mjs';
import { ROOT, runBench, withServedWeb, writeFigures } from './lib/run.mjs';
import { fmt, median, percentile, table } from './lib/stats.mjs';
import { callEditorPage as call, keystrokeFigures, placeFocusedCaret, typeProseAt } from './lib/typing.mjs';

const PAGE_DIR = join(ROOT, 'bench', 'editor');
const BUILT = join(ROOT, 'build', 'bench-editor');

const ROUNDS = Number(process.env.MIREL_BENCH_ROUNDS ?? 3);
const OPENS = Number(process.env.MIREL_BENCH_OPENS ?? 5);
const KEYS = Number(process.env.MIREL_BENCH_KEYS ?? 200);
const KEY_GAP_MS = Number(process.env.MIREL_BENCH_KEY_GAP_MS ?? 50);
// A brisk wheel: about a screen every three frames.
const SCROLL_STEP_PX = Number(process.env.MIREL_BENCH_SCROLL_STEP ?? 240);
const EDITORS = process.env.MIREL_BENCH_EDITORS?.split(',').map((s) => s.trim()).filter(Boolean);
const NOTE_BYTES = 1 << 20;
const NOTE_LINES = 10_000;
const BASELINE = 'bare';
const OUTLINE = 'mirel+outline';
const WINDOW = { width: 1280, height: 800 };

const TARGETS = {
  openMs: 300,
  keystrokeP95Ms: 16,
  p95OverBare: 1.5,
  // The outline open beside the editor, over the same editor without it.
  p95OutlineOverMirel: 1.2,
  scrollFrameMs: 50,
};

/** The typing runs: where the caret goes (the first fitting line from `fromLine`). */
const RUNS = [
  { id: 'prose', where: 'prose', fromLine: NOTE_LINES / 2, label: 'mid-note prose line' },
  { id: 'task', where: 'task', fromLine: NOTE_LINES / 2 + 200, label: 'end of a task line' },
];

const CHROMIUM_FLAGS = editorBenchFlags(WINDOW);

/** @param {string} msg */
const log = (msg) => process.stderr.write(`[editor bench] ${msg}\n`);

// ---------------------------------------------------------------------------------------------
// The page

/** A freshly loaded bench page. */
const loadPage = (page, url) => loadBenchPage(page, url, { bytes: String(NOTE_BYTES), lines: String(NOTE_LINES) });

// ---------------------------------------------------------------------------------------------
// Typing

/** @param {string} kind */
async function measureEditor(page, url, kind) {
  await loadPage(page, url);
  const cold = await call(page, 'open', kind, 'large');
  const warm = [];
  for (let i = 0; i < OPENS; i++) warm.push(await call(page, 'open', kind, 'large'));
  const long = await call(page, 'open', kind, 'long');

  const runs = {};
  for (const run of RUNS) {
    const caret = await placeFocusedCaret(page, kind, run.where, run.fromLine);
    const keys = await typeProseAt(page, kind, caret, KEYS, KEY_GAP_MS);
    runs[run.id] = {
      caret,
      ...keystrokeFigures(keys),
      queuedMedian: median(keys.map((k) => k.queuedMs)),
      updatedMedian: median(keys.map((k) => k.updatedMs).filter((x) => x !== null)),
      updatedP95: percentile(keys.map((k) => k.updatedMs).filter((x) => x !== null), 95),
      toFrameMedian: median(keys.map((k) => k.toFrameMs)),
      inFrameMedian: median(keys.map((k) => k.inFrameMs)),
      framesWithoutChange: keys.reduce((n, k) => n + k.framesWithoutChange, 0),
      unchanged: keys.filter((k) => !k.changed).length,
      keystrokes: keys,
    };
    // Mirel saves a second after the last keystroke: that save lands here, not in the next run.
    await sleep(1500);
  }
  const scrollFigures = ({ frames }) => ({ frames: frames.length, p95: percentile(frames, 95), max: Math.max(...frames), over50: frames.filter((f) => f > 50).length });
  await call(page, 'open', kind, 'long');
  const scrollAtOpen = scrollFigures(await call(page, 'scrollThrough', SCROLL_STEP_PX, 'at once'));
  const scroll = scrollFigures(await call(page, 'scrollThrough', SCROLL_STEP_PX, 'settled'));
  await call(page, 'close');
  return { cold, warm, warmMedianMs: median(warm.map((o) => o.paintedMs)), long, runs, scroll, scrollAtOpen };
}

// ---------------------------------------------------------------------------------------------
// Main

async function main() {
  log('building the bench page');
  const buildMs = await buildBenchPage(PAGE_DIR, BUILT);
  await withServedWeb(BUILT, 'mirel-editor-bench-', async ({ url, tmp }) => {
    const load = [loadavg()[0]];
    /** @type {{id: string, label: string}[]} */
    let editors = [];
    /** @type {Record<string, {chars: number, lines: number}>} */
    let documents = {};
    /** @type {Record<string, any[]>} */
    const rounds = {};
    for (let round = 0; round < ROUNDS; round++) {
      const { page, close } = await launchPage(tmp, CHROMIUM_FLAGS, { focus: true });
      try {
        if (round === 0) {
          await loadPage(page, url);
          editors = (await call(page, 'editors')).filter((e) => !EDITORS || EDITORS.includes(e.id));
          if (!editors.some((e) => e.id === BASELINE)) throw new Error(`the "${BASELINE}" editor is needed as the baseline`);
          documents = await call(page, 'documents');
          log(`notes: ${Object.entries(documents).map(([n, d]) => `${n} ${d.chars} chars, ${d.lines} lines`).join('; ')}`);
          for (const e of editors) rounds[e.id] = [];
        }
        const order = editors.map((_, i) => editors[(i + round) % editors.length]);
        for (const editor of order) {
          const m = await measureEditor(page, url, editor.id);
          rounds[editor.id].push(m);
          log(
            `round ${round + 1}/${ROUNDS} ${editor.label}: open 1 MiB ${fmt(m.cold.paintedMs)} ms first, ${fmt(m.warmMedianMs)} ms warm; ` +
              RUNS.map((r) => `${r.id} p50 ${fmt(m.runs[r.id].p50, 1)} / p95 ${fmt(m.runs[r.id].p95, 1)} ms`).join(', '),
          );
        }
      } finally {
        await close();
      }
    }
    load.push(loadavg()[0]);

    /** The median over rounds of one figure. @param {string} id @param {(m: any) => number} pick */
    const across = (id, pick) => median(rounds[id].map(pick));
    /** The lowest and highest round of one figure: how much the machine's load moved it. */
    const spread = (id, pick) => [Math.min(...rounds[id].map(pick)), Math.max(...rounds[id].map(pick))];
    const scrollOf = (id, which) => ({
      stepPx: SCROLL_STEP_PX,
      frames: across(id, (m) => m[which].frames),
      p95Ms: across(id, (m) => m[which].p95),
      // The worst round's slowest frame: one long frame is what the eye catches.
      maxMs: Math.max(...rounds[id].map((m) => m[which].max)),
      over50: Math.max(...rounds[id].map((m) => m[which].over50)),
    });
    const figures = {
      rounds: ROUNDS,
      loadAverage: { start: load[0], end: load[1], cores: cpus().length },
      browser: `Debian Chromium, headless, software rendering, ${WINDOW.width}x${WINDOW.height} window, editor 1000 px wide`,
      buildMs,
      documents,
      method: {
        open: 'performance.now() before the editor is made → after the first frame drawn once the text is in and the view takes typing (animation frame, then a posted message)',
        keystroke: 'keydown event timeStamp → after the first frame drawn once the document changed; CDP Input.dispatchKeyEvent, one key at a time',
        keyGapMs: KEY_GAP_MS,
        keysPerRun: KEYS,
        warmOpensPerRound: OPENS,
      },
      targets: TARGETS,
      editors: Object.fromEntries(
        editors.map(({ id, label }) => [
          id,
          {
            label,
            open: {
              firstMs: across(id, (m) => m.cold.paintedMs),
              firstSpreadMs: spread(id, (m) => m.cold.paintedMs),
              firstReadyMs: across(id, (m) => m.cold.readyMs),
              warmMs: across(id, (m) => m.warmMedianMs),
              longNoteMs: across(id, (m) => m.long.paintedMs),
              linesInDom: rounds[id][0].cold.linesInDom,
            },
            scroll: scrollOf(id, 'scroll'),
            scrollAtOpen: scrollOf(id, 'scrollAtOpen'),
            typing: Object.fromEntries(
              RUNS.map((r) => [
                r.id,
                {
                  where: r.label,
                  p50Ms: across(id, (m) => m.runs[r.id].p50),
                  p95Ms: across(id, (m) => m.runs[r.id].p95),
                  p95SpreadMs: spread(id, (m) => m.runs[r.id].p95),
                  maxMs: across(id, (m) => m.runs[r.id].max),
                  queuedMedianMs: across(id, (m) => m.runs[r.id].queuedMedian),
                  updatedMedianMs: across(id, (m) => m.runs[r.id].updatedMedian),
                  updatedP95Ms: across(id, (m) => m.runs[r.id].updatedP95),
                  toFrameMedianMs: across(id, (m) => m.runs[r.id].toFrameMedian),
                  inFrameMedianMs: across(id, (m) => m.runs[r.id].inFrameMedian),
                  inFrameP95Ms: across(id, (m) => m.runs[r.id].inFrameP95),
                },
              ]),
            ),
            rounds: rounds[id],
          },
        ]),
      ),
    };

    const columns = editors.map((e) => e.id);
    const others = columns.filter((id) => id !== BASELINE);
    const of = (id) => figures.editors[id];
    const ms = (x, digits = 0) => `${fmt(x, digits)} ms`;
    const withSpread = (x, [lo, hi], digits = 0) => `${ms(x, digits)} (${fmt(lo, digits)}–${fmt(hi, digits)})`;
    const verdict = (ok) => (ok ? 'meets' : 'MISSES');
    const verdicts = (test) => others.map((id) => `${of(id).label}: ${verdict(test(id))}`).join(', ');
    const rows = [
      ['open 1 MiB note, first in page', ...columns.map((id) => withSpread(of(id).open.firstMs, of(id).open.firstSpreadMs)), `< ${TARGETS.openMs} ms`, verdicts((id) => of(id).open.firstMs < TARGETS.openMs)],
      ['  of which text in, takes typing', ...columns.map((id) => ms(of(id).open.firstReadyMs)), '', ''],
      ['open 1 MiB note, warm', ...columns.map((id) => ms(of(id).open.warmMs)), `< ${TARGETS.openMs} ms`, verdicts((id) => of(id).open.warmMs < TARGETS.openMs)],
      [`open ${NOTE_LINES}-line note, warm`, ...columns.map((id) => ms(of(id).open.longNoteMs)), '', ''],
    ];
    rows.push(
      [`scroll the ${NOTE_LINES}-line note top to bottom, frame p95`, ...columns.map((id) => ms(of(id).scroll.p95Ms, 1)), '', ''],
      ['  slowest frame', ...columns.map((id) => ms(of(id).scroll.maxMs, 1)), `≤ ${TARGETS.scrollFrameMs} ms`, verdicts((id) => of(id).scroll.maxMs <= TARGETS.scrollFrameMs)],
      [`  frames over ${TARGETS.scrollFrameMs} ms (of about)`, ...columns.map((id) => `${of(id).scroll.over50} of ${of(id).scroll.frames}`), '', ''],
      ['  the same, started at once after opening: slowest', ...columns.map((id) => ms(of(id).scrollAtOpen.maxMs, 1)), '', ''],
      [`    frames over ${TARGETS.scrollFrameMs} ms (of about)`, ...columns.map((id) => `${of(id).scrollAtOpen.over50} of ${of(id).scrollAtOpen.frames}`), '', ''],
    );
    for (const run of RUNS) {
      const t = (id) => of(id).typing[run.id];
      const ratio = (id) => t(id).p95Ms / t(BASELINE).p95Ms;
      rows.push(
        [`keystroke→paint p50, ${run.label}`, ...columns.map((id) => ms(t(id).p50Ms, 1)), '', ''],
        [`keystroke→paint p95, ${run.label}`, ...columns.map((id) => withSpread(t(id).p95Ms, t(id).p95SpreadMs, 1)), `< ${TARGETS.keystrokeP95Ms} ms`, verdicts((id) => t(id).p95Ms < TARGETS.keystrokeP95Ms)],
        ['  p95 over bare', ...columns.map((id) => (id === BASELINE ? '1.00x' : `${fmt(ratio(id), 2)}x`)), `≤ ${TARGETS.p95OverBare}x`, verdicts((id) => ratio(id) <= TARGETS.p95OverBare)],
        ['  slowest keystroke', ...columns.map((id) => ms(t(id).maxMs, 1)), '', ''],
      );
      if (columns.includes(OUTLINE) && columns.includes('mirel')) {
        const overMirel = t(OUTLINE).p95Ms / t('mirel').p95Ms;
        rows.push([
          '  p95 with the outline over Mirel',
          ...columns.map((id) => (id === OUTLINE ? `${fmt(overMirel, 2)}x` : '')),
          `≤ ${TARGETS.p95OutlineOverMirel}x`,
          `${of(OUTLINE).label}: ${verdict(overMirel <= TARGETS.p95OutlineOverMirel)}`,
        ]);
      }
      rows.push(
        ['  input → document changed (p50 / p95)', ...columns.map((id) => `${fmt(t(id).updatedMedianMs, 1)} / ${ms(t(id).updatedP95Ms, 1)}`), '', ''],
        ['  input → its frame starts (p50)', ...columns.map((id) => ms(t(id).toFrameMedianMs, 1)), '', ''],
        ['  work in that frame (p50 / p95)', ...columns.map((id) => `${fmt(t(id).inFrameMedianMs, 1)} / ${ms(t(id).inFrameP95Ms, 1)}`), '', ''],
      );
    }
    console.log(table(['figure (median of rounds; lowest–highest round)', ...editors.map((e) => e.label), 'target', ''], rows));
    console.log(
      `\n${Object.entries(documents).map(([n, d]) => `${n} note: ${d.chars} chars, ${d.lines} lines`).join('; ')}; ` +
        `${KEYS} keystrokes per run, ${KEY_GAP_MS} ms pause after each frame; ${ROUNDS} rounds; ` +
        `load average ${fmt(load[0], 2)} → ${fmt(load[1], 2)} on ${cpus().length} cores; page built in ${fmt(buildMs)} ms`,
    );

    log(`figures written to ${writeFigures('editor', figures)}`);
  });
}

runBench('editor bench', main);
