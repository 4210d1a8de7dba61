#!/usr/bin/env node
// Desktop host benchmark: the real Mirel app (WebKitGTK, driven by WebKitWebDriver) beside
// Debian's Chromium in app mode (--app=<url>) loading the same built interface over loopback.
// Prints a table of figures and writes them to bench/out/host.json. It measures; it never fails
// on a figure. Needs a display (scripts/run-benches.sh starts Xvfb when there is none).
//
// Environment knobs: MIREL_BENCH_RUNS (launches per side, default 5),
// MIREL_BENCH_NOTES (number of notes, default 10000), MIREL_BENCH_KEEP=1 keeps the temp folder,
// MIREL_BENCH_HOST_ENV="NAME=value ..." adds variables to the host's environment (e.g. to compare
// WebKit rendering modes such as WEBKIT_DISABLE_COMPOSITING_MODE=1).
import { execFile, execFileSync, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { createWriteStream, existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { cp, mkdtemp, rm } from 'node:fs/promises';
import { cpus, loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { serveWeb } from '../scripts/serve-web.mjs';
import { connectCdp } from './lib/cdp.mjs';
import { CHROMIUM, CHROMIUM_BASE_FLAGS, closeBrowser, devToolsEndpoint, until } from './lib/chromium.mjs';
import { allGone, processTable, processTree, signalEach, sleep, treeMemory, waitForExit } from './lib/procs.mjs';
import { fmt, mean, median, min, percentile, table } from './lib/stats.mjs';
import { makeXdgDirs, startDesktop, writeRecord } from '../e2e/support/desktopApp.mjs';
import { WebDriverServer } from '../e2e/support/webdriver.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const MIREL = join(ROOT, 'build', 'mirel'); // the binary desktopApp.mjs launches
const WEB = join(ROOT, 'build', 'web');
const OUT = join(ROOT, 'bench', 'out');

const RUNS = Number(process.env.MIREL_BENCH_RUNS ?? 5);
const NOTES = Number(process.env.MIREL_BENCH_NOTES ?? 10_000);
const NOTE_BYTES = 2048;
const CONCURRENCY = 8;
const ROUND_TRIPS = 1000;
const WARM_UP_CALLS = 50;
const SETTLE_MS = 2000; // memory is read this long after the first paint
const WINDOW = { width: 1280, height: 800 }; // the host window's initial size
const HOST_ENV = Object.fromEntries(
  (process.env.MIREL_BENCH_HOST_ENV ?? '')
    .split(/\s+/)
    .filter((pair) => pair.includes('='))
    .map((pair) => [pair.slice(0, pair.indexOf('=')), pair.slice(pair.indexOf('=') + 1)]),
);

const CHROMIUM_FLAGS = [
  ...CHROMIUM_BASE_FLAGS,
  `--window-size=${WINDOW.width},${WINDOW.height}`,
];

/** @param {string} msg */
const log = (msg) => process.stderr.write(`[host bench] ${msg}\n`);

// ---------------------------------------------------------------------------------------------
// Fixtures

/** The name of note i; the page scripts rebuild the same names from the index. */
const noteName = (i) => `note-${String(i).padStart(5, '0')}.md`;
const NOTE_NAME_JS = `(i) => 'note-' + String(i).padStart(5, '0') + '.md'`;

/** Markdown of exactly NOTE_BYTES bytes (ASCII), different for every note. @param {number} i */
function noteText(i) {
  let text =
    `# Note ${i}\n\nWritten for the reading benchmark. Links to [[note-${(i + 1) % NOTES}]].\n\n` +
    `- [ ] task ${i} one\n- [x] task ${i} two\n- [ ] follow up #bench\n\n`;
  const filler = 'Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor. ';
  while (text.length < NOTE_BYTES - 1) text += filler;
  return text.slice(0, NOTE_BYTES - 1) + '\n';
}

/** A copy of the built interface with the notes folder inside it, so one server serves both. */
async function makeFixtures(tmp) {
  const site = join(tmp, 'site');
  await cp(WEB, site, { recursive: true });
  const notes = join(site, 'notes');
  mkdirSync(notes);
  for (let i = 0; i < NOTES; i++) writeFileSync(join(notes, noteName(i)), noteText(i));
  return { site, notes };
}

// ---------------------------------------------------------------------------------------------
// Page scripts (bodies of async functions; `arguments` are the values passed in)

const FCP_PROBE = `
  const p = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
  return p ? { timeOrigin: performance.timeOrigin, fcp: p.startTime, href: location.href } : null;`;

/**
 * Times `n` sequential calls after `warm` untimed ones; `call` is an expression giving a function
 * that returns a promise. WebKit's clock ticks in whole milliseconds, too coarse for calls well
 * under one, so on a coarse clock each call starts on a tick edge and the part of the last tick
 * left after it ends is measured by spinning to the next edge, against a spin over one full tick.
 */
const roundTrips = (call) => `
  const [n, warm, ...rest] = arguments;
  const call = ${call};
  const now = () => performance.now();
  let resolution = Infinity;
  for (let last = now(), end = last + 20; last < end; ) {
    const t = now();
    if (t > last) { resolution = Math.min(resolution, t - last); last = t; }
  }
  const coarse = resolution >= 0.5;
  const spinToNext = () => { const a = now(); let spins = 0, b; while ((b = now()) === a) spins++; return [b, spins]; };
  async function timeOnce() {
    if (!coarse) { const t = now(); await call(); return now() - t; }
    const [start] = spinToNext();
    await call();
    const [end, left] = spinToNext();
    const [next, full] = spinToNext();
    return Math.max(0, end - start - (full > 0 ? (left / full) * (next - end) : 0));
  }
  for (let i = 0; i < warm; i++) await timeOnce();
  const times = new Array(n);
  for (let i = 0; i < n; i++) times[i] = await timeOnce();
  return { times, clockResolutionMs: resolution, method: coarse ? 'tick-edge interpolation' : 'performance.now() per call' };`;

const HOST_ROUND_TRIPS = roundTrips(`() => __mirelHost.invoke('app.version', {})`);
const FETCH_ROUND_TRIPS = roundTrips(`() => fetch(rest[0], { cache: 'no-store' }).then((r) => r.text())`);

/** Reads every note with `CONCURRENCY` workers; `READ` is an expression reading note i. */
const readNotes = (prelude, read) => `
  const [dir, count, concurrency] = arguments;
  const name = ${NOTE_NAME_JS};
  ${prelude}
  let next = 0, chars = 0, errors = 0, firstError = null;
  const start = performance.now();
  async function worker() {
    for (;;) {
      const i = next++;
      if (i >= count) return;
      try {
        const text = await (${read});
        chars += text.length;
      } catch (e) {
        errors++;
        if (firstError === null) firstError = String((e && e.message) || e);
      }
    }
  }
  await Promise.all(Array.from({ length: concurrency }, worker));
  return { ms: performance.now() - start, chars, errors, firstError };`;

const HOST_READ_NOTES = readNotes(
  `await __mirelHost.invoke('allow_directory', { path: dir });`,
  `__mirelHost.invoke('fs.read_text_file', { path: dir + '/' + name(i) })`,
);
const FETCH_READ_NOTES = readNotes('', `fetch(dir + '/' + name(i), { cache: 'no-store' }).then((r) => {
  if (!r.ok) throw new Error('HTTP ' + r.status);
  return r.text();
})`);

// ---------------------------------------------------------------------------------------------
// One launch of the desktop host

/**
 * @param {string} tmp @param {string} label @param {string} notesDir
 * @param {boolean} extras also measure round trips and note reading
 */
async function runHost(tmp, label, notesDir, extras) {
  const dir = join(tmp, `host-${label}`);
  const xdg = makeXdgDirs(dir);
  writeRecord(xdg, [notesDir]);
  const logStream = createWriteStream(join(dir, 'app.log'));
  const driver = await WebDriverServer.start({ output: logStream });
  /** @type {number[]} */
  let tree = [];
  try {
    const t0 = Date.now();
    const app = await startDesktop(driver, xdg, { env: HOST_ENV, capabilities: { timeouts: { script: 600_000 } } });
    const { session } = app;
    const sessionMs = Date.now() - t0;
    const paint = await until('the host first paint', () => session.execute(FCP_PROBE));
    const firstPaintMs = paint.timeOrigin + paint.fcp - t0;

    await sleep(SETTLE_MS);
    const procs = processTable();
    tree = processTree(app.pid, procs);
    const memory = treeMemory(tree, procs);

    /** @type {Record<string, unknown>} */
    const result = { firstPaintMs, sessionMs, navigationToPaintMs: paint.fcp, href: paint.href, memory };
    if (extras) {
      result.roundTrips = await session.evaluate(HOST_ROUND_TRIPS, ROUND_TRIPS, WARM_UP_CALLS);
      result.notes = await session.evaluate(HOST_READ_NOTES, notesDir, NOTES, CONCURRENCY);
      result.memoryAfterNotes = treeMemory(tree, processTable());
    }
    await app.quit().catch((e) => log(`closing the app: ${e.message}`));
    return result;
  } finally {
    await driver.stop();
    await finish(tree);
    logStream.end();
  }
}

// ---------------------------------------------------------------------------------------------
// One launch of Chromium in app mode

/**
 * @param {string} tmp @param {string} label @param {string} url the interface's loopback address
 * @param {boolean} extras
 */
async function runChromium(tmp, label, url, extras) {
  const dir = join(tmp, `chromium-${label}`);
  const xdg = makeXdgDirs(dir);
  const profile = join(dir, 'profile');
  mkdirSync(profile);
  const logStream = createWriteStream(join(dir, 'chromium.log'));
  await new Promise((ok) => logStream.once('open', ok));

  const t0 = Date.now();
  const child = spawn(
    CHROMIUM,
    [`--app=${url}`, `--user-data-dir=${profile}`, '--remote-debugging-port=0', ...CHROMIUM_FLAGS],
    {
      env: { ...process.env, XDG_CONFIG_HOME: xdg.config, XDG_DATA_HOME: xdg.data, XDG_CACHE_HOME: xdg.cache },
      stdio: ['ignore', logStream, logStream],
    },
  );
  /** @type {Awaited<ReturnType<typeof connectCdp>> | undefined} */
  let page;
  let browserWs = '';
  /** @type {number[]} */
  let tree = [];
  const ownTree = () => {
    const procs = processTable();
    const pids = new Set(processTree(child.pid ?? -1, procs));
    // Helpers that leave the tree (e.g. the crash handler) still name the profile folder.
    for (const [pid, info] of procs) if (info.cmdline.includes(profile)) pids.add(pid);
    return { procs, pids: [...pids] };
  };
  try {
    const endpoint = await devToolsEndpoint(profile);
    const port = endpoint.port;
    browserWs = endpoint.browserWs;
    const target = await until('the app window', async () => {
      const list = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
      return list.find((t) => t.type === 'page' && t.url.startsWith(url)) ?? null;
    });
    page = await connectCdp(target.webSocketDebuggerUrl);
    const p = page;
    const paint = await until('the Chromium first paint', () => p.evaluate(FCP_PROBE));
    const firstPaintMs = paint.timeOrigin + paint.fcp - t0;

    await sleep(SETTLE_MS);
    const { procs, pids } = ownTree();
    tree = pids;
    const memory = treeMemory(tree, procs);

    /** @type {Record<string, unknown>} */
    const result = { firstPaintMs, navigationToPaintMs: paint.fcp, href: paint.href, memory };
    if (extras) {
      result.roundTrips = await page.evaluate(FETCH_ROUND_TRIPS, [ROUND_TRIPS, WARM_UP_CALLS, '/theme.js']);
      result.notes = await page.evaluate(FETCH_READ_NOTES, ['/notes', NOTES, CONCURRENCY]);
      result.memoryAfterNotes = treeMemory(tree, processTable());
    }
    return result;
  } finally {
    tree = [...new Set([...tree, ...ownTree().pids])];
    page?.close();
    await closeBrowser(browserWs);
    if (!(await waitForExit(child, 10_000))) child.kill('SIGTERM');
    await finish(tree);
    logStream.end();
  }
}

/** Waits for the processes of one launch to end, then kills those left. @param {number[]} pids */
async function finish(pids) {
  if (!pids.length) return;
  const deadline = Date.now() + 5000;
  while (!allGone(pids) && Date.now() < deadline) await sleep(50);
  if (allGone(pids)) return;
  const table = processTable();
  const left = pids.filter((p) => table.has(p));
  log(`killing leftover processes ${left.join(', ')}`);
  signalEach(left, 'SIGKILL');
}

/**
 * The static server's own share: the same requests from a separate Node process (asynchronous,
 * since the server runs in this one). @param {string} url
 */
async function serverAlone(url) {
  const client = join(ROOT, 'bench', 'lib', 'loopback-client.mjs');
  const args = [client, url, '/theme.js', String(ROUND_TRIPS), '/notes', String(NOTES), String(CONCURRENCY)];
  const { stdout } = await promisify(execFile)(process.execPath, args, { encoding: 'utf8', timeout: 600_000 });
  return JSON.parse(stdout.trim().split('\n').pop() ?? '{}');
}

/**
 * Distinct warning and error lines the app and its driver logged over all launches, with the
 * launch-specific numbers blanked so repeats group together. @param {string} tmp
 */
function hostWarnings(tmp) {
  /** @type {Map<string, number>} */
  const seen = new Map();
  for (const name of readdirSync(tmp)) {
    if (!name.startsWith('host-')) continue;
    let text = '';
    try {
      text = readFileSync(join(tmp, name, 'app.log'), 'utf8');
    } catch {
      continue;
    }
    for (const raw of text.split('\n')) {
      if (!/warn|error|critical|fail/i.test(raw)) continue;
      const line = raw.replace(/^\[[^\]]*\d{2}:\d{2}:\d{2}[^\]]*\]\s*/, '').replaceAll(tmp, '<tmp>').replace(/\b\d{3,}\b/g, 'N').trim();
      seen.set(line, (seen.get(line) ?? 0) + 1);
    }
  }
  return [...seen].map(([line, count]) => ({ line, count })).sort((a, b) => b.count - a.count);
}

// ---------------------------------------------------------------------------------------------
// Sizes

function sizes(tmp) {
  const binary = statSync(MIREL).size;
  const stripped = join(tmp, 'mirel.stripped');
  execFileSync('strip', ['-o', stripped, MIREL]);
  const installed = (pkg) => {
    try {
      return Number(execFileSync('dpkg-query', ['-W', '-f=${Installed-Size}', pkg], { encoding: 'utf8' }).trim());
    } catch {
      return NaN;
    }
  };
  return {
    mirelBytes: binary,
    mirelStrippedBytes: statSync(stripped).size,
    chromiumInstalledKiB: installed('chromium'),
    chromiumCommonInstalledKiB: installed('chromium-common'),
    webkitgtkInstalledKiB: installed('libwebkit2gtk-4.1-0'),
    javascriptcoreInstalledKiB: installed('libjavascriptcoregtk-4.1-0'),
  };
}

// ---------------------------------------------------------------------------------------------
// Main

async function main() {
  if (!process.env.DISPLAY && !process.env.WAYLAND_DISPLAY) {
    throw new Error('no display: run through scripts/run-benches.sh (it starts Xvfb) or xvfb-run -a');
  }
  for (const [what, path] of [['the desktop app', MIREL], ['the built interface', join(WEB, 'index.html')], ['Chromium', CHROMIUM]]) {
    if (!existsSync(path)) throw new Error(`${what} is missing: ${path} (run make host / apt-get install chromium)`);
  }

  const tmp = await mkdtemp(join(tmpdir(), 'mirel-bench-'));
  log(`workspace ${tmp}`);
  log(`writing ${NOTES} notes of ${NOTE_BYTES} bytes`);
  const { site, notes } = await makeFixtures(tmp);
  const { server, url } = await serveWeb({ dir: site });

  const load = [loadavg()[0]];
  try {
    log('warm-up launch of each (not counted)');
    await runHost(tmp, 'warmup', notes, false);
    await runChromium(tmp, 'warmup', url, false);

    /** @type {any[]} */ const host = [];
    /** @type {any[]} */ const chrome = [];
    for (let i = 1; i <= RUNS; i++) {
      const extras = i === RUNS;
      log(`launch ${i}/${RUNS}${extras ? ' (with round trips and note reading)' : ''}`);
      // Alternate the two so drift on the machine affects both alike.
      host.push(await runHost(tmp, String(i), notes, extras));
      chrome.push(await runChromium(tmp, String(i), url, extras));
      log(
        `  first paint: host ${fmt(host.at(-1).firstPaintMs)} ms, chromium ${fmt(chrome.at(-1).firstPaintMs)} ms; ` +
          `memory: host ${fmt(host.at(-1).memory.totalKiB / 1024, 1)} MB, chromium ${fmt(chrome.at(-1).memory.totalKiB / 1024, 1)} MB`,
      );
    }
    log('loopback server alone, from a Node client');
    const alone = await serverAlone(url);
    const size = sizes(tmp);
    load.push(loadavg()[0]);
    report({ host, chrome, size, url, server: alone, load, hostLog: hostWarnings(tmp) });
  } finally {
    server.close();
    if (process.env.MIREL_BENCH_KEEP) log(`kept ${tmp}`);
    else await rm(tmp, { recursive: true, force: true });
  }
}

/** Prints the table and writes bench/out/host.json. */
function report({ host, chrome, size, url, server, load, hostLog }) {
  const fpHost = host.map((r) => r.firstPaintMs);
  const fpChrome = chrome.map((r) => r.firstPaintMs);
  const memHost = host.map((r) => r.memory.totalKiB / 1024);
  const memChrome = chrome.map((r) => r.memory.totalKiB / 1024);
  const hostLast = host.at(-1);
  const chromeLast = chrome.at(-1);
  const rtHost = hostLast.roundTrips.times;
  const rtChrome = chromeLast.roundTrips.times;
  const notesHost = hostLast.notes;
  const notesChrome = chromeLast.notes;
  const perSec = (n) => (NOTES / n.ms) * 1000;
  const MB = (kib) => kib / 1024;

  const figures = {
    runs: RUNS,
    hostEnvironment: HOST_ENV,
    loadAverage: { start: load[0], end: load[1], cores: cpus().length },
    firstPaint: {
      unit: 'ms from spawning to first-contentful-paint',
      host: { median: median(fpHost), min: min(fpHost), all: fpHost, sessionMs: host.map((r) => r.sessionMs), navigationToPaintMs: host.map((r) => r.navigationToPaintMs) },
      chromium: { median: median(fpChrome), min: min(fpChrome), all: fpChrome, navigationToPaintMs: chrome.map((r) => r.navigationToPaintMs) },
      target: 'host no slower than Chromium',
    },
    memory: {
      unit: 'MB PSS, whole process tree, 2 s after first paint',
      host: { median: median(memHost), all: memHost, byProcess: hostLast.memory.byName },
      chromium: { median: median(memChrome), all: memChrome, byProcess: chromeLast.memory.byName },
      ratio: median(memHost) / median(memChrome),
      afterNotes: { host: MB(hostLast.memoryAfterNotes.totalKiB), chromium: MB(chromeLast.memoryAfterNotes.totalKiB) },
      target: 'host <= 60 % of Chromium',
    },
    size,
    roundTrip: {
      unit: 'ms per call, 1000 sequential calls after 50 warm-up calls',
      host: { command: 'app.version', median: median(rtHost), p95: percentile(rtHost, 95), mean: mean(rtHost), method: hostLast.roundTrips.method, clockResolutionMs: hostLast.roundTrips.clockResolutionMs },
      chromium: { what: 'fetch of /theme.js (961 B) from the loopback server', median: median(rtChrome), p95: percentile(rtChrome, 95), mean: mean(rtChrome), method: chromeLast.roundTrips.method, clockResolutionMs: chromeLast.roundTrips.clockResolutionMs },
      target: 'host median < 0.5 ms',
    },
    notes: {
      count: NOTES,
      bytesEach: NOTE_BYTES,
      concurrency: CONCURRENCY,
      host: { ...notesHost, perSecond: perSec(notesHost) },
      chromium: { ...notesChrome, perSecond: perSec(notesChrome) },
    },
    loopbackServerAlone: {
      what: 'the same requests from a separate Node process (fetch), no browser',
      roundTrip: server.roundTrip,
      notes: { ...server.notes, perSecond: perSec(server.notes) },
    },
    chromiumUrl: url,
    hostLog,
  };
  mkdirSync(OUT, { recursive: true });
  writeFileSync(join(OUT, 'host.json'), JSON.stringify(figures, null, 2) + '\n');

  const yes = (ok) => (ok ? 'met' : 'NOT met');
  const rows = [
    [
      'Start to first paint, median (min)',
      `${fmt(median(fpHost))} ms (${fmt(min(fpHost))})`,
      `${fmt(median(fpChrome))} ms (${fmt(min(fpChrome))})`,
      fmt(median(fpHost) / median(fpChrome), 2),
      `<= Chromium: ${yes(median(fpHost) <= median(fpChrome))}`,
    ],
    [
      'Memory once loaded (PSS, all processes), median',
      `${fmt(median(memHost), 1)} MB`,
      `${fmt(median(memChrome), 1)} MB`,
      fmt(median(memHost) / median(memChrome), 2),
      `<= 0.60: ${yes(median(memHost) / median(memChrome) <= 0.6)}`,
    ],
    [
      'Executable size (Chromium: package installed size)',
      `${fmt(size.mirelBytes / 1024, 0)} KiB (stripped ${fmt(size.mirelStrippedBytes / 1024, 0)} KiB)`,
      `${size.chromiumInstalledKiB} KiB (+ chromium-common ${size.chromiumCommonInstalledKiB} KiB)`,
      fmt(size.mirelBytes / 1024 / size.chromiumInstalledKiB, 4),
      '',
    ],
    [
      'Bridge round trip app.version (Chromium: fetch of a 961 B file), median / p95',
      `${fmt(median(rtHost), 3)} / ${fmt(percentile(rtHost, 95), 3)} ms`,
      `${fmt(median(rtChrome), 3)} / ${fmt(percentile(rtChrome, 95), 3)} ms`,
      fmt(median(rtHost) / median(rtChrome), 2),
      `median < 0.5 ms: ${yes(median(rtHost) < 0.5)}`,
    ],
    [
      '  same, mean over the 1000 calls',
      `${fmt(figures.roundTrip.host.mean, 3)} ms`,
      `${fmt(figures.roundTrip.chromium.mean, 3)} ms`,
      fmt(figures.roundTrip.host.mean / figures.roundTrip.chromium.mean, 2),
      '',
    ],
    [
      `Read ${NOTES} notes of 2 KB, concurrency ${CONCURRENCY} (Chromium: fetch from loopback)`,
      `${fmt(notesHost.ms)} ms, ${fmt(perSec(notesHost))} notes/s`,
      `${fmt(notesChrome.ms)} ms, ${fmt(perSec(notesChrome))} notes/s`,
      fmt(notesHost.ms / notesChrome.ms, 2),
      '',
    ],
  ];
  const out = [];
  out.push('');
  out.push(`Mirel desktop host vs Chromium ${chromiumVersion()} in app mode (same built interface over loopback)`);
  out.push(`${RUNS} launches each after one warm-up launch; WebKitGTK ${webkitVersion()}; window ${WINDOW.width}x${WINDOW.height}`);
  if (Object.keys(HOST_ENV).length) {
    out.push(`Host run with ${Object.entries(HOST_ENV).map(([k, v]) => `${k}=${v}`).join(' ')}`);
  }
  out.push(`1-minute load average ${fmt(load[0], 2)} at the start, ${fmt(load[1], 2)} at the end, on ${cpus().length} cores`);
  out.push('');
  out.push(table(['Measurement', 'Mirel host', 'Chromium --app', 'host/chromium', 'Target'], rows));
  out.push('');
  out.push(`First paint, every launch: host ${fpHost.map((x) => fmt(x)).join(', ')} ms; chromium ${fpChrome.map((x) => fmt(x)).join(', ')} ms`);
  out.push(
    `  of which the page's own time from navigation start to first paint: host ${host.map((r) => fmt(r.navigationToPaintMs)).join(', ')} ms; ` +
      `chromium ${chrome.map((r) => fmt(r.navigationToPaintMs)).join(', ')} ms`,
  );
  out.push(`  host WebDriver session ready after ${host.map((r) => fmt(r.sessionMs)).join(', ')} ms (includes the launch)`);
  out.push(`Memory, every launch: host ${memHost.map((x) => fmt(x, 1)).join(', ')} MB; chromium ${memChrome.map((x) => fmt(x, 1)).join(', ')} MB`);
  out.push(`  host by process: ${breakdown(hostLast.memory.byName)}`);
  out.push(`  chromium by process: ${breakdown(chromeLast.memory.byName)}`);
  out.push(`  after reading the notes: host ${fmt(figures.memory.afterNotes.host, 1)} MB, chromium ${fmt(figures.memory.afterNotes.chromium, 1)} MB`);
  out.push(`Sizes: libwebkit2gtk-4.1-0 installs ${size.webkitgtkInstalledKiB} KiB, libjavascriptcoregtk-4.1-0 ${size.javascriptcoreInstalledKiB} KiB (shared system libraries the host uses)`);
  out.push(
    `Round trips timed by ${figures.roundTrip.host.method} in the host (clock steps ${fmt(figures.roundTrip.host.clockResolutionMs, 3)} ms), ` +
      `${figures.roundTrip.chromium.method} in Chromium (clock steps ${fmt(figures.roundTrip.chromium.clockResolutionMs, 3)} ms)`,
  );
  out.push(
    `Loopback server alone (Node client): tiny file ${fmt(server.roundTrip.median, 3)} / ${fmt(server.roundTrip.p95, 3)} ms median / p95; ` +
      `${NOTES} notes in ${fmt(server.notes.ms)} ms (${fmt(perSec(server.notes))} notes/s)`,
  );
  out.push(`Notes read: host ${notesHost.chars} chars, ${notesHost.errors} errors${notesHost.firstError ? ` (first: ${notesHost.firstError})` : ''}; chromium ${notesChrome.chars} chars, ${notesChrome.errors} errors${notesChrome.firstError ? ` (first: ${notesChrome.firstError})` : ''}; expected ${NOTES * NOTE_BYTES}`);
  if (hostLog.length) {
    out.push(`Host log lines with warnings or errors (distinct, all launches):`);
    for (const { line, count } of hostLog.slice(0, 15)) out.push(`  ${count}x ${line}`);
  } else {
    out.push('Host log: no warnings or errors.');
  }
  out.push(`Figures written to ${join('bench', 'out', 'host.json')}`);
  console.log(out.join('\n'));
}

/** @param {Record<string, {count: number, kib: number}>} byName */
function breakdown(byName) {
  return Object.entries(byName)
    .sort((a, b) => b[1].kib - a[1].kib)
    .map(([name, { count, kib }]) => `${name}${count > 1 ? ` x${count}` : ''} ${fmt(kib / 1024, 1)}`)
    .join(', ');
}

function chromiumVersion() {
  try {
    return execFileSync('dpkg-query', ['-W', '-f=${Version}', 'chromium'], { encoding: 'utf8' }).trim();
  } catch {
    return '';
  }
}

function webkitVersion() {
  try {
    return execFileSync('pkg-config', ['--modversion', 'webkit2gtk-4.1'], { encoding: 'utf8' }).trim();
  } catch {
    return '?';
  }
}

main().catch((e) => {
  console.error(e instanceof Error ? e.stack : e);
  process.exitCode = 1;
});
