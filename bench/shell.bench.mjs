#!/usr/bin/env node
// Web shell benchmark: the built interface (build/web) in headless Debian Chromium over loopback.
// Prints and writes to bench/out/shell.json:
//   - start-up: navigation start → first paint, first contentful paint, "Open Folder" present
//     and interactive (that button present, then the first idle callback), median of fresh
//     profiles;
//   - the same start as a phone (390 × 844, touch, CPU 4x slower): first paint, and the mobile
//     layout painted (welcome screen and bottom sheet present, then two animation frames);
//   - download size of what the entry page loads (gzip via zlib), and of all the script and
//     style the start-up actually fetched;
//   - expanding a folder of 5,000 notes on the origin-private file system (the directory
//     picker replaced): the click on the folder row → the first note row present → two
//     animation frames later (painted), median of several page loads;
//   - scrolling that tree top to bottom in steps: frame times, blank edges, rows in the DOM;
//     once more after the folder was closed and opened again a few times.
// It measures and never fails on a figure. Chromium is driven over a bare DevTools connection
// (bench/lib/cdp.mjs) with only the Page domain on, so nothing intercepts the page's requests.
//
// Environment knobs: MIREL_BENCH_RUNS (loads and expands, default 5), MIREL_BENCH_FOLDER_NOTES
// (default 5000), MIREL_BENCH_SCROLL_STEP (px per frame, default 240).
import { readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

import { CHROMIUM, CHROMIUM_BASE_FLAGS, clickElement, launchPage, until } from './lib/chromium.mjs';
import { sleep } from './lib/procs.mjs';
import { requireFiles, ROOT, runBench, withServedWeb, writeFigures } from './lib/run.mjs';
import { fmt, median, min, percentile, table } from './lib/stats.mjs';

// MIREL_BENCH_WEB measures another build (say, a copy from before a change) beside this one.
const WEB = process.env.MIREL_BENCH_WEB ?? join(ROOT, 'build', 'web');

const RUNS = Number(process.env.MIREL_BENCH_RUNS ?? 5);
const FOLDER_NOTES = Number(process.env.MIREL_BENCH_FOLDER_NOTES ?? 5000);
const SCROLL_STEP = Number(process.env.MIREL_BENCH_SCROLL_STEP ?? 240);
// A one-off stall (a collection, the machine's other work) shows as one pass's outlier.
const SCROLL_PASSES = 3;
const RELISTS = 3;
const WINDOW = { width: 1280, height: 800 };
const OPEN_FOLDER = 'Open Folder'; // the empty state's button (FILE_TREE_OPEN_FOLDER)
const BIG_FOLDER = 'Inbox';

const TARGETS = {
  downloadKiB: 250,
  firstPaintMs: 300,
  expandMs: 150,
  mobilePaintMs: 1000,
};

// A mid-range phone: its screen, touch input and a CPU four times slower than this machine's.
const PHONE = { width: 390, height: 844, deviceScaleFactor: 3, mobile: true };
const PHONE_CPU_SLOWDOWN = 4;

const CHROMIUM_FLAGS = [
  ...CHROMIUM_BASE_FLAGS,
  '--headless',
  '--disable-extensions',
  // The network is closed: the web-font service fails at once instead of waiting on DNS.
  '--host-resolver-rules=MAP fonts.googleapis.com ~NOTFOUND',
  `--window-size=${WINDOW.width},${WINDOW.height}`,
];

/** @param {string} msg */
const log = (msg) => process.stderr.write(`[shell bench] ${msg}\n`);

/** @template T @param {Promise<T>} promise @param {number} ms @param {string} what @returns {Promise<T>} */
function withTimeout(promise, ms, what) {
  let timer;
  const expired = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error(`timed out waiting for ${what}`)), ms);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

// ---------------------------------------------------------------------------------------------
// Chromium with a fresh profile and one page

// ---------------------------------------------------------------------------------------------
// Page scripts

/**
 * Installed before the page's scripts: long tasks, the arrival of what `present` looks for,
 * then the first idle callback; `paintedAt` two animation frames after the arrival.
 * @param {string} present a page expression, true once the start page is there
 */
