#!/usr/bin/env node
// Table widget benchmark: a note with a 100-row pipe table (four columns, inline Markdown and
// links in its cells) in an editor built with the note editor's own extensions, in headless
// Debian Chromium. Timed in the page (bench/tableWidget/page.ts):
//   - the widget alone: its element built for the table (the rendered form rendered afresh, not
//     taken from the recent tables' HTML) and laid out at the editor's width; beside it, as the
//     floor on this machine, a bare HTML table of as many short text cells built and laid out;
//   - in the editor: the caret moved into the table and out again, alternately, each move
//     swapping the rendered table for the grid or back (the rendered form of an unchanged table
//     comes from the recent tables' HTML), from before the selection is dispatched to the end
//     of the dispatch (the new widget in the editor's DOM) and to the end of the first frame
//     painted after it (which includes the rich presentation redoing the caret's region).
// Wall-clock figures on a machine shared with other work also count the time the page waited
// for a core, so the processor time the page's renderer process used (user and system, from
// /proc) is printed beside them, per widget or per switch, averaged over each batch.
// Prints medians and p95 over every round and writes bench/out/tableWidget.json. It measures
// and never fails on a figure.
//
// Environment knobs: MIREL_BENCH_ROUNDS (browsers, default 3), MIREL_BENCH_SWITCHES (switches
// each way per round, default 20), MIREL_BENCH_TABLE_ROWS (default 100).
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';

import { CHROMIUM_BASE_FLAGS, launchPage, until } from './lib/chromium.mjs';
import { buildBenchPage } from './lib/page.mjs';
import { processTable, processTree } from './lib/procs.mjs';
import { ROOT, runBench, withServedWeb, writeFigures } from './lib/run.mjs';
import { fmt, median, percentile, table } from './lib/stats.mjs';

const PAGE_DIR = join(ROOT, 'bench', 'tableWidget');
const BUILT = join(ROOT, 'build', 'bench-table-widget');

const ROUNDS = Number(process.env.MIREL_BENCH_ROUNDS ?? 3);
const SWITCHES = Number(process.env.MIREL_BENCH_SWITCHES ?? 20);
const ROWS = Number(process.env.MIREL_BENCH_TABLE_ROWS ?? 100);
const TARGET_MS = 30;
const WINDOW = { width: 1280, height: 800 };

const CHROMIUM_FLAGS = [...CHROMIUM_BASE_FLAGS, '--headless', '--disable-extensions', `--window-size=${WINDOW.width},${WINDOW.height}`];

/** @param {string} msg */
const log = (msg) => process.stderr.write(`[table widget bench] ${msg}\n`);

const TICK_MS = 1000 / Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

/** The renderer processes of the browser whose profile lies under `dir`. @param {string} dir */
function rendererPids(dir) {
  const table = processTable();
  const browser = [...table].find(([, p]) => p.cmdline.includes(`--user-data-dir=${dir}`) && !p.cmdline.includes('--type='));
  if (!browser) throw new Error('the browser process was not found');
  return processTree(browser[0], table).filter((pid) => table.get(pid)?.cmdline.includes('--type=renderer'));
}

/** Processor time used so far by `pids`, in ms. @param {number[]} pids */
function cpuMs(pids) {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // a renderer that ended used nothing more
    }
  }
  return ticks * TICK_MS;
}

/** @param {any} page @param {string} method @param {unknown[]} args */
const call = (page, method, ...args) => page.evaluate(`return window.mirelTableBench.${method}(...arguments)`, args);

