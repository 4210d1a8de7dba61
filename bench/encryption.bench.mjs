#!/usr/bin/env node
// Encrypted-note benchmark: encryptText and decryptText (ui/workspace/encryptedNote.ts) at
// 600,000 PBKDF2 rounds inside the real interface's page, in headless Debian Chromium (the
// built web app, build/web) and in the desktop app's WebKitGTK (build/mirel under
// WebKitWebDriver; needs a display, which scripts/run-benches.sh supplies). Prints and writes
// to bench/out/encryption.json:
//   - one encryption and one decryption of a 2 KB note, median and best of several runs, and
//     the bare Web Crypto derivation (importKey + deriveBits) the two are built on;
//   - the page's longest frame while each runs (gaps between requestAnimationFrame callbacks,
//     up to the end of the operation), how late a 10 ms timer fired at worst, and in
//     Chromium the long tasks the page reported: whether the derivation holds up the
//     interface's thread; beside them the same watch over an equally long idle wait, the
//     control that shows what the machine's own load costs;
//   - the same derivation by OpenSSL on this machine, the floor: the `openssl kdf ... PBKDF2`
//     command as a whole process, and OpenSSL's library inside Node (crypto.pbkdf2Sync).
// The module is bundled on the fly by Vite and put into the page through the driver,
// so the figures are those of the shipped code whether or not the app imports it yet.
// It measures and never fails on a figure.
//
// Environment knob: MIREL_BENCH_RUNS (runs of each operation, default 5).
import { execFileSync } from 'node:child_process';
import { pbkdf2Sync } from 'node:crypto';
import { createWriteStream } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';

import { makeXdgDirs, startDesktop } from '../e2e/support/desktopApp.mjs';
import { bundleAsGlobal } from '../e2e/support/moduleBundle.mjs';
import { WebDriverServer } from '../e2e/support/webdriver.mjs';
import { CHROMIUM_BASE_FLAGS, launchPage, until } from './lib/chromium.mjs';
import { requireFiles, ROOT, runBench, withServedWeb, writeFigures } from './lib/run.mjs';
import { fmt, median, min, table } from './lib/stats.mjs';

const WEB = join(ROOT, 'build', 'web');
const HOST = join(ROOT, 'build', 'mirel');
const MODULE = join(ROOT, 'ui', 'workspace', 'encryptedNote.ts');
const RUNS = Number(process.env.MIREL_BENCH_RUNS ?? 5);
const ROUNDS = 600_000;
const TARGETS = { operationMs: 400, longestFrameMs: 50 };
const GLOBAL = '__mirelEncryptedNote';

/** @param {string} msg */
const log = (msg) => process.stderr.write(`[encryption bench] ${msg}\n`);

