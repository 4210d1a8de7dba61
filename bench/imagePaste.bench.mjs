#!/usr/bin/env node
// Picture benchmark: Mirel's note editor (the editor benchmark's page and keystroke timing,
// bench/editor/page.ts and bench/lib/typing.mjs) in headless Debian Chromium over loopback,
// with a photograph-like PNG just under the 5 MiB limit. Prints and writes
// bench/out/imagePaste.json:
//   - pasting the picture into a 2,000-line note: every frame from the paste until the picture
//     is drawn; the longest while the file is read and encoded, the frame carrying the
//     insertion of its data URL (about 7 MB of text on one line), the longest while it is
//     drawn, and the long tasks (over 50 ms) the browser saw;
//   - keystroke to paint typing into the note holding that data URL, on a paragraph just below
//     the picture (drawn on screen) and on one far from it, over the same note without it.
// Each round is a new browser; the printed figures are the medians of the rounds (pastes:
// of every paste). It measures and never fails on a figure.
//
// Environment knobs: MIREL_BENCH_ROUNDS (default 3), MIREL_BENCH_PASTES (pastes per round,
// default 3), MIREL_BENCH_KEYS (keystrokes per run, default 120), MIREL_BENCH_KEY_GAP_MS
// (pause after each keystroke's frame, default 50).
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';

import { editorBenchFlags, launchPage } from './lib/chromium.mjs';
import { buildBenchPage, loadBenchPage } from './lib/page.mjs';
import { sleep } from './lib/procs.mjs';
import { ROOT, runBench, withServedWeb, writeFigures } from './lib/run.mjs';
import { fmt, median, table } from './lib/stats.mjs';
import { callEditorPage, keystrokeFigures, placeFocusedCaret, typeProseAt } from './lib/typing.mjs';

const PAGE_DIR = join(ROOT, 'bench', 'imagePaste');
const BUILT = join(ROOT, 'build', 'bench-imagePaste');

const ROUNDS = Number(process.env.MIREL_BENCH_ROUNDS ?? 3);
const PASTES = Number(process.env.MIREL_BENCH_PASTES ?? 3);
const KEYS = Number(process.env.MIREL_BENCH_KEYS ?? 120);
const KEY_GAP_MS = Number(process.env.MIREL_BENCH_KEY_GAP_MS ?? 50);
const WINDOW = { width: 1280, height: 800 };
const TARGETS = { readingFrameMs: 50, p95WithPictureOverWithout: 1.5 };
// The picture's paragraph is at line 601 (see the page): one run types just below it, with
// the picture on screen, one far below.
const RUNS = [
  { id: 'near', fromLine: 604, label: 'paragraph below the picture' },
  { id: 'far', fromLine: 1500, label: 'paragraph far from it' },
];
const NOTES = ['withoutPicture', 'withPicture'];

const CHROMIUM_FLAGS = editorBenchFlags(WINDOW);

/** @param {string} msg */
const log = (msg) => process.stderr.write(`[image paste bench] ${msg}\n`);

/** @param {any} page @param {string} method @param {unknown[]} args */
const callPaste = (page, method, ...args) => page.evaluate(`return window.mirelImagePasteBench.${method}(...arguments)`, args);

async function pasteRuns(page) {
  const pastes = [];
  for (let i = 0; i < PASTES; i++) {
    await callEditorPage(page, 'open', 'mirel', 'plain');
    await placeFocusedCaret(page, 'mirel', 'prose', 300);
    pastes.push(await callPaste(page, 'pasteImage'));
    // The save a second after the paste lands here, not in the next measurement.
    await sleep(1500);
  }
  await callEditorPage(page, 'close');
  return pastes;
}

async function typingRuns(page, note) {
  const open = await callEditorPage(page, 'open', 'mirel', note);
  const runs = {};
  for (const run of RUNS) {
    const caret = await placeFocusedCaret(page, 'mirel', 'prose', run.fromLine);
    const keys = await typeProseAt(page, 'mirel', caret, KEYS, KEY_GAP_MS);
    runs[run.id] = { line: caret.line, ...keystrokeFigures(keys) };
    await sleep(1500);
  }
  await callEditorPage(page, 'close');
  return { openMs: open.paintedMs, runs };
}

