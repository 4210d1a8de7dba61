#!/usr/bin/env node
// Search benchmark: `searchFiles` over 10,000 notes of 2 KB (20 folders of 500) read through
// the real host (build/mirel --ipc-stdio), for a word that occurs in one note only, so every
// note is listed and read; printed beside ripgrep on the same folder as the floor of what
// reading and matching the files costs. Then the same search with every text already held in
// memory (the workspace's cache), which is matching alone. Nothing is cached between runs of
// the first kind: each run lists and reads the whole folder anew. Last, with a display, the
// same search inside the desktop app's page (WebKitGTK, the real host): its duration and the
// page's longest frame while it runs (gaps between animation frames; target < 50 ms).
// Prints and writes bench/out/search.json; it measures and never fails on a figure.
//
// Environment knobs: MIREL_BENCH_RUNS (default 5), MIREL_BENCH_NOTES (default 10000).
import { spawnSync } from 'node:child_process';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { createWriteStream } from 'node:fs';
import { build } from 'vite';

import { makeXdgDirs, startDesktop, writeRecord } from '../e2e/support/desktopApp.mjs';
import { bundleAsGlobal } from '../e2e/support/moduleBundle.mjs';
import { WebDriverServer } from '../e2e/support/webdriver.mjs';

import { requireFiles, ROOT, runBench, writeFigures } from './lib/run.mjs';
import { fmt, median, min } from './lib/stats.mjs';

const RUNS = Number(process.env.MIREL_BENCH_RUNS ?? 5);
const NOTES = Number(process.env.MIREL_BENCH_NOTES ?? 10_000);
const FOLDERS = 20;
const NOTE_BYTES = 2048;
const WORD = 'quetzalcoatl';
const TARGET_MS = 1000;
const TARGET_RATIO = 5;
const TARGET_FRAME_MS = 50;
const GLOBAL = '__mirelSearchBench';

/** A note of about 2 KB of ordinary prose; the word only in the one chosen note. */
function noteText(n, withWord) {
  let text = `# Note ${n}\n\nSome prose about the project, long enough to be a real note.\n\n`;
  for (let i = 0; text.length < NOTE_BYTES; i++) {
    text += i === 7 && withWord ? `Line ${i} mentions ${WORD} once.\n` : `A line of ordinary text in note ${n}, number ${i}, with a todo or two.\n`;
  }
  return text.slice(0, text.lastIndexOf('\n', NOTE_BYTES) + 1);
}

/** The search module bundled for Node by Vite, imported from a scratch file. */
async function loadSearch(scratch) {
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    build: { ssr: join(ROOT, 'bench/lib/searchEntry.ts'), write: false, minify: false, rollupOptions: { output: { format: 'es' } } },
  });
  const { output } = Array.isArray(result) ? result[0] : result;
  const file = join(scratch, 'search-bundle.mjs');
  await writeFile(file, output[0].code);
  return import(pathToFileURL(file).href);
}

function ripgrep(folder) {
  const probe = spawnSync('rg', ['--version']);
  if (probe.error) return null;
  const times = [];
  let files = 0;
  for (let run = 0; run < RUNS; run++) {
    const start = performance.now();
    const result = spawnSync('rg', ['--fixed-strings', '--ignore-case', '--line-number', WORD, folder], { encoding: 'utf8' });
    times.push(performance.now() - start);
    if (result.status !== 0) throw new Error(`rg failed (${result.status}): ${result.stderr}`);
    files = new Set(result.stdout.trim().split('\n').map((line) => line.split(':')[0])).size;
  }
  return { medianMs: median(times), fastestMs: min(times), files };
}

/**
 * In the desktop app's page: the folder granted through the host's record, then `searchFiles`
 * run `runs` times while an animation-frame loop watches the page. Null without a display.
 */
