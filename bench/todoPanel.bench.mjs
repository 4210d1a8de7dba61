#!/usr/bin/env node
// To-do panel benchmark: the built interface (build/web) in headless Debian Chromium over
// loopback, with 20,000 tasks in the panel. The tasks come the way a user's do: notes on the
// origin-private file system (the directory picker replaced), opened as a folder and scanned
// from the panel's own prompt, so the index, the panel and the toggle are the shipped ones.
// Prints and writes to bench/out/todoPanel.json:
//   - the scan from the prompt's click to the whole list drawn (reads every note: context,
//     not a panel figure);
//   - render with the index full: the panel shown anew (its toggle clicked) → the first task
//     row present → two animation frames later (painted), median of several;
//   - the list re-derived for a filter change ("Done", then "Active" clicked: click → rows
//     back → painted), median of several;
//   - a tick: the checkbox clicked → the row shows the next state → painted; this includes
//     reading and writing the note on OPFS and re-deriving the list from the whole index;
//   - scrolling the list, one step per frame: a fling from the top (240 px per frame) and a
//     pass over the whole list (about a screen per frame, every frame all-new rows): frame
//     times (max, p95, median), blank edges, most rows in the DOM;
//   - the page's JavaScript heap with the full index.
// It measures and never fails on a figure. Chromium is driven over a bare DevTools connection
// (bench/lib/cdp.mjs) with only the Page domain on.
//
// Environment knobs: MIREL_BENCH_RUNS (repeats of each timed action, default 5),
// MIREL_BENCH_NOTES (default 1000), MIREL_BENCH_TASKS_PER_NOTE (default 20),
// MIREL_BENCH_FLING_FRAMES (default 600), MIREL_BENCH_PASS_FRAMES (default 800).
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';

import { CHROMIUM, CHROMIUM_BASE_FLAGS, clickElement, launchPage, until } from './lib/chromium.mjs';
import { sleep } from './lib/procs.mjs';
import { requireFiles, ROOT, runBench, withServedWeb, writeFigures } from './lib/run.mjs';
import { fmt, median, min, percentile, table } from './lib/stats.mjs';

const WEB = join(ROOT, 'build', 'web');

const RUNS = Number(process.env.MIREL_BENCH_RUNS ?? 5);
const NOTES = Number(process.env.MIREL_BENCH_NOTES ?? 1000);
const TASKS_PER_NOTE = Number(process.env.MIREL_BENCH_TASKS_PER_NOTE ?? 20);
const FLING_FRAMES = Number(process.env.MIREL_BENCH_FLING_FRAMES ?? 600);
const PASS_FRAMES = Number(process.env.MIREL_BENCH_PASS_FRAMES ?? 800);
const FOLDERS = 10;
const FLING_STEP = 240;
const WINDOW = { width: 1280, height: 800 };
const FOLDER = 'Tasks';

// Texts of the interface the benchmark clicks (catalogue and panel texts).
const OPEN_FOLDER = 'Open Folder';
const SCAN = `Scan for tasks "${FOLDER}"`;
const TOGGLE_PANEL = 'Toggle to-do panel';

// A p95 at one 60 Hz frame (with its jitter) means no more than one frame in twenty was dropped.
const TARGETS = { renderMs: 200, frameP95Ms: 17.5 };

const CHROMIUM_FLAGS = [
  ...CHROMIUM_BASE_FLAGS,
  '--headless',
  '--disable-extensions',
  '--enable-precise-memory-info',
  '--host-resolver-rules=MAP fonts.googleapis.com ~NOTFOUND',
  `--window-size=${WINDOW.width},${WINDOW.height}`,
];

/** @param {string} msg */
const log = (msg) => process.stderr.write(`[todo panel bench] ${msg}\n`);

/** @template T @param {Promise<T>} promise @param {number} ms @param {string} what @returns {Promise<T>} */
function withTimeout(promise, ms, what) {
  let timer;
  const expired = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error(`timed out waiting for ${what}`)), ms);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

// ---------------------------------------------------------------------------------------------
// The notes