const startProbe = (present) => `(() => {
  const bench = (window.__bench = { longTasks: [], buttonAt: null, paintedAt: null, idleAt: null });
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) bench.longTasks.push([e.startTime, e.duration]);
    }).observe({ type: 'longtask', buffered: true });
  } catch {}
  const present = () => ${present};
  const watcher = new MutationObserver(() => {
    if (bench.buttonAt !== null || !present()) return;
    bench.buttonAt = performance.now();
    watcher.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => { bench.paintedAt = performance.now(); }));
    requestIdleCallback(() => { bench.idleAt = performance.now(); });
  });
  watcher.observe(document, { childList: true, subtree: true });
})();`;

const START_PROBE = startProbe(
  `Array.from(document.querySelectorAll('button')).some((b) => b.textContent.trim() === ${JSON.stringify(OPEN_FOLDER)})`,
);

/** The phone's start page: the welcome screen above the bottom sheet at rest. */
const MOBILE_START_PROBE = startProbe(
  `!!document.querySelector('[data-layout="mobile"] .bottom-sheet') && !!document.querySelector('[data-region="welcome"]')`,
);

const START_RESULT = `
  const b = window.__bench;
  if (!b || b.idleAt === null || b.paintedAt === null) return null;
  const paint = (name) => performance.getEntriesByType('paint').find((e) => e.name === name)?.startTime ?? null;
  // The paint entries are queued after the frame: give them a moment past the idle point.
  if (paint('first-contentful-paint') === null && performance.now() < b.idleAt + 5000) return null;
  const nav = performance.getEntriesByType('navigation')[0];
  const resources = performance.getEntriesByType('resource')
    .filter((e) => e.startTime <= b.idleAt && new URL(e.name).origin === location.origin)
    .map((e) => ({ path: new URL(e.name).pathname, type: e.initiatorType, start: e.startTime, end: e.responseEnd }));
  return {
    firstPaint: paint('first-paint'),
    firstContentfulPaint: paint('first-contentful-paint'),
    domContentLoaded: nav ? nav.domContentLoadedEventEnd : null,
    buttonAt: b.buttonAt,
    paintedAt: b.paintedAt,
    idleAt: b.idleAt,
    longTasksBeforeIdle: b.longTasks.filter(([s]) => s < b.idleAt),
    resources,
  };`;

/** Replaces the directory picker with the OPFS folder of the benchmark. */
const PICKER = `(() => {
  window.showDirectoryPicker = async () => (await navigator.storage.getDirectory()).getDirectoryHandle('Big', { create: true });
})();`;

/** Writes the notes folder: `count` notes in Inbox, a few at the top. */
const FILL_OPFS = `
  const [folder, count] = arguments;
  const opfs = await navigator.storage.getDirectory();
  const root = await opfs.getDirectoryHandle('Big', { create: true });
  const inbox = await root.getDirectoryHandle(folder, { create: true });
  const write = async (dir, name, text) => {
    const stream = await (await dir.getFileHandle(name, { create: true })).createWritable();
    await stream.write(text);
    await stream.close();
  };
  const started = performance.now();
  for (const name of ['Ideas.md', 'Reading list.md', 'Weekly review.md']) await write(root, name, '# ' + name + '\\n');
  let next = 0;
  const worker = async () => {
    for (let i = next++; i < count; i = next++) {
      const name = 'note-' + String(i).padStart(5, '0') + '.md';
      await write(inbox, name, '# Note ' + i + '\\n\\n- [ ] task ' + i + '\\n');
    }
  };
  await Promise.all(Array.from({ length: 16 }, worker));
  let listed = 0;
  for await (const _ of inbox.keys()) listed++;
  return { ms: performance.now() - started, listed };`;

const OPEN_FOLDER_BUTTON = `Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === ${JSON.stringify(OPEN_FOLDER)})`;

/** Milliseconds to iterate the folder's entries with nothing else done. */
const RAW_LISTING = `
  const [folder] = arguments;
  const root = await (await navigator.storage.getDirectory()).getDirectoryHandle('Big');
  const dir = await root.getDirectoryHandle(folder);
  const started = performance.now();
  let n = 0;
  for await (const _ of dir.entries()) n++;
  return performance.now() - started;`;

const ROW = (label) =>
  `Array.from(document.querySelectorAll('[data-file-tree] [role="treeitem"]')).find((r) => r.textContent === ${JSON.stringify(label)})`;