async function main() {
  log('building the bench page');
  const buildMs = await buildBenchPage(PAGE_DIR, BUILT);
  await withServedWeb(BUILT, 'mirel-image-paste-bench-', async ({ url, tmp }) => {
    const load = [loadavg()[0]];
    let picture;
    const pastes = [];
    /** @type {Record<string, any[]>} */
    const typing = Object.fromEntries(NOTES.map((note) => [note, []]));
    for (let round = 0; round < ROUNDS; round++) {
      const { page, close } = await launchPage(tmp, CHROMIUM_FLAGS, { focus: true });
      try {
        await loadBenchPage(page, url, {}, 'window.mirelImagePasteBench');
        picture = await callPaste(page, 'prepare');
        if (round === 0) log(`picture: ${picture.bytes} bytes PNG, ${picture.width}x${picture.height}, data URL ${picture.dataUrlChars} chars`);
        const roundPastes = await pasteRuns(page);
        pastes.push(...roundPastes);
        const order = round % 2 ? [...NOTES].reverse() : NOTES;
        for (const note of order) typing[note].push(await typingRuns(page, note));
        log(
          `round ${round + 1}/${ROUNDS}: paste reading longest frame ${roundPastes.map((p) => fmt(p.readingLongestFrameMs, 1)).join(', ')} ms, ` +
            `inserting frame ${roundPastes.map((p) => fmt(p.insertingFrameMs, 1)).join(', ')} ms; ` +
            NOTES.map((note) => `${note} ${RUNS.map((r) => `${r.id} p95 ${fmt(typing[note][round].runs[r.id].p95, 1)}`).join(' ')} ms`).join('; '),
        );
      } finally {
        await close();
      }
    }
    load.push(loadavg()[0]);

    const pasteFigure = (pick) => median(pastes.map(pick));
    const worst = (pick) => Math.max(...pastes.map(pick));
    const across = (note, pick) => median(typing[note].map(pick));
    // Both notes ran back to back in each round's browser: their ratio moves less with the
    // machine's load than the ratio of medians taken over different rounds.
    const ratios = (run) => typing.withPicture.map((m, i) => m.runs[run].p95 / typing.withoutPicture[i].runs[run].p95);
    const figures = {
      rounds: ROUNDS,
      loadAverage: { start: load[0], end: load[1], cores: cpus().length },
      browser: `Debian Chromium, headless, software rendering, ${WINDOW.width}x${WINDOW.height} window`,
      buildMs,
      picture,
      method: {
        paste: 'a paste event carrying the picture as a file, dispatched on the editor; the time between consecutive animation frames from then until the picture is drawn and ten frames after',
        keystroke: 'keydown event timeStamp → after the first frame drawn once the document changed; CDP Input.dispatchKeyEvent, one key at a time',
        keyGapMs: KEY_GAP_MS,
        keysPerRun: KEYS,
      },
      targets: TARGETS,
      paste: {
        insertedMs: pasteFigure((p) => p.insertedMs),
        shownMs: pasteFigure((p) => p.shownMs),
        readingLongestFrameMs: pasteFigure((p) => p.readingLongestFrameMs),
        readingLongestFrameWorstMs: worst((p) => p.readingLongestFrameMs),
        insertingFrameMs: pasteFigure((p) => p.insertingFrameMs),
        insertingFrameWorstMs: worst((p) => p.insertingFrameMs),
        drawingLongestFrameMs: pasteFigure((p) => p.drawingLongestFrameMs),
        longTasksWorst: pastes.reduce((most, p) => (p.longTasks.length > most.length ? p.longTasks : most), []),
        all: pastes,
      },
      typing: Object.fromEntries(
        NOTES.map((note) => [
          note,
          {
            openMs: across(note, (m) => m.openMs),
            ...Object.fromEntries(
              RUNS.map((r) => [r.id, { line: typing[note][0].runs[r.id].line, p50Ms: across(note, (m) => m.runs[r.id].p50), p95Ms: across(note, (m) => m.runs[r.id].p95), maxMs: across(note, (m) => m.runs[r.id].max) }]),
            ),
            rounds: typing[note],
          },
        ]),
      ),
      p95WithPictureOverWithout: Object.fromEntries(RUNS.map((r) => [r.id, { median: median(ratios(r.id)), rounds: ratios(r.id) }])),
    };

    const ms = (x, digits = 1) => `${fmt(x, digits)} ms`;
    const verdict = (ok) => (ok ? 'meets' : 'MISSES');
    const p = figures.paste;
    const rows = [
      ['paste 5 MB picture: longest frame while reading and encoding', ms(p.readingLongestFrameMs), `worst ${ms(p.readingLongestFrameWorstMs)}`, `< ${TARGETS.readingFrameMs} ms`, verdict(p.readingLongestFrameWorstMs < TARGETS.readingFrameMs)],
      ['  the frame that inserts its data URL', ms(p.insertingFrameMs), `worst ${ms(p.insertingFrameWorstMs)}`, '', ''],
      ['  longest frame while the picture is drawn', ms(p.drawingLongestFrameMs), '', '', ''],
      ['  paste → in the note / → picture drawn', `${fmt(p.insertedMs)} / ${fmt(p.shownMs)} ms`, '', '', ''],
      ['  long tasks in the worst paste', p.longTasksWorst.map((t) => fmt(t.durationMs)).join(', ') || 'none', '', '', ''],
    ];
    for (const run of RUNS) {
      const t = (note) => figures.typing[note][run.id];
      const ratio = figures.p95WithPictureOverWithout[run.id];
      rows.push(
        [`keystroke→paint p95, ${run.label}: without / with the picture`, `${ms(t('withoutPicture').p95Ms)} / ${ms(t('withPicture').p95Ms)}`, '', '', ''],
        ['  with over without (median of rounds; each round)', `${fmt(ratio.median, 2)}x`, ratio.rounds.map((x) => `${fmt(x, 2)}x`).join(' '), `≤ ${TARGETS.p95WithPictureOverWithout}x`, verdict(ratio.median <= TARGETS.p95WithPictureOverWithout)],
        ['  p50 without / with', `${ms(t('withoutPicture').p50Ms)} / ${ms(t('withPicture').p50Ms)}`, '', '', ''],
      );
    }
    rows.push(['open the note: without / with the picture', `${fmt(figures.typing.withoutPicture.openMs)} / ${fmt(figures.typing.withPicture.openMs)} ms`, '', '', '']);
    console.log(table(['figure (median)', 'value', 'spread', 'target', ''], rows));
    console.log(
      `\npicture ${picture.bytes} bytes (${picture.width}x${picture.height}), data URL ${picture.dataUrlChars} chars; ${PASTES} pastes and ` +
        `${KEYS} keystrokes per run a round, ${KEY_GAP_MS} ms pause after each frame; ${ROUNDS} rounds; ` +
        `load average ${fmt(load[0], 2)} → ${fmt(load[1], 2)} on ${cpus().length} cores; page built in ${fmt(buildMs)} ms`,
    );
    log(`figures written to ${writeFigures('imagePaste', figures)}`);
  });
}

runBench('image paste bench', main);
