#!/usr/bin/env node
// Rendering benchmark: a note with 200 fenced code blocks in 20 languages and 20 Mermaid
// diagrams, in Mirel's note editor beside the bare CodeMirror view of the editor benchmark
// (the same page, editors and keystroke timing: bench/editor/page.ts, bench/lib/typing.mjs),
// in headless Debian Chromium over loopback. Prints and writes bench/out/rendering.json:
//   - opening the note: to the first frame drawn with the text in, and (Mirel) to the first
//     diagram and the first coloured code token on screen (modes and Mermaid arrive by
//     dynamic import on first use);
//   - keystroke to paint p95 typing in a paragraph below the last diagram, Mirel over bare, and
//     over Mirel on the same paragraphs without the code blocks and diagrams;
//   - the same typing in a paragraph above the diagrams, which moves every diagram after it
//     (the diagrams after the caret move with every keystroke);
//   - the start-up bundle of the built app (build/web): the entry chunk and what it imports
//     statically, and the note editor's chunk; no language mode and no Mermaid code among them.
// Each round is a new browser with the editors in turn (the order turns each round), every
// editor on its own freshly loaded page; the printed figures are the medians of the rounds.
// It measures and never fails on a figure.
//
// Environment knobs: MIREL_BENCH_ROUNDS (default 3), MIREL_BENCH_KEYS (keystrokes per run,
// default 120), MIREL_BENCH_KEY_GAP_MS (pause after each keystroke's frame, default 50).
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

import { editorBenchFlags, launchPage } from './lib/chromium.mjs';
import { buildBenchPage, loadBenchPage } from './lib/page.mjs';
import { sleep } from './lib/procs.mjs';
import { ROOT, requireFiles, runBench, withServedWeb, writeFigures } from './lib/run.mjs';
import { fmt, median, table } from './lib/stats.mjs';
import { callEditorPage, keystrokeFigures, placeFocusedCaret, typeProseAt } from './lib/typing.mjs';

const PAGE_DIR = join(ROOT, 'bench', 'rendering');
const BUILT = join(ROOT, 'build', 'bench-rendering');
const WEB_ASSETS = join(ROOT, 'build', 'web', 'assets');
const WEB_INDEX = join(ROOT, 'build', 'web', 'index.html');

const ROUNDS = Number(process.env.MIREL_BENCH_ROUNDS ?? 3);
const KEYS = Number(process.env.MIREL_BENCH_KEYS ?? 120);
const KEY_GAP_MS = Number(process.env.MIREL_BENCH_KEY_GAP_MS ?? 50);
// The columns: both editors on the note, and Mirel on the same paragraphs without the code
// blocks and diagrams, which tells what typing costs because of them.
const COLUMNS = [
  { id: 'bare', kind: 'bare', note: 'rendering', label: 'bare CodeMirror' },
  { id: 'mirel', kind: 'mirel', note: 'rendering', label: 'Mirel' },
  { id: 'mirelWithoutBlocks', kind: 'mirel', note: 'withoutBlocks', label: 'Mirel, no code/diagrams' },
];
const EDITORS = COLUMNS.map((column) => column.id);
const BASELINE = 'bare';
const WINDOW = { width: 1280, height: 800 };
const TARGETS = { p95OverBare: 1.5 };

const CHROMIUM_FLAGS = editorBenchFlags(WINDOW);

/** @param {string} msg */
const log = (msg) => process.stderr.write(`[rendering bench] ${msg}\n`);

// ---------------------------------------------------------------------------------------------
// The start-up bundle