/**
 * One note's text: of every five tasks four are top-level (incomplete or in progress, so the
 * "Active" list shows them all) and the fifth a sub-task in any state; every third is dated.
 * @param {number} note
 */
function noteText(note) {
  const lines = [`# Note ${note}`, ''];
  const words = ['call the supplier', 'review the draft', 'book a room for the offsite', 'reply to', 'plan'];
  for (let k = 0; k < TASKS_PER_NOTE; k++) {
    const due = k % 3 === 0 ? ` 📅 2025-${String((note % 12) + 1).padStart(2, '0')}-${String((k % 28) + 1).padStart(2, '0')}` : '';
    const text = `${words[(note + k) % words.length]} about item ${note}.${k}${due}`;
    if (k % 5 === 4) lines.push(`  - [${[' ', 'x', '~'][(note + k) % 3]}] ${text}`);
    else lines.push(`- [${k % 2 === 0 ? ' ' : '~'}] ${text}`);
  }
  return lines.join('\n') + '\n';
}

/** How many tasks are not completed: the panel's badge once the scan is done. */
function expectedBadge() {
  let count = 0;
  for (let note = 0; note < NOTES; note++) count += (noteText(note).match(/\[[ ~]\]/g) ?? []).length;
  return count;
}

/** Writes the folder: `FOLDERS` sub-folders sharing the notes. */
const FILL_OPFS = `
  const [folder, folders, notes] = arguments;
  const opfs = await navigator.storage.getDirectory();
  const root = await opfs.getDirectoryHandle(folder, { create: true });
  const started = performance.now();
  const dirs = [];
  for (let f = 0; f < folders; f++) dirs.push(await root.getDirectoryHandle('Folder ' + String(f + 1).padStart(2, '0'), { create: true }));
  let next = 0;
  const worker = async () => {
    for (let i = next++; i < notes.length; i = next++) {
      const dir = dirs[i % folders];
      const stream = await (await dir.getFileHandle('note-' + String(i).padStart(5, '0') + '.md', { create: true })).createWritable();
      await stream.write(notes[i]);
      await stream.close();
    }
  };
  await Promise.all(Array.from({ length: 16 }, worker));
  return { ms: performance.now() - started };`;

const PICKER = `(() => {
  window.showDirectoryPicker = async () => (await navigator.storage.getDirectory()).getDirectoryHandle(${JSON.stringify(FOLDER)}, { create: true });
})();`;

// ---------------------------------------------------------------------------------------------
// Chromium with a fresh profile and one page

const PANEL = `document.querySelector('[data-region="todo"]')`;
const byText = (text) =>
  `Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === ${JSON.stringify(text)})`;
const byLabel = (label, within = 'document') =>
  `Array.from(${within}.querySelectorAll('button')).find((b) => (b.getAttribute('aria-label') ?? '').startsWith(${JSON.stringify(label)}))`;

/**
 * Arms a timer: the next click's own time stamp, the moment `condition` (a page expression)
 * first holds after a DOM change, and two animation frames after that (painted).
 */
const ARM = `
  const [condition] = arguments;
  const holds = new Function('return (' + condition + ')');
  const t = (window.__timed = { clickAt: null, metAt: null, paintedAt: null });
  window.__timedDone = new Promise((resolve) => {
    document.addEventListener('click', (e) => { t.clickAt = e.timeStamp; }, { capture: true, once: true });
    const watcher = new MutationObserver(() => {
      if (t.metAt !== null || t.clickAt === null || !holds()) return;
      t.metAt = performance.now();
      watcher.disconnect();
      requestAnimationFrame(() => requestAnimationFrame(() => {
        t.paintedAt = performance.now();
        resolve(t);
      }));
    });
    watcher.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });
  });`;

/** Clicks, then waits for the armed condition; milliseconds from the click to met and to painted. */
async function timedClick(page, target, condition, what) {
  await page.evaluate(ARM, [condition]);
  await clickElement(page, target);
  // One call that waits in the page, so no probe runs there while it works.
  const t = await withTimeout(page.evaluate('return await window.__timedDone'), 120_000, what);
  return { toMetMs: t.metAt - t.clickAt, toPaintedMs: t.paintedAt - t.clickAt };
}