// The page-side measurement, run as the body of an async function with (rounds, runs).
// Each operation runs while a requestAnimationFrame loop and a 10 ms timer loop watch the
// page's thread.
const MEASURE = `
  const [rounds, runs] = arguments;
  const api = window.${GLOBAL};
  const note = ('- [ ] Tâche 📅 2026-01-02 — a line of a typical note\\n').repeat(40);
  const password = 'correct horse battery staple';
  const twoFrames = () => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));

  async function watched(op) {
    await twoFrames();
    const longTasks = [];
    let observer = null;
    if (typeof PerformanceObserver === 'function' && PerformanceObserver.supportedEntryTypes?.includes('longtask')) {
      observer = new PerformanceObserver((list) => { for (const e of list.getEntries()) longTasks.push(e.duration); });
      observer.observe({ type: 'longtask' });
    }
    let watching = true;
    let lastFrame = performance.now();
    let longestFrame = 0;
    let frames = 0;
    const onFrame = () => {
      const now = performance.now();
      longestFrame = Math.max(longestFrame, now - lastFrame);
      lastFrame = now;
      frames += 1;
      if (watching) requestAnimationFrame(onFrame);
    };
    requestAnimationFrame(onFrame);
    let timerLate = 0;
    const onTimer = (due) => {
      timerLate = Math.max(timerLate, performance.now() - due);
      if (watching) setTimeout(onTimer, 10, performance.now() + 10);
    };
    setTimeout(onTimer, 10, performance.now() + 10);

    const start = performance.now();
    const value = await op();
    const ms = performance.now() - start;
    watching = false;
    longestFrame = Math.max(longestFrame, performance.now() - lastFrame);
    await twoFrames();
    observer?.disconnect();
    return { ms, value, longestFrameMs: longestFrame, frames, timerLateMs: timerLate, longTasks: observer ? longTasks : null };
  }

  async function derive() {
    const salt = crypto.getRandomValues(new Uint8Array(16));
    const material = await crypto.subtle.importKey('raw', new TextEncoder().encode(password), 'PBKDF2', false, ['deriveBits']);
    return crypto.subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt, iterations: rounds }, material, 256);
  }

  let emptyPasswordImport = true;
  await crypto.subtle.importKey('raw', new Uint8Array(0), 'PBKDF2', false, ['deriveBits']).catch(() => { emptyPasswordImport = false; });

  // The app loads parts of itself lazily after it first paints: measure once the page has
  // been quiet (no frame gap over 25 ms) for half a second, after one round not counted.
  async function settle() {
    const deadline = performance.now() + 15000;
    let quietSince = performance.now();
    let last = performance.now();
    while (performance.now() - quietSince < 500 && performance.now() < deadline) {
      await new Promise((ok) => requestAnimationFrame(ok));
      const now = performance.now();
      if (now - last > 25) quietSince = now;
      last = now;
    }
  }
  await settle();
  await api.decryptText(await api.encryptText(note, password), password);
  await settle();

  const results = { encrypt: [], decrypt: [], derive: [], idle: [], emptyPasswordImport, userAgent: navigator.userAgent };
  for (let i = 0; i < runs; i++) {
    const sealed = await watched(() => api.encryptText(note, password));
    const opened = await watched(() => api.decryptText(sealed.value, password));
    if (opened.value !== note) throw new Error('the note did not survive the round trip');
    const derived = await watched(derive);
    // The control: the same watch over a wait as long as the derivation, with nothing running.
    const idle = await watched(() => new Promise((ok) => setTimeout(ok, derived.ms)));
    for (const [name, run] of [['encrypt', sealed], ['decrypt', opened], ['derive', derived], ['idle', idle]]) {
      delete run.value;
      results[name].push(run);
    }
  }
  return results;
`;

/** @param {string} code */
async function inChromium(code) {
  return withServedWeb(WEB, 'mirel-bench-encryption-', async ({ url, tmp }) => {
    const { page, close } = await launchPage(tmp, [...CHROMIUM_BASE_FLAGS, '--headless', '--window-size=1280,800'], {
      focus: true,
    });
    try {
      await page.send('Page.enable');
      await page.send('Page.navigate', { url });
      await until('the app to start', () => page.evaluate('return document.querySelector("#root")?.childElementCount || null'));
      await page.evaluate(`${code} return typeof window.${GLOBAL}.encryptText;`);
      return await page.evaluate(MEASURE, [ROUNDS, RUNS]);
    } finally {
      await close();
    }
  });
}

/** @param {string} code @param {string} tmp */
async function inWebKit(code, tmp) {
  const xdg = makeXdgDirs(tmp);
  const logStream = createWriteStream(join(xdg.root, 'app.log'));
  const driver = await WebDriverServer.start({ output: logStream });
  try {
    const app = await startDesktop(driver, xdg, { capabilities: { timeouts: { script: 600_000 } } });
    try {
      await until('the app to start', () =>
        app.session.execute('return document.querySelector("#root")?.childElementCount || null'),
      );
      await app.session.execute(`${code} return typeof window.${GLOBAL}.encryptText;`);
      return await app.session.evaluate(MEASURE, ROUNDS, RUNS);
    } finally {
      await app.quit().catch((e) => log(`closing the app: ${e.message}`));
    }
  } finally {
    await driver.stop();
    logStream.end();
  }
}