async function main() {
  log('building the bench page');
  const buildMs = await buildBenchPage(PAGE_DIR, BUILT);
  await withServedWeb(BUILT, 'mirel-table-bench-', async ({ url, tmp }) => {
    const load = [loadavg()[0]];
    /** @type {Record<'grid' | 'rendered', { dispatchMs: number, frameMs: number }[]>} */
    const switches = { grid: [], rendered: [] };
    /** @type {Record<'grid' | 'rendered' | 'plain', number[]>} */
    const alone = { grid: [], rendered: [], plain: [] };
    /** Renderer processor time per widget (alone) or per switch, one figure per batch. */
    const cpu = { alone: { grid: [], rendered: [], plain: [] }, switches: { grid: [], rendered: [] } };
    let note = { chars: 0, lines: 0 };
    for (let round = 0; round < ROUNDS; round++) {
      const { page, close } = await launchPage(tmp, CHROMIUM_FLAGS);
      try {
        await page.send('Page.navigate', { url: `${url}page.html` });
        await until('the bench page', () => page.evaluate('return window.mirelTableBench?.ready ?? null').catch(() => null), 30_000, 20);
        note = await call(page, 'open', ROWS);
        // The header row plus every body row must be on the page, or nothing was measured.
        const check = (form, drawnRows) => {
          if (drawnRows !== ROWS + 1) throw new Error(`the ${form} table shows ${drawnRows} rows, not ${ROWS + 1}`);
        };
        const renderers = rendererPids(tmp);
        for (const form of /** @type {const} */ (['grid', 'rendered', 'plain'])) {
          const before = cpuMs(renderers);
          const results = await call(page, 'widgetAloneBatch', form, SWITCHES);
          cpu.alone[form].push((cpuMs(renderers) - before) / SWITCHES);
          for (const result of results) {
            check(form, result.drawnRows);
            alone[form].push(result.ms);
          }
        }
        const before = cpuMs(renderers);
        for (let i = 0; i < SWITCHES; i++) {
          for (const form of /** @type {const} */ (['grid', 'rendered'])) {
            const result = await call(page, 'show', form);
            check(form, result.drawnRows);
            switches[form].push(result);
          }
        }
        // Both ways share the batch: each switch gets half of it on average.
        const perSwitch = (cpuMs(renderers) - before) / (2 * SWITCHES);
        cpu.switches.grid.push(perSwitch);
        cpu.switches.rendered.push(perSwitch);
        log(
          `round ${round + 1}/${ROUNDS} (medians so far): widget alone grid ${fmt(median(alone.grid), 1)} ms, rendered ${fmt(median(alone.rendered), 1)} ms; ` +
            `in the editor to the frame grid ${fmt(median(switches.grid.map((s) => s.frameMs)), 1)} ms, rendered ${fmt(median(switches.rendered.map((s) => s.frameMs)), 1)} ms`,
        );
      } finally {
        await close();
      }
    }
    load.push(loadavg()[0]);

    const summary = (form) => {
      const dispatch = switches[form].map((s) => s.dispatchMs);
      const frame = switches[form].map((s) => s.frameMs);
      return {
        aloneMedianMs: median(alone[form]),
        aloneP95Ms: percentile(alone[form], 95),
        // On a shared machine the quickest run is the one least held up by other work.
        aloneFastestMs: Math.min(...alone[form]),
        aloneCpuMs: median(cpu.alone[form]),
        switchCpuMs: median(cpu.switches[form]),
        dispatchMedianMs: median(dispatch),
        dispatchP95Ms: percentile(dispatch, 95),
        frameMedianMs: median(frame),
        frameP95Ms: percentile(frame, 95),
        samples: frame.length,
      };
    };
    const figures = {
      rows: ROWS,
      note,
      rounds: ROUNDS,
      switchesPerRound: SWITCHES,
      loadAverage: { start: load[0], end: load[1], cores: cpus().length },
      browser: `Debian Chromium, headless, software rendering, ${WINDOW.width}x${WINDOW.height} window, editor 1000 px wide`,
      method: {
        alone: 'performance.now() before building the widget element → after laying it out at the editor width (the rendered form rendered afresh)',
        cpu: 'user + system time of the page\'s renderer processes (/proc/<pid>/stat) over a batch, divided by its widgets or switches; the median over rounds (switches: both ways together)',
        dispatch: 'performance.now() before dispatching the caret move → after the dispatch: the new widget built and put into the editor',
        frame: 'performance.now() before dispatching the caret move → after the first frame painted after it (animation frame, then a posted message)',
      },
      targetMs: TARGET_MS,
      grid: summary('grid'),
      rendered: summary('rendered'),
      buildMs,
    };
    figures.plainTable = {
      aloneMedianMs: median(alone.plain),
      aloneP95Ms: percentile(alone.plain, 95),
      aloneFastestMs: Math.min(...alone.plain),
      aloneCpuMs: median(cpu.alone.plain),
    };
    const verdict = (ms) => (ms < TARGET_MS ? 'meets' : 'MISSES');
    const pair = (median, p95) => `${fmt(median, 1)} / ${fmt(p95, 1)} ms`;
    const triple = (s) => `${fmt(s.aloneMedianMs, 1)} / ${fmt(s.aloneP95Ms, 1)} / ${fmt(s.aloneFastestMs, 1)} ms`;
    const row = (label, s) => [
      label,
      triple(s),
      `${fmt(s.aloneCpuMs, 1)} ms`,
      `< ${TARGET_MS} ms`,
      verdict(s.aloneMedianMs),
      pair(s.dispatchMedianMs, s.dispatchP95Ms),
      pair(s.frameMedianMs, s.frameP95Ms),
      `${fmt(s.switchCpuMs, 1)} ms`,
    ];
    console.log(
      table(
        [
          `${ROWS}-row table (${ROUNDS * SWITCHES} runs each)`,
          'widget built and laid out: median / p95 / fastest',
          'its processor time',
          'target',
          '',
          'in the editor: dispatch, median / p95',
          'to the painted frame, median / p95',
          'processor time per switch',
        ],
        [
          row('editable grid (caret in)', figures.grid),
          row('rendered table (caret out)', figures.rendered),
          [
            'reference: bare HTML table, same cells',
            triple(figures.plainTable),
            `${fmt(figures.plainTable.aloneCpuMs, 1)} ms`,
            '', '', '', '', '',
          ],
        ],
      ),
    );
    console.log(
      `\nnote: ${note.chars} chars, ${note.lines} lines; ${ROUNDS} rounds of ${SWITCHES} switches each way; ` +
        `load average ${fmt(load[0], 2)} → ${fmt(load[1], 2)} on ${cpus().length} cores; page built in ${fmt(buildMs)} ms`,
    );
    log(`figures written to ${writeFigures('tableWidget', figures)}`);
  });
}

runBench('table widget bench', main);