/** Scrolls the list `frames` steps of `step` px from the top, one per frame. */
const SCROLL = `
  const [step, frames] = arguments;
  const list = document.querySelector('[data-todo-list]');
  list.scrollTop = 0;
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const box = list.getBoundingClientRect();
  // A point outside every row is blank; the 10 px gaps above folder headings count too,
  // a handful in a whole pass.
  const filled = (y) => {
    const hit = document.elementFromPoint(box.left + 60, y);
    return !!hit && !!hit.closest('.todo-row, .todo-note, .todo-folder');
  };
  const times = [];
  let blank = 0, checks = 0, maxRows = 0;
  const longTasks = [];
  const observer = new PerformanceObserver((l) => { for (const e of l.getEntries()) longTasks.push(e.duration); });
  try { observer.observe({ type: 'longtask' }); } catch {}
  await new Promise((done) => {
    let last = null;
    const frame = (now) => {
      if (last !== null) {
        times.push(now - last);
        checks += 2;
        if (!filled(box.top + 6)) blank++;
        if (!filled(box.bottom - 6)) blank++;
        maxRows = Math.max(maxRows, list.querySelectorAll('.todo-row').length);
      }
      last = now;
      const atEnd = list.scrollTop + list.clientHeight >= list.scrollHeight - 1;
      if (times.length >= frames || (atEnd && times.length > 0)) return done();
      list.scrollTop += step;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  observer.disconnect();
  return { frames: times, scrollHeight: list.scrollHeight, reachedPx: list.scrollTop, blankEdges: blank, edgeChecks: checks, maxRowsInDom: maxRows, longTasks };`;

// ---------------------------------------------------------------------------------------------
// The run