/** Arms the timer: the click's own time stamp, the first note row's arrival, two frames later. */
const ARM_EXPAND = `
  const [firstLabel] = arguments;
  const t = (window.__expand = { clickAt: null, rowAt: null, paintedAt: null, rows: null });
  let painted;
  // Awaited by one call after the click, so no probe runs on the page while it works.
  window.__expandDone = new Promise((resolve) => { painted = resolve; });
  document.addEventListener('click', (e) => { t.clickAt = e.timeStamp; }, { capture: true, once: true });
  const tree = document.querySelector('[data-file-tree]');
  const found = () => Array.from(tree.querySelectorAll('[role="treeitem"]')).some((r) => r.textContent === firstLabel);
  const watcher = new MutationObserver(() => {
    if (t.rowAt !== null || !found()) return;
    t.rowAt = performance.now();
    watcher.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => {
      t.paintedAt = performance.now();
      t.rows = tree.querySelectorAll('[role="treeitem"]').length;
      painted(t);
    }));
  });
  watcher.observe(tree, { childList: true, subtree: true, characterData: true });`;

const EXPAND_RESULT = `return await window.__expandDone;`;

/** Scrolls the tree top to bottom, one step per frame; frame times and blank edges. */
const SCROLL = `
  const [step] = arguments;
  const tree = document.querySelector('[data-file-tree]');
  tree.scrollTop = 0;
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const box = tree.getBoundingClientRect();
  const filled = (y) => {
    const hit = document.elementFromPoint(box.left + 40, y);
    return !!hit && !!hit.closest('[role="treeitem"], .root-header');
  };
  const frames = [];
  const slow = [];
  let blank = 0, checks = 0, maxRows = 0, longTasks = [];
  const observer = new PerformanceObserver((list) => { for (const e of list.getEntries()) longTasks.push(e.duration); });
  try { observer.observe({ type: 'longtask' }); } catch {}
  const started = performance.now();
  await new Promise((done) => {
    let last = null;
    const frame = (now) => {
      if (last !== null) {
        frames.push(now - last);
        if (now - last > 33.4) slow.push({ frame: frames.length, ms: now - last, scrollTop: tree.scrollTop });
        // What the previous frame painted: rows reach both edges of the tree's view.
        checks += 2;
        if (!filled(box.top + 8)) blank++;
        if (!filled(box.bottom - 8)) blank++;
        maxRows = Math.max(maxRows, tree.querySelectorAll('[role="treeitem"]').length);
      }
      last = now;
      if (tree.scrollTop + tree.clientHeight >= tree.scrollHeight - 1 && frames.length > 0) return done();
      tree.scrollTop += step;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  observer.disconnect();
  return {
    frames,
    ms: performance.now() - started,
    scrollHeight: tree.scrollHeight,
    slowFrames: slow,
    blankEdges: blank,
    edgeChecks: checks,
    maxRowsInDom: maxRows,
    longTasks,
  };`;

// ---------------------------------------------------------------------------------------------
// Download size

/** The same-origin script and style files `index.html` names (with its module preloads). */
function entryFiles() {
  const html = readFileSync(join(WEB, 'index.html'), 'utf8');
  const files = new Set();
  for (const tag of html.match(/<(script|link)\b[^>]*>/g) ?? []) {
    const src = /\b(?:src|href)="([^"]+)"/.exec(tag)?.[1];
    if (!src || !src.startsWith('/')) continue;
    const isScript = tag.startsWith('<script');
    const rel = /\brel="([^"]+)"/.exec(tag)?.[1] ?? '';
    if (isScript || rel === 'stylesheet' || rel === 'modulepreload') files.add(src);
  }
  return [...files];
}

/** Raw and gzip bytes of served paths. @param {string[]} paths */
function sizeOf(paths) {
  const files = paths.map((path) => {
    const bytes = readFileSync(join(WEB, decodeURIComponent(path)));
    return { path, bytes: bytes.length, gzipBytes: gzipSync(bytes, { level: 9 }).length };
  });
  return {
    files,
    bytes: files.reduce((n, f) => n + f.bytes, 0),
    gzipBytes: files.reduce((n, f) => n + f.gzipBytes, 0),
  };
}

// ---------------------------------------------------------------------------------------------
// Runs