async function inDesktopApp(folder, large, scratch) {
  if (!process.env.DISPLAY && !process.env.WAYLAND_DISPLAY) return null;
  const code = await bundleAsGlobal(join(ROOT, 'bench/lib/searchPageEntry.ts'), GLOBAL);
  const xdg = makeXdgDirs(scratch);
  writeRecord(xdg, [folder, large]);
  const logStream = createWriteStream(join(xdg.root, 'app.log'));
  const driver = await WebDriverServer.start({ output: logStream });
  try {
    const app = await startDesktop(driver, xdg, { capabilities: { timeouts: { script: 600_000 } } });
    try {
      await app.session.waitForElement('[data-layout="desktop"]', 30_000);
      await app.session.execute(code);
      const runs = await app.session.evaluate(
        `const [folder, word, runs, global] = args;
         const { searchFiles, openGrantedFolder, watchFrames } = window[global];
         const { service, root } = await openGrantedFolder('bench', folder);
         const frame = () => new Promise((ok) => requestAnimationFrame(() => ok(performance.now())));
         // Quiet first: the app loads parts of itself after its first paint.
         for (let quiet = 0, last = await frame(); quiet < 30; ) {
           const now = await frame();
           quiet = now - last < 25 ? quiet + 1 : 0;
           last = now;
         }
         const out = [];
         for (let run = 0; run <= runs; run++) {
           const search = await watchFrames(() => searchFiles(word, [root], {}, service, { cancelled: false }, new Set(), {}));
           if (search.value.length !== 1) throw new Error('expected one result, found ' + search.value.length);
           // The control: the same watch over as long a time with nothing of ours running.
           const idle = await watchFrames(() => new Promise((ok) => setTimeout(ok, search.ms)));
           if (run > 0) out.push({ ms: search.ms, longestFrameMs: search.longestFrameMs, frames: search.frames, idleLongestMs: idle.longestFrameMs });
         }
         return out;`,
        folder,
        WORD,
        RUNS,
        GLOBAL,
      );
      const largeFiles = await app.session.evaluate(
        `const [large, global] = args;
         const { searchFiles, openGrantedFolder, watchFrames } = window[global];
         const { service, root } = await openGrantedFolder('large', large);
         const search = await watchFrames(() => searchFiles('needle', [root], {}, service, { cancelled: false }, new Set(), {}));
         return { ms: search.ms, longestFrameMs: search.longestFrameMs, results: search.value.length };`,
        large,
        GLOBAL,
      );
      return { runs, large: largeFiles };
    } finally {
      await app.quit().catch((error) => console.warn(`[bench] closing the app: ${error.message}`));
    }
  } finally {
    await driver.stop();
    logStream.end();
  }
}