async function measure(tmp, url) {
  const { page, close } = await launchPage(tmp, CHROMIUM_FLAGS, { atStart: [PICKER] });
  try {
    await page.send('Page.navigate', { url });
    await until('the empty state', () => page.evaluate(`return ${byText(OPEN_FOLDER)} ? true : null`).catch(() => null), 30_000, 20);
    log(`writing ${NOTES} notes of ${TASKS_PER_NOTE} tasks to the origin-private file system`);
    const notes = Array.from({ length: NOTES }, (_, i) => noteText(i));
    const fill = await page.evaluate(FILL_OPFS, [FOLDER, FOLDERS, notes]);
    log(`  written in ${fmt(fill.ms)} ms`);
    await clickElement(page, byText(OPEN_FOLDER));
    await until('the scan prompt', () => page.evaluate(`return ${byText(SCAN)} ? true : null`), 30_000, 20);
    await sleep(300);

    const badge = expectedBadge();
    log(`scanning from the prompt (${NOTES * TASKS_PER_NOTE} tasks, badge should read ${badge})`);
    const scan = await timedClick(
      page,
      byText(SCAN),
      `document.querySelector('.todo-header__badge')?.textContent === '${badge}' && !Array.from(document.querySelectorAll('button')).some((b) => b.textContent.trim() === ${JSON.stringify(SCAN)})`,
      'the scanned list',
    );
    log(`  scanned and drawn in ${fmt(scan.toPaintedMs)} ms`);
    const heap = await page.evaluate(`return performance.memory ? performance.memory.usedJSHeapSize : null`);
    const listHeight = await page.evaluate(`return document.querySelector('[data-todo-list] .todo-list__rows').offsetHeight`);
    await sleep(500);

    const toggle = byLabel(TOGGLE_PANEL);
    const mounts = [];
    const filters = [];
    const ticks = [];
    // One more of each than counted: the first warms up the code paths.
    for (let i = 0; i <= RUNS; i++) {
      await clickElement(page, toggle);
      await until('the panel hidden', () => page.evaluate(`return ${PANEL} ? null : true`), 30_000, 20);
      await sleep(200);
      const mount = await timedClick(page, toggle, `!!document.querySelector('[data-region="todo"] .todo-row')`, 'the panel shown');
      if (i > 0) mounts.push(mount);
      log(`  panel shown ${i === 0 ? '(warm-up)' : `${i}/${RUNS}`}: first row ${fmt(mount.toMetMs, 1)} ms, painted ${fmt(mount.toPaintedMs, 1)} ms`);
      await sleep(200);
    }
    for (let i = 0; i <= RUNS; i++) {
      await clickElement(page, byLabel('Done', PANEL));
      await until('the "Done" list', () => page.evaluate(`return document.querySelector('.todo-empty') ? true : null`), 30_000, 20);
      await sleep(200);
      const filter = await timedClick(page, byLabel('Active', PANEL), `!!document.querySelector('[data-region="todo"] .todo-row')`, 'the active list');
      if (i > 0) filters.push(filter);
      log(`  "Active" again ${i === 0 ? '(warm-up)' : `${i}/${RUNS}`}: rows ${fmt(filter.toMetMs, 1)} ms, painted ${fmt(filter.toPaintedMs, 1)} ms`);
      await sleep(200);
    }
    for (let i = 0; i <= RUNS; i++) {
      // The first row on screen still incomplete; a tick moves it to in progress, so it stays listed.
      const id = await page.evaluate(`
        const row = Array.from(document.querySelectorAll('.todo-row--incomplete:not(.todo-row--subtask)'))
          .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top)[0];
        return row ? row.dataset.taskId : null;`);
      if (!id) throw new Error('no incomplete task on screen to tick');
      const row = `Array.from(document.querySelectorAll('.todo-row')).find((r) => r.dataset.taskId === ${JSON.stringify(id)})`;
      const tick = await timedClick(
        page,
        `${row}.querySelector('.todo-row__tick')`,
        `${row}?.querySelector('.todo-row__tick')?.getAttribute('aria-label') === 'Mark complete'`,
        'the ticked row',
      );
      if (i > 0) ticks.push(tick);
      log(`  tick ${i === 0 ? '(warm-up)' : `${i}/${RUNS}`}: new state ${fmt(tick.toMetMs, 1)} ms, painted ${fmt(tick.toPaintedMs, 1)} ms`);
      await sleep(300);
    }

    log(`scrolling: a fling of ${FLING_FRAMES} frames at ${FLING_STEP} px, then the whole list in ${PASS_FRAMES} frames`);
    const fling = await page.evaluate(SCROLL, [FLING_STEP, FLING_FRAMES]);
    const passStep = Math.ceil(listHeight / PASS_FRAMES);
    const pass = await page.evaluate(SCROLL, [passStep, PASS_FRAMES + 10]);
    return { fill, scan, heap, listHeight, mounts, filters, ticks, fling, pass, passStep };
  } finally {
    await close();
  }
}

function scrollFigures(scroll, step) {
  return {
    stepPx: step,
    frames: scroll.frames.length,
    scrolledPx: scroll.reachedPx,
    scrollHeightPx: scroll.scrollHeight,
    longestFrameMs: Math.max(...scroll.frames),
    p95FrameMs: percentile(scroll.frames, 95),
    medianFrameMs: median(scroll.frames),
    framesOver33Ms: scroll.frames.filter((f) => f > 33.4).length,
    blankEdges: scroll.blankEdges,
    edgeChecks: scroll.edgeChecks,
    maxRowsInDom: scroll.maxRowsInDom,
    longTasksMs: scroll.longTasks,
  };
}