/** One cold start on a new profile. @param {string} tmp @param {string} url */
async function measureStart(tmp, url) {
  const { page, close } = await launchPage(tmp, CHROMIUM_FLAGS, { atStart: [START_PROBE] });
  try {
    await page.send('Page.navigate', { url });
    // Polled sparingly: every probe is a task on the page's main thread.
    return await until('the interactive start page', () => page.evaluate(START_RESULT).catch(() => null), 30_000, 100);
  } finally {
    await close();
  }
}

/** One cold start on a new profile as a phone, its CPU slowed down. @param {string} tmp @param {string} url */
async function measureMobileStart(tmp, url) {
  const { page, close } = await launchPage(tmp, CHROMIUM_FLAGS, { atStart: [MOBILE_START_PROBE] });
  try {
    await page.send('Emulation.setDeviceMetricsOverride', PHONE);
    await page.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
    await page.send('Emulation.setCPUThrottlingRate', { rate: PHONE_CPU_SLOWDOWN });
    await page.send('Page.navigate', { url });
    return await until('the mobile start page', () => page.evaluate(START_RESULT).catch(() => null), 60_000, 200);
  } finally {
    await close();
  }
}

/** Expands the big folder after each of `runs` page loads, then scrolls it. @param {string} tmp @param {string} url */
async function measureExpand(tmp, url, runs) {
  const { page, close } = await launchPage(tmp, CHROMIUM_FLAGS, { atStart: [PICKER] });
  try {
    await page.send('Page.navigate', { url });
    await until('the empty state', () => page.evaluate(`return ${OPEN_FOLDER_BUTTON} ? true : null`), 30_000, 20);
    log(`writing ${FOLDER_NOTES} notes to the origin-private file system`);
    const fill = await page.evaluate(FILL_OPFS, [BIG_FOLDER, FOLDER_NOTES]);
    if (fill.listed !== FOLDER_NOTES) throw new Error(`the folder holds ${fill.listed} notes, not ${FOLDER_NOTES}`);
    log(`  written in ${fmt(fill.ms)} ms`);
    await clickElement(page, OPEN_FOLDER_BUTTON);
    await until('the opened folder', () => page.evaluate(`return ${ROW(BIG_FOLDER)} ? true : null`), 30_000, 20);

    const firstLabel = 'note-00000';
    /** @type {any[]} */
    const expands = [];
    // One load more than counted: the first warms the server's and the system's caches.
    for (let i = 0; i <= runs; i++) {
      if (i > 0) {
        // The old document answers until the new one replaces it: it carries a mark.
        await page.evaluate('window.__beforeReload = true');
        await page.send('Page.reload', { ignoreCache: false });
        await until(
          'the restored folder',
          () => page.evaluate(`return !window.__beforeReload && ${ROW(BIG_FOLDER)} ? true : null`).catch(() => null),
          30_000,
          20,
        );
      }
      await sleep(300); // let start-up work settle, as a user would not click mid-load
      await page.evaluate(ARM_EXPAND, [firstLabel]);
      await clickElement(page, ROW(BIG_FOLDER));
      const t = await withTimeout(page.evaluate(EXPAND_RESULT), 60_000, 'the expanded rows');
      const result = { toRowMs: t.rowAt - t.clickAt, toPaintedMs: t.paintedAt - t.clickAt, rowsInDom: t.rows };
      if (i > 0) expands.push(result);
      log(`  expand ${i === 0 ? 'warm-up' : `${i}/${runs}`}: row ${fmt(result.toRowMs, 1)} ms, painted ${fmt(result.toPaintedMs, 1)} ms, ${t.rows} rows in the DOM`);
    }

    log(`scrolling the tree top to bottom ${SCROLL_PASSES} times, ${SCROLL_STEP} px per frame`);
    /** @type {any[]} */
    const scrolls = [];
    for (let pass = 1; pass <= SCROLL_PASSES; pass++) {
      const scroll = await page.evaluate(SCROLL, [SCROLL_STEP]);
      scrolls.push(scroll);
      log(`  pass ${pass}/${SCROLL_PASSES}: longest frame ${fmt(Math.max(...scroll.frames), 1)} ms, ${scroll.slowFrames.length} over 33 ms`);
    }

    // Every listing hands out a new handle per entry; the ones it replaces are collected later,
    // in one pause. Closing and opening the folder a few times shows where that pause lands.
    log(`closing and opening the folder ${RELISTS} times, then one more pass`);
    for (let i = 0; i < RELISTS; i++) {
      await page.evaluate(`document.querySelector('[data-file-tree]').scrollTop = 0`);
      await clickElement(page, ROW(BIG_FOLDER));
      await until('the folder closed', () => page.evaluate(`return ${ROW(firstLabel)} ? null : true`), 30_000, 20);
      await clickElement(page, ROW(BIG_FOLDER));
      await until('the folder open', () => page.evaluate(`return ${ROW(firstLabel)} ? true : null`), 30_000, 20);
    }
    const afterRelisting = await page.evaluate(SCROLL, [SCROLL_STEP]);
    log(`  longest frame ${fmt(Math.max(...afterRelisting.frames), 1)} ms, ${afterRelisting.slowFrames.length} over 33 ms`);

    // The browser's own floor, last: its handles add to what the passes above would collect.
    const listing = [];
    for (let i = 0; i < runs; i++) listing.push(await page.evaluate(RAW_LISTING, [BIG_FOLDER]));
    return { fill, expands, listing, scrolls, afterRelisting };
  } finally {
    await close();
  }
}