/** OpenSSL's PBKDF2-HMAC-SHA-256 over the same rounds: the command as a whole process, and the library in Node. */
function opensslDerivations() {
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const start = process.hrtime.bigint();
    execFileSync('openssl', [
      'kdf', '-keylen', '32',
      '-kdfopt', 'digest:SHA256',
      '-kdfopt', 'pass:correct horse battery staple',
      '-kdfopt', `hexsalt:${'5a'.repeat(16)}`,
      '-kdfopt', `iter:${ROUNDS}`,
      'PBKDF2',
    ]);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  const start = process.hrtime.bigint();
  execFileSync('openssl', ['version']);
  const processMs = Number(process.hrtime.bigint() - start) / 1e6;
  const library = [];
  for (let i = 0; i < RUNS; i++) {
    const t0 = process.hrtime.bigint();
    pbkdf2Sync('correct horse battery staple', Buffer.alloc(16, 0x5a), ROUNDS, 32, 'sha256');
    library.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  return { times, processMs, library };
}

/** @param {string} engine @param {any} r */
function rows(engine, r) {
  const label = { encrypt: 'encryptText', decrypt: 'decryptText', derive: 'bare derivation', idle: 'nothing (control)' };
  return ['encrypt', 'decrypt', 'derive', 'idle'].map((op) => {
    const runs = r[op];
    const ms = runs.map((x) => x.ms);
    const frames = runs.map((x) => x.longestFrameMs);
    const late = runs.map((x) => x.timerLateMs);
    const longTasks = runs.every((x) => x.longTasks === null)
      ? 'n/a'
      : String(Math.max(0, ...runs.flatMap((x) => x.longTasks)).toFixed(0));
    return [engine, label[op], fmt(median(ms)), fmt(min(ms)), fmt(Math.max(...frames)), fmt(median(frames)), fmt(Math.max(...late)), longTasks];
  });
}

async function main() {
  requireFiles([['the built web app', join(WEB, 'index.html')]], 'run make web');
  const code = await bundleAsGlobal(MODULE, GLOBAL);
  log(`${cpus().length} cores, load ${loadavg().map((x) => x.toFixed(1)).join(' ')}; ${RUNS} runs at ${ROUNDS} rounds`);

  const figures = { rounds: ROUNDS, runs: RUNS, targets: TARGETS, load: loadavg() };
  log('Chromium…');
  figures.chromium = await inChromium(code);

  const display = process.env.DISPLAY || process.env.WAYLAND_DISPLAY;
  const hostBuilt = (() => {
    try {
      requireFiles([['the desktop app', HOST]], 'run make host');
      return true;
    } catch {
      return false;
    }
  })();
  if (display && hostBuilt) {
    log('WebKitGTK (desktop app)…');
    const tmp = await mkdtemp(join(tmpdir(), 'mirel-bench-encryption-wk-'));
    try {
      figures.webkit = await inWebKit(code, tmp);
    } finally {
      await rm(tmp, { recursive: true, force: true });
    }
  } else {
    log(`WebKitGTK skipped: ${display ? 'build/mirel is missing (make host)' : 'no display (scripts/run-benches.sh supplies one)'}`);
  }

  log('OpenSSL…');
  figures.openssl = opensslDerivations();

  const header = ['engine', 'operation', 'median ms', 'best ms', 'longest frame ms', 'median longest frame', 'worst timer delay ms', 'longest long task ms'];
  const body = [...rows('Chromium', figures.chromium), ...(figures.webkit ? rows('WebKitGTK', figures.webkit) : [])];
  body.push(['OpenSSL CLI', 'derive (whole process)', fmt(median(figures.openssl.times)), fmt(min(figures.openssl.times)), '', '', '', '']);
  body.push(['OpenSSL in Node', 'derive (pbkdf2Sync)', fmt(median(figures.openssl.library)), fmt(min(figures.openssl.library)), '', '', '', '']);
  console.log(`\nEncrypted notes at ${ROUNDS} PBKDF2-SHA-256 rounds (${RUNS} runs; a 2 KB note)`);
  console.log(table(header, body));
  console.log(`(openssl start-up alone: ${fmt(figures.openssl.processMs)} ms; frames are requestAnimationFrame gaps, ~17 ms when idle)`);
  for (const [engine, r] of [['Chromium', figures.chromium], ['WebKitGTK', figures.webkit]]) {
    if (!r) continue;
    const worstOp = Math.max(median(r.encrypt.map((x) => x.ms)), median(r.decrypt.map((x) => x.ms)));
    const worstFrame = Math.max(...[...r.encrypt, ...r.decrypt].map((x) => x.longestFrameMs));
    console.log(
      `${engine}: slower of encrypt/decrypt ${fmt(worstOp)} ms (target < ${TARGETS.operationMs}), ` +
        `longest frame ${fmt(worstFrame)} ms (target < ${TARGETS.longestFrameMs}); empty password importable: ${r.emptyPasswordImport}`,
    );
  }
  console.log(`figures: ${writeFigures('encryption', figures)}`);
}

runBench('encryption bench', main);