/** The chunks `file` imports statically (not through import()), relative to the assets folder. @param {string} source */
function staticImports(source) {
  const found = new Set();
  for (const match of source.matchAll(/\bimport\s*(?:[\w$]+\s*,?\s*)?(?:\{[^}]*\}|\*\s*as\s*[\w$]+)?\s*(?:from\s*)?["'`]\.\/([^"'`]+\.js)["'`]/g)) {
    found.add(match[1]);
  }
  return found;
}

/** The chunks `file` loads through import(). @param {string} source */
function dynamicImports(source) {
  return new Set([...source.matchAll(/\bimport\(\s*["'`]\.\/([^"'`]+\.js)["'`]\s*\)/g)].map((m) => m[1]));
}

/** `entry` and every chunk it imports statically, transitively. @param {string} entry */
function staticClosure(entry) {
  const seen = new Set();
  const queue = [entry];
  while (queue.length) {
    const file = queue.pop();
    if (seen.has(file)) continue;
    seen.add(file);
    for (const next of staticImports(readFileSync(join(WEB_ASSETS, file), 'utf8'))) queue.push(next);
  }
  return seen;
}

const sizeOf = (files) =>
  [...files].reduce(
    (sum, file) => {
      const bytes = readFileSync(join(WEB_ASSETS, file));
      return { raw: sum.raw + bytes.length, gzip: sum.gzip + gzipSync(bytes).length };
    },
    { raw: 0, gzip: 0 },
  );

// Text that only the library in question carries.
const MARKERS = {
  'Python mode': 'ConnectionAbortedError',
  'SQL mode': 'doubleDollarQuotedStrings',
  'Mermaid': 'No diagram type detected',
};

function startupBundle() {
  requireFiles([['the built web app', WEB_INDEX]], 'make web');
  const entry = /<script[^>]*\ssrc="\/assets\/([^"]+\.js)"/.exec(readFileSync(WEB_INDEX, 'utf8'))?.[1];
  if (!entry) throw new Error('build/web/index.html names no entry script');
  const noteEditor = readdirSync(WEB_ASSETS).find((name) => /^NoteEditor-.*\.js$/.test(name));
  if (!noteEditor) throw new Error('no NoteEditor chunk in build/web/assets');
  const startup = staticClosure(entry);
  const editor = staticClosure(noteEditor);
  // Everything the editor's chunk fetches only when asked: language modes and Mermaid.
  const onDemand = new Set([...editor].flatMap((file) => [...dynamicImports(readFileSync(join(WEB_ASSETS, file), 'utf8'))]));
  for (const file of editor) onDemand.delete(file);
  const everyChunk = readdirSync(WEB_ASSETS).filter((name) => name.endsWith('.js'));
  const carrying = (marker) => everyChunk.filter((file) => readFileSync(join(WEB_ASSETS, file), 'utf8').includes(marker));
  const markers = Object.fromEntries(
    Object.entries(MARKERS).map(([what, marker]) => {
      const files = carrying(marker);
      return [what, { chunks: files, inStartup: files.filter((f) => startup.has(f)), inEditor: files.filter((f) => editor.has(f)) }];
    }),
  );
  return {
    entry,
    entrySize: sizeOf([entry]),
    startupChunks: [...startup],
    startupSize: sizeOf(startup),
    noteEditor,
    noteEditorSize: sizeOf([noteEditor]),
    editorStaticChunks: [...editor],
    editorStaticSize: sizeOf(editor),
    onDemandChunks: onDemand.size,
    onDemandInStartup: [...onDemand].filter((file) => startup.has(file) || editor.has(file)),
    mermaidChunks: [...onDemand].filter((file) => /^mermaid/i.test(file)),
    markers,
    builtAt: new Date(statSync(WEB_INDEX).mtimeMs).toISOString(),
  };
}

// ---------------------------------------------------------------------------------------------
// The page

/** A freshly loaded bench page, its rendering part ready too. */
const loadPage = (page, url) => loadBenchPage(page, url, {}, 'window.mirelRenderingBench');

/** @param {any} page @param {string} method @param {unknown[]} args */
const callRendering = (page, method, ...args) => page.evaluate(`return window.mirelRenderingBench.${method}(...arguments)`, args);

/** Types a run in the prose paragraph from `fromLine`; the page's timing of each keystroke. */
async function typingRun(page, kind, fromLine) {
  const caret = await placeFocusedCaret(page, kind, 'prose', fromLine);
  const diagramsBefore = await callRendering(page, 'diagrams');
  const keys = await typeProseAt(page, kind, caret, KEYS, KEY_GAP_MS);
  const result = { line: caret.line, diagramsOnScreen: diagramsBefore.widgets, ...keystrokeFigures(keys) };
  // Mirel saves a second after the last keystroke: that save lands here, not in the next run.
  await sleep(1500);
  return result;
}

async function measureEditor(page, url, { kind, note: name }, notes) {
  const note = notes[name];
  await loadPage(page, url);
  const open = await callRendering(page, 'open', kind, name);
  const below = await typingRun(page, kind, note.belowDiagramsLine);
  const above = await typingRun(page, kind, note.aboveDiagramsLine);
  await callEditorPage(page, 'close');
  return { open, below, above };
}

// ---------------------------------------------------------------------------------------------
// Main

async function main() {
  const bundle = startupBundle();
  log('building the bench page');
  const buildMs = await buildBenchPage(PAGE_DIR, BUILT);
  await withServedWeb(BUILT, 'mirel-rendering-bench-', async ({ url, tmp }) => {
    const load = [loadavg()[0]];
    let notes;
    const rounds = Object.fromEntries(EDITORS.map((id) => [id, []]));
    for (let round = 0; round < ROUNDS; round++) {
      const { page, close } = await launchPage(tmp, CHROMIUM_FLAGS, { focus: true });
      try {
        if (round === 0) {
          await loadPage(page, url);
          notes = await callRendering(page, 'notes');
          for (const [name, n] of Object.entries(notes)) {
            log(`note ${name}: ${n.chars} chars, ${n.lines} lines, ${n.codeBlocks} code blocks, ${n.diagrams} diagrams`);
          }
        }
        const order = COLUMNS.map((_, i) => COLUMNS[(i + round) % COLUMNS.length]);
        for (const column of order) {
          const m = await measureEditor(page, url, column, notes);
          rounds[column.id].push(m);
          log(
            `round ${round + 1}/${ROUNDS} ${column.label}: first paint ${fmt(m.open.paintedMs)} ms` +
              (m.open.diagramMs === null ? '' : `, first diagram ${fmt(m.open.diagramMs)} ms, coloured code ${fmt(m.open.colouredMs)} ms`) +
              `; below p95 ${fmt(m.below.p95, 1)} ms, above p95 ${fmt(m.above.p95, 1)} ms`,
          );
        }
      } finally {
        await close();
      }
    }
    load.push(loadavg()[0]);

    const across = (id, pick) => {
      const values = rounds[id].map(pick).filter((x) => x !== null && x !== undefined);
      return values.length ? median(values) : null;
    };
    const spread = (id, pick) => [Math.min(...rounds[id].map(pick)), Math.max(...rounds[id].map(pick))];
    // Each round's two editors ran back to back in one browser: their ratio moves less with the
    // machine's load than the ratio of medians taken over different rounds.
    const roundRatios = (run, id, base = BASELINE) => rounds[id].map((m, i) => m[run].p95 / rounds[base][i][run].p95);
    const ratio = (run, id = 'mirel') => median(roundRatios(run, id));
    const ratioText = (run, id, base = BASELINE) => {
      const all = roundRatios(run, id, base);
      return `${fmt(median(all), 2)}x (${fmt(Math.min(...all), 2)}–${fmt(Math.max(...all), 2)})`;
    };
    const figures = {
      rounds: ROUNDS,
      loadAverage: { start: load[0], end: load[1], cores: cpus().length },
      browser: `Debian Chromium, headless, software rendering, ${WINDOW.width}x${WINDOW.height} window`,
      buildMs,
      notes,
      method: {
        open: 'performance.now() before the editor is made → after the first frame drawn with the text in; diagram and coloured code: the first frame showing them',
        keystroke: 'keydown event timeStamp → after the first frame drawn once the document changed; CDP Input.dispatchKeyEvent, one key at a time',
        keyGapMs: KEY_GAP_MS,
        keysPerRun: KEYS,
      },
      targets: TARGETS,
      editors: Object.fromEntries(
        EDITORS.map((id) => [
          id,
          {
            open: {
              firstPaintMs: across(id, (m) => m.open.paintedMs),
              firstPaintSpreadMs: spread(id, (m) => m.open.paintedMs),
              firstDiagramMs: across(id, (m) => m.open.diagramMs),
              firstColouredCodeMs: across(id, (m) => m.open.colouredMs),
            },
            typing: Object.fromEntries(
              ['below', 'above'].map((run) => [
                run,
                {
                  line: rounds[id][0][run].line,
                  diagramsOnScreen: across(id, (m) => m[run].diagramsOnScreen),
                  p50Ms: across(id, (m) => m[run].p50),
                  p95Ms: across(id, (m) => m[run].p95),
                  p95SpreadMs: spread(id, (m) => m[run].p95),
                  maxMs: across(id, (m) => m[run].max),
                  inFrameP95Ms: across(id, (m) => m[run].inFrameP95),
                },
              ]),
            ),
            rounds: rounds[id],
          },
        ]),
      ),
      startupBundle: bundle,
    };
    figures.p95OverBare = Object.fromEntries(
      ['below', 'above'].map((run) => [run, Object.fromEntries(EDITORS.map((id) => [id, { median: ratio(run, id), rounds: roundRatios(run, id) }]))]),
    );
    figures.p95WithBlocksOverWithout = Object.fromEntries(['below', 'above'].map((run) => [run, median(roundRatios(run, 'mirel', 'mirelWithoutBlocks'))]));

    const of = (id) => figures.editors[id];
    const ms = (x, digits = 0) => (x === null ? '—' : `${fmt(x, digits)} ms`);
    const withSpread = (x, [lo, hi], digits = 0) => `${ms(x, digits)} (${fmt(lo, digits)}–${fmt(hi, digits)})`;
    const verdict = (ok) => (ok ? 'meets' : 'MISSES');
    const rows = [
      ['open the note: first paint', ...EDITORS.map((id) => withSpread(of(id).open.firstPaintMs, of(id).open.firstPaintSpreadMs)), '', ''],
      ['  first diagram on screen', ...EDITORS.map((id) => ms(of(id).open.firstDiagramMs)), '', ''],
      ['  first coloured code token', ...EDITORS.map((id) => ms(of(id).open.firstColouredCodeMs)), '', ''],
    ];
    for (const [run, label] of [
      ['below', 'typing below the diagrams'],
      ['above', 'typing above the diagrams (they move)'],
    ]) {
      const t = (id) => of(id).typing[run];
      rows.push(
        [`keystroke→paint p50, ${label}`, ...EDITORS.map((id) => ms(t(id).p50Ms, 1)), '', ''],
        [`keystroke→paint p95, ${label}`, ...EDITORS.map((id) => withSpread(t(id).p95Ms, t(id).p95SpreadMs, 1)), '', ''],
        [
          '  p95 over bare (median of the rounds\' ratios)',
          ...EDITORS.map((id) => (id === BASELINE ? '1.00x' : ratioText(run, id))),
          run === 'below' ? `≤ ${TARGETS.p95OverBare}x` : '',
          run === 'below' ? `Mirel: ${verdict(ratio(run) <= TARGETS.p95OverBare)}` : '',
        ],
        ['  Mirel p95 over Mirel without code/diagrams', '', ratioText(run, 'mirel', 'mirelWithoutBlocks'), '', '', ''],
        ['  slowest keystroke', ...EDITORS.map((id) => ms(t(id).maxMs, 1)), '', ''],
        ['  diagram widgets on screen while typing', ...EDITORS.map((id) => String(t(id).diagramsOnScreen ?? 0)), '', ''],
      );
    }
    console.log(table(['figure (median of rounds; lowest–highest round)', ...COLUMNS.map((c) => c.label), 'target', ''], rows));

    const kb = ({ raw, gzip }) => `${fmt(raw / 1024)} kB (${fmt(gzip / 1024)} kB gzip)`;
    const kept = (list) => (list.length ? `MISSES: ${list.join(', ')}` : 'none');
    console.log(
      [
        '',
        `start-up bundle (build/web, built ${bundle.builtAt}):`,
        `  entry chunk ${bundle.entry}: ${kb(bundle.entrySize)}; with its static imports (${bundle.startupChunks.length} chunks): ${kb(bundle.startupSize)}`,
        `  note editor chunk ${bundle.noteEditor}: ${kb(bundle.noteEditorSize)}; with its static imports: ${kb(bundle.editorStaticSize)}`,
        `  chunks loaded on demand from the editor: ${bundle.onDemandChunks} (Mermaid: ${bundle.mermaidChunks.join(', ') || 'none found'}); ` +
          `of them in the start-up or editor chunks: ${kept(bundle.onDemandInStartup)}`,
        ...Object.entries(bundle.markers).map(
          ([what, m]) => `  ${what} in ${m.chunks.join(', ') || 'no chunk'}; in the start-up or editor chunks: ${kept([...m.inStartup, ...m.inEditor])}`,
        ),
        '',
        `${notes.rendering.chars} chars, ${notes.rendering.lines} lines; ${KEYS} keystrokes per run, ${KEY_GAP_MS} ms pause after each frame; ${ROUNDS} rounds; ` +
          `load average ${fmt(load[0], 2)} → ${fmt(load[1], 2)} on ${cpus().length} cores; page built in ${fmt(buildMs)} ms`,
      ].join('\n'),
    );
    log(`figures written to ${writeFigures('rendering', figures)}`);
  });
}

runBench('rendering bench', main);