/**
 * The requests of the phone start closest to the median, up to its layout painted: a chain of
 * late requests shows what the start waits for. @param {any[]} phoneStarts
 */
function logWaterfall(phoneStarts) {
  const painted = phoneStarts.map((s) => s.paintedAt).filter(Number.isFinite);
  if (!painted.length) return;
  const mid = median(painted);
  const start = phoneStarts.reduce((a, b) => (Math.abs(b.paintedAt - mid) < Math.abs(a.paintedAt - mid) ? b : a));
  log(`requests of the phone start nearest the median (layout painted ${fmt(start.paintedAt)} ms):`);
  for (const r of start.resources.filter((r) => r.start <= start.paintedAt)) {
    log(`  ${fmt(r.start).padStart(6)} → ${fmt(r.end).padStart(6)} ms  ${r.path}`);
  }
}

// ---------------------------------------------------------------------------------------------
// Main

async function main() {
  requireFiles([['the built interface', join(WEB, 'index.html')], ['Chromium', CHROMIUM]], 'run make web / apt-get install chromium');
  await withServedWeb(WEB, 'mirel-shell-bench-', async ({ url, tmp }) => {
    const load = [loadavg()[0]];
    log(`warm-up start (not counted), then ${RUNS} cold starts on fresh profiles`);
    await measureStart(tmp, url);
    /** @type {any[]} */
    const starts = [];
    for (let i = 1; i <= RUNS; i++) {
      const s = await measureStart(tmp, url);
      starts.push(s);
      log(
        `  start ${i}/${RUNS}: first paint ${fmt(s.firstPaint)} ms, contentful ${fmt(s.firstContentfulPaint)} ms, ` +
          `"${OPEN_FOLDER}" ${fmt(s.buttonAt)} ms, idle ${fmt(s.idleAt)} ms`,
      );
    }
    log(`warm-up phone start (not counted), then ${RUNS} cold phone starts, CPU ${PHONE_CPU_SLOWDOWN}x slower`);
    await measureMobileStart(tmp, url);
    /** @type {any[]} */
    const phoneStarts = [];
    for (let i = 1; i <= RUNS; i++) {
      const s = await measureMobileStart(tmp, url);
      phoneStarts.push(s);
      log(`  phone start ${i}/${RUNS}: first paint ${fmt(s.firstPaint)} ms, mobile layout painted ${fmt(s.paintedAt)} ms`);
    }
    logWaterfall(phoneStarts);
    const expand = await measureExpand(tmp, url, RUNS);
    load.push(loadavg()[0]);

    const entry = sizeOf(entryFiles());
    const fetched = [...new Set(starts.flatMap((s) => s.resources.map((r) => r.path)))].filter((p) => /\.(m?js|css)$/.test(p));
    const startup = sizeOf(fetched);

    const pick = (key) => starts.map((s) => s[key]);
    // A figure a run could not take (null) is left out of the median, not counted as 0.
    const stat = (xs) => {
      const taken = xs.filter((x) => Number.isFinite(x));
      return { median: median(taken), min: taken.length ? min(taken) : NaN, all: xs };
    };
    const frames = expand.scrolls.flatMap((p) => p.frames);
    const figures = {
      runs: RUNS,
      loadAverage: { start: load[0], end: load[1], cores: cpus().length },
      browser: 'Debian Chromium, headless, software rendering, fresh profile per start',
      start: {
        unit: 'ms from navigation start',
        firstPaint: stat(pick('firstPaint')),
        firstContentfulPaint: stat(pick('firstContentfulPaint')),
        openFolderPresent: stat(pick('buttonAt')),
        interactive: { ...stat(pick('idleAt')), definition: `"${OPEN_FOLDER}" present, then the first idle callback` },
        longTasksBeforeInteractive: starts.map((s) => s.longTasksBeforeIdle),
        domContentLoaded: stat(pick('domContentLoaded')),
        requests: starts.map((s) => s.resources),
        target: { firstPaintMs: TARGETS.firstPaintMs },
      },
      mobileStart: {
        unit: 'ms from navigation start',
        screen: PHONE,
        cpuSlowdown: PHONE_CPU_SLOWDOWN,
        firstPaint: stat(phoneStarts.map((p) => p.firstPaint)),
        layoutPainted: {
          ...stat(phoneStarts.map((p) => p.paintedAt)),
          definition: 'the welcome screen and the bottom sheet present, then two animation frames',
        },
        interactive: stat(phoneStarts.map((p) => p.idleAt)),
        longTasksBeforeInteractive: phoneStarts.map((p) => p.longTasksBeforeIdle),
        target: { layoutPaintedMs: TARGETS.mobilePaintMs },
      },
      download: {
        unit: 'bytes; gzip at zlib level 9',
        entry: { ...entry, definition: 'scripts and styles index.html names, module preloads included' },
        startup: { ...startup, definition: 'every script and style fetched before interactive' },
        target: { gzipKiB: TARGETS.downloadKiB },
      },
      expandFolder: {
        notes: FOLDER_NOTES,
        unit: 'ms from the click on the folder row',
        toFirstRow: stat(expand.expands.map((e) => e.toRowMs)),
        toPainted: { ...stat(expand.expands.map((e) => e.toPaintedMs)), definition: 'first note row present, then two animation frames' },
        rowsInDom: expand.expands.map((e) => e.rowsInDom),
        rawListing: { ...stat(expand.listing), definition: 'iterating the folder through the file-system interface alone' },
        fixtureWriteMs: expand.fill.ms,
        target: { ms: TARGETS.expandMs },
      },
      scroll: {
        stepPx: SCROLL_STEP,
        passes: SCROLL_PASSES,
        framesPerPass: expand.scrolls.map((p) => p.frames.length),
        scrollHeightPx: expand.scrolls[0].scrollHeight,
        longestFrameMs: Math.max(...frames),
        longestFramePerPassMs: expand.scrolls.map((p) => Math.max(...p.frames)),
        p95FrameMs: percentile(frames, 95),
        p99FrameMs: percentile(frames, 99),
        medianFrameMs: median(frames),
        framesOver33Ms: frames.filter((f) => f > 33.4).length,
        slowFrames: expand.scrolls.map((p) => p.slowFrames),
        blankEdges: expand.scrolls.reduce((n, p) => n + p.blankEdges, 0),
        edgeChecks: expand.scrolls.reduce((n, p) => n + p.edgeChecks, 0),
        maxRowsInDom: Math.max(...expand.scrolls.map((p) => p.maxRowsInDom)),
        longTasksMs: expand.scrolls.flatMap((p) => p.longTasks),
        afterRelisting: {
          definition: `one more pass after closing and opening the folder ${RELISTS} times`,
          longestFrameMs: Math.max(...expand.afterRelisting.frames),
          slowFrames: expand.afterRelisting.slowFrames,
          blankEdges: expand.afterRelisting.blankEdges,
        },
      },
    };

    const verdict = (value, limit) => (value < limit ? 'meets' : 'MISSES');
    const kib = (bytes) => fmt(bytes / 1024, 1);
    const s = figures.start;
    const e = figures.expandFolder;
    const m = figures.mobileStart;
    const rows = [
      ['start → first paint', `${fmt(s.firstPaint.median)} ms`, `${fmt(s.firstPaint.min)} ms`, `< ${TARGETS.firstPaintMs} ms`, verdict(s.firstPaint.median, TARGETS.firstPaintMs)],
      ['start → first contentful paint', `${fmt(s.firstContentfulPaint.median)} ms`, `${fmt(s.firstContentfulPaint.min)} ms`, '', ''],
      [`start → "${OPEN_FOLDER}" present`, `${fmt(s.openFolderPresent.median)} ms`, `${fmt(s.openFolderPresent.min)} ms`, '', ''],
      ['start → interactive (then idle)', `${fmt(s.interactive.median)} ms`, `${fmt(s.interactive.min)} ms`, '', ''],
      [`phone, CPU ${PHONE_CPU_SLOWDOWN}x slower: start → first paint`, `${fmt(m.firstPaint.median)} ms`, `${fmt(m.firstPaint.min)} ms`, '', ''],
      [`phone, CPU ${PHONE_CPU_SLOWDOWN}x slower: start → mobile layout painted`, `${fmt(m.layoutPainted.median)} ms`, `${fmt(m.layoutPainted.min)} ms`, `< ${TARGETS.mobilePaintMs} ms`, verdict(m.layoutPainted.median, TARGETS.mobilePaintMs)],
      ['entry download (index.html + preloads)', `${kib(entry.gzipBytes)} KiB gz`, `${kib(entry.bytes)} KiB raw`, `< ${TARGETS.downloadKiB} KiB`, verdict(entry.gzipBytes / 1024, TARGETS.downloadKiB)],
      ['start-up download (all JS/CSS fetched)', `${kib(startup.gzipBytes)} KiB gz`, `${kib(startup.bytes)} KiB raw`, `< ${TARGETS.downloadKiB} KiB`, verdict(startup.gzipBytes / 1024, TARGETS.downloadKiB)],
      [`expand ${FOLDER_NOTES} notes → first row`, `${fmt(e.toFirstRow.median, 1)} ms`, `${fmt(e.toFirstRow.min, 1)} ms`, '', ''],
      [`expand ${FOLDER_NOTES} notes → painted`, `${fmt(e.toPainted.median, 1)} ms`, `${fmt(e.toPainted.min, 1)} ms`, `< ${TARGETS.expandMs} ms`, verdict(e.toPainted.median, TARGETS.expandMs)],
      [`  of which the browser lists the folder`, `${fmt(e.rawListing.median, 1)} ms`, `${fmt(e.rawListing.min, 1)} ms`, '', ''],
      ['scroll: longest frame', `${fmt(figures.scroll.longestFrameMs, 1)} ms`, `per pass ${figures.scroll.longestFramePerPassMs.map((f) => fmt(f, 1)).join(' / ')} ms`, '', ''],
      ['scroll: p99 / p95 / median frame', `${fmt(figures.scroll.p99FrameMs, 1)} / ${fmt(figures.scroll.p95FrameMs, 1)} / ${fmt(figures.scroll.medianFrameMs, 1)} ms`, '', '', ''],
      ['scroll: frames over 33 ms', `${figures.scroll.framesOver33Ms} of ${frames.length}`, '', '', ''],
      [`scroll after ${RELISTS} close/open: longest frame`, `${fmt(figures.scroll.afterRelisting.longestFrameMs, 1)} ms`, '', '', ''],
      ['scroll: blank tree edges', `${figures.scroll.blankEdges} of ${figures.scroll.edgeChecks}`, '', '', ''],
      ['scroll: most rows in the DOM', String(figures.scroll.maxRowsInDom), '', '', ''],
    ];
    console.log(table(['figure', 'median', 'min / other', 'target', ''], rows));
    console.log('');
    console.log(table(['start-up file', 'raw KiB', 'gzip KiB'], startup.files.map((f) => [f.path, kib(f.bytes), kib(f.gzipBytes)])));
    console.log(
      `\nload average ${fmt(load[0], 2)} → ${fmt(load[1], 2)} on ${cpus().length} cores; ` +
        `${FOLDER_NOTES} notes written to OPFS in ${fmt(expand.fill.ms)} ms (not part of any figure)`,
    );

    log(`figures written to ${writeFigures('shell', figures)}`);
  });
}

runBench('shell bench', main);