async function main() {
  requireFiles([['the host', join(ROOT, 'build/mirel')]], 'make host');
  const scratch = await mkdtemp(join(tmpdir(), 'mirel-bench-search-'));
  try {
    const folder = join(scratch, 'Notes');
    await mkdir(join(scratch, 'config'));
    const perFolder = Math.ceil(NOTES / FOLDERS);
    const chosen = Math.floor(NOTES * 0.73);
    for (let f = 0; f < FOLDERS; f++) {
      const sub = join(folder, `Folder ${String(f).padStart(2, '0')}`);
      await mkdir(sub, { recursive: true });
      const notes = [];
      for (let k = 0; k < perFolder && f * perFolder + k < NOTES; k++) {
        const n = f * perFolder + k;
        notes.push(writeFile(join(sub, `note ${String(k).padStart(3, '0')}.md`), noteText(n, n === chosen)));
      }
      await Promise.all(notes);
    }

    const { searchFiles, NativeFileService, startStdioHost } = await loadSearch(scratch);
    let figures;
    const host = await startStdioHost({ configHome: join(scratch, 'config'), pickFolder: folder, binary: join(ROOT, 'build/mirel') });
    try {
      const service = new NativeFileService();
      const root = await service.addDirectory();
      const token = { cancelled: false };
      const none = new Set();

      const cold = [];
      let found = [];
      for (let run = 0; run <= RUNS; run++) {
        const start = performance.now();
        found = await searchFiles(WORD, [root], {}, service, token, none, {});
        // The first run warms the host and the disk cache, as rg's runs find them warm too.
        if (run > 0) cold.push(performance.now() - start);
      }
      if (found.length !== 1) throw new Error(`expected one result, found ${found.length}`);

      // Every note held in memory: listings and texts as the workspace would hold them.
      const texts = {};
      const listings = {};
      for (const sub of root.children) {
        listings[sub.id] = await service.listDirectory(sub.id);
        await Promise.all(listings[sub.id].map(async (note) => (texts[note.id] = await service.readFile(note.id))));
      }
      const cached = [];
      for (let run = 0; run <= RUNS; run++) {
        const start = performance.now();
        const hits = await searchFiles(WORD, [root], texts, service, token, none, listings);
        if (run > 0) cached.push(performance.now() - start);
        if (hits.length !== 1) throw new Error(`expected one cached result, found ${hits.length}`);
      }

      const floor = ripgrep(folder);
      const searchMs = median(cold);
      const ratio = floor ? searchMs / floor.medianMs : null;
      figures = {
        notes: NOTES,
        noteBytes: NOTE_BYTES,
        folders: FOLDERS,
        runs: RUNS,
        searchMedianMs: Number(fmt(searchMs, 1)),
        searchFastestMs: Number(fmt(min(cold), 1)),
        searchTargetMs: TARGET_MS,
        searchWithinTarget: searchMs < TARGET_MS,
        cachedSearchMedianMs: Number(fmt(median(cached), 1)),
        ripgrepMedianMs: floor ? Number(fmt(floor.medianMs, 1)) : null,
        ratioToRipgrep: ratio === null ? null : Number(fmt(ratio, 2)),
        ratioTarget: TARGET_RATIO,
        ratioWithinTarget: ratio === null ? null : ratio <= TARGET_RATIO,
      };
      console.log(
        [
          `[bench] searchFiles for a word in 1 of ${NOTES} notes of ${NOTE_BYTES} B in ${FOLDERS} folders, listed and read through the host: ` +
            `median ${figures.searchMedianMs} ms, fastest ${figures.searchFastestMs} ms (target < ${TARGET_MS} ms: ${figures.searchWithinTarget ? 'met' : 'MISSED'})`,
          floor
            ? `[bench] floor: rg --fixed-strings --ignore-case over the same folder: median ${figures.ripgrepMedianMs} ms (${floor.files} file); ` +
              `searchFiles takes ${figures.ratioToRipgrep}× (target ≤ ${TARGET_RATIO}×: ${figures.ratioWithinTarget ? 'met' : 'MISSED'})`
            : '[bench] floor: rg (ripgrep) is not installed, so there is no floor to compare with',
          `[bench] the same search with every note already in memory (matching alone): median ${figures.cachedSearchMedianMs} ms`,
        ].join('\n'),
      );
    } finally {
      await host.stop();
    }

    // Files no one should open as notes: a 50 MB page and a canvas that is not JSON.
    const large = join(scratch, 'Large');
    await mkdir(large);
    await writeFile(join(large, 'export.html'), `${'<div>filler text of a large exported page</div>\n'.repeat(1_100_000)}<p>needle</p>\n`);
    await writeFile(join(large, 'broken.canvas'), `{"nodes": [${'{"type":"text","text":"x"},'.repeat(200_000)} needle`);
    await writeFile(join(large, 'small.md'), 'a needle in a note\n');

    const desktop = await inDesktopApp(folder, large, scratch);
    const page = desktop?.runs;
    if (desktop) {
      figures.desktopLargeFilesSearchMs = Number(fmt(desktop.large.ms, 1));
      figures.desktopLargeFilesLongestFrameMs = Number(fmt(desktop.large.longestFrameMs, 1));
      console.log(
        `[bench] in the desktop app's page, a folder with a 50 MB .html, a 5 MB .canvas that is not JSON and one note: ` +
          `search ${figures.desktopLargeFilesSearchMs} ms, ${desktop.large.results} results, longest frame ${figures.desktopLargeFilesLongestFrameMs} ms`,
      );
    }
    if (page) {
      const longest = Math.max(...page.map((r) => r.longestFrameMs));
      figures.desktopSearchMedianMs = Number(fmt(median(page.map((r) => r.ms)), 1));
      figures.desktopLongestFrameMs = Number(fmt(longest, 1));
      figures.desktopLongestFrameMedianMs = Number(fmt(median(page.map((r) => r.longestFrameMs)), 1));
      figures.desktopIdleLongestFrameMs = Number(fmt(Math.max(...page.map((r) => r.idleLongestMs)), 1));
      figures.desktopFrameTargetMs = TARGET_FRAME_MS;
      figures.desktopFrameWithinTarget = longest < TARGET_FRAME_MS;
      console.log(
        `[bench] in the desktop app's page (WebKitGTK, through the host): search median ${figures.desktopSearchMedianMs} ms; ` +
          `longest frame while it runs ${figures.desktopLongestFrameMs} ms over ${RUNS} runs, median of the runs' longest ${figures.desktopLongestFrameMedianMs} ms ` +
          `(target < ${TARGET_FRAME_MS} ms: ${figures.desktopFrameWithinTarget ? 'met' : 'MISSED'}); ` +
          `the same page idle as long: longest frame ${figures.desktopIdleLongestFrameMs} ms`,
      );
    } else {
      console.log('[bench] no display: the desktop app\'s frames were not measured (scripts/run-benches.sh supplies Xvfb)');
    }
    console.log(`[bench] figures in ${writeFigures('search', figures)}`);
  } finally {
    await rm(scratch, { recursive: true, force: true });
  }
}

runBench('search', main);