async function main() {
  requireFiles([['the built interface', join(WEB, 'index.html')], ['Chromium', CHROMIUM]], 'run make web / apt-get install chromium');
  await withServedWeb(WEB, 'mirel-todo-bench-', async ({ url, tmp }) => {
    const load = [loadavg()[0]];
    const run = await measure(tmp, url);
    load.push(loadavg()[0]);
    const stat = (xs) => ({ median: median(xs), min: min(xs), all: xs });
    const figures = {
      tasks: NOTES * TASKS_PER_NOTE,
      notes: NOTES,
      folders: FOLDERS,
      runs: RUNS,
      loadAverage: { start: load[0], end: load[1], cores: cpus().length },
      browser: 'Debian Chromium, headless, software rendering',
      listHeightPx: run.listHeight,
      jsHeapBytes: run.heap,
      scan: { unit: 'ms from the click on the prompt', toPainted: run.scan.toPaintedMs, definition: 'every note read, the whole list drawn' },
      render: {
        unit: 'ms from the click on the panel toggle',
        toFirstRow: stat(run.mounts.map((m) => m.toMetMs)),
        toPainted: { ...stat(run.mounts.map((m) => m.toPaintedMs)), definition: 'first task row present, then two animation frames' },
        target: { ms: TARGETS.renderMs },
      },
      filterChange: {
        unit: 'ms from the click on "Active" (after "Done")',
        toRows: stat(run.filters.map((m) => m.toMetMs)),
        toPainted: stat(run.filters.map((m) => m.toPaintedMs)),
      },
      tick: {
        unit: 'ms from the click on a checkbox',
        toNewState: stat(run.ticks.map((m) => m.toMetMs)),
        toPainted: { ...stat(run.ticks.map((m) => m.toPaintedMs)), definition: 'note read and written on OPFS, list re-derived, painted' },
      },
      scroll: {
        fling: scrollFigures(run.fling, FLING_STEP),
        wholeList: scrollFigures(run.pass, run.passStep),
        target: { p95FrameMs: TARGETS.frameP95Ms },
      },
      fixtureWriteMs: run.fill.ms,
    };

    const verdict = (value, limit) => (value < limit ? 'meets' : 'MISSES');
    const { render, filterChange, tick, scroll } = figures;
    const rows = [
      [`scan ${figures.tasks} tasks from the prompt → drawn`, `${fmt(figures.scan.toPainted)} ms`, '', '', ''],
      ['panel shown → first row', `${fmt(render.toFirstRow.median, 1)} ms`, `${fmt(render.toFirstRow.min, 1)} ms`, '', ''],
      ['panel shown → painted', `${fmt(render.toPainted.median, 1)} ms`, `${fmt(render.toPainted.min, 1)} ms`, `< ${TARGETS.renderMs} ms`, verdict(render.toPainted.median, TARGETS.renderMs)],
      ['"Active" after "Done" → painted', `${fmt(filterChange.toPainted.median, 1)} ms`, `${fmt(filterChange.toPainted.min, 1)} ms`, '', ''],
      ['tick → new state painted', `${fmt(tick.toPainted.median, 1)} ms`, `${fmt(tick.toPainted.min, 1)} ms`, '', ''],
      ...[['fling', scroll.fling], ['whole list', scroll.wholeList]].flatMap(([name, s]) => [
        [`scroll ${name} (${s.stepPx} px × ${s.frames} frames): max / p95 / median`, `${fmt(s.longestFrameMs, 1)} / ${fmt(s.p95FrameMs, 1)} / ${fmt(s.medianFrameMs, 1)} ms`, `${s.framesOver33Ms} over 33 ms`, `p95 < ${TARGETS.frameP95Ms} ms`, verdict(s.p95FrameMs, TARGETS.frameP95Ms)],
        [`scroll ${name}: blank edges, most rows in the DOM`, `${s.blankEdges} of ${s.edgeChecks}`, `${s.maxRowsInDom} rows`, '', ''],
      ]),
      ['JS heap with the full index', run.heap === null ? 'n/a' : `${fmt(run.heap / 1048576, 1)} MiB`, '', '', ''],
    ];
    console.log(table(['figure', 'median', 'min / other', 'target', ''], rows));
    console.log(
      `\n${figures.tasks} tasks in ${NOTES} notes, list ${run.listHeight} px tall; load average ${fmt(load[0], 2)} → ${fmt(load[1], 2)} on ${cpus().length} cores; ` +
        `notes written to OPFS in ${fmt(run.fill.ms)} ms (not part of any figure)`,
    );
    log(`figures written to ${writeFigures('todoPanel', figures)}`);
  });
}

runBench('todo panel bench', main);
