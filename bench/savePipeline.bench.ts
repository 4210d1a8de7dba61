// The save pipeline through the real host: how long `saveFile` of a 100 KB note takes
// (revision check, temporary file, rename, new revision), next to a bare service write of
// the same note, and what a tree turn adds around an action that does nothing. Figures go
// to the console and to bench/out/savePipeline.json. Benchmark mode runs no
// beforeAll/afterAll, so the folder is prepared at import and removed after the last one.
import 'fake-indexeddb/auto';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { mkdir, mkdtemp, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bench, describe } from 'vitest';
// The store before anything of the save pipeline: the pipeline's module needs it evaluated first.
import { inTreeTurn, useFileSystemStore } from '../ui/workspace/fileSystemStore';
import { localFileService } from '../ui/services/fileServices';
import { startStdioHost } from '../ui/services/testing/stdioHost';

const NOTE_BYTES = 100 * 1024;
const SAVES = 200;
const RAW_WRITES = 100;
const TURNS = 2000;

const dir = await mkdtemp(join(tmpdir(), 'mirel-bench-save-'));
const folder = join(dir, 'notes');
await mkdir(folder);
await mkdir(join(dir, 'config'));
const line = (label: string, i: number) => `- [ ] ${label} task ${String(i).padStart(5, '0')}, written out at some length\n`;
const textOf = (label: string) => {
  let text = '';
  for (let i = 0; text.length < NOTE_BYTES; i++) text += line(label, i);
  return text.slice(0, NOTE_BYTES);
};
const texts = [textOf('first'), textOf('second')];
await writeFile(join(folder, 'note.md'), texts[1]);

const host = await startStdioHost({ configHome: join(dir, 'config'), pickFolder: folder });
const store = useFileSystemStore;
await store.getState().addDirectory();
const root = store.getState().directories[0];
const note = root?.children.find((n) => n.name === 'note.md');
if (!root || !note) throw new Error('the note was not listed');
await store.getState().openFile(note.id);

const timings = { save: [] as number[], raw: [] as number[], turn: [] as number[], emptyAction: [] as number[] };
let saves = 0;

const sorted = (values: number[]) => [...values].sort((a, b) => a - b);
const quantile = (values: number[], q: number) => sorted(values)[Math.min(values.length - 1, Math.floor(values.length * q))] ?? NaN;
const round = (value: number, digits = 2) => Number(value.toFixed(digits));

function report() {
  const figures = {
    noteBytes: NOTE_BYTES,
    saves: timings.save.length,
    saveMedianMs: round(quantile(timings.save, 0.5)),
    saveP95Ms: round(quantile(timings.save, 0.95)),
    saveMaxMs: round(Math.max(...timings.save)),
    rawWrites: timings.raw.length,
    rawWriteMedianMs: round(quantile(timings.raw, 0.5)),
    turns: timings.turn.length,
    treeTurnMedianUs: round(quantile(timings.turn, 0.5) * 1000, 1),
    treeTurnP95Us: round(quantile(timings.turn, 0.95) * 1000, 1),
    emptyActionMedianUs: round(quantile(timings.emptyAction, 0.5) * 1000, 1),
  };
  figures.treeTurnMedianUs = round(figures.treeTurnMedianUs - figures.emptyActionMedianUs, 1);
  console.log(
    [
      `[bench] saveFile of a ${NOTE_BYTES / 1024} KB note through the host, ${figures.saves} saves: ` +
        `median ${figures.saveMedianMs} ms, 95th percentile ${figures.saveP95Ms} ms, slowest ${figures.saveMaxMs} ms`,
      `[bench] the same note written by the service alone (no revision check), ${figures.rawWrites} writes: ` +
        `median ${figures.rawWriteMedianMs} ms`,
      `[bench] a tree turn around an empty action, ${figures.turns} turns: median ${figures.treeTurnMedianUs} µs ` +
        `more than the bare action, 95th percentile ${figures.treeTurnP95Us} µs in all`,
    ].join('\n'),
  );
  mkdirSync('bench/out', { recursive: true });
  writeFileSync('bench/out/savePipeline.json', JSON.stringify(figures, null, 2) + '\n');
}

function finish(_task: unknown, mode?: 'warmup' | 'run') {
  if (mode !== 'run') return;
  report();
  void host.stop();
  rmSync(dir, { recursive: true, force: true });
}

// Only the measured runs count; warm-up runs are left out of the figures.
let recording = false;
const record = (_task: unknown, mode?: 'warmup' | 'run') => void (recording = mode === 'run');

async function timed(kind: keyof typeof timings, work: () => Promise<unknown>) {
  const start = performance.now();
  await work();
  if (recording) timings[kind].push(performance.now() - start);
}

const nothing = async () => undefined;

describe(`save pipeline, a ${NOTE_BYTES / 1024} KB note`, () => {
  bench(`saveFile of a ${NOTE_BYTES / 1024} KB note`, () => timed('save', () => store.getState().saveFile(note.id, texts[saves++ % 2]!)), {
    time: 0,
    iterations: SAVES,
    warmupIterations: 5,
    throws: true,
    setup: record,
  });

  bench(
    `service write of a ${NOTE_BYTES / 1024} KB note`,
    () => timed('raw', () => localFileService().writeFile(note.id, texts[saves++ % 2]!)),
    { time: 0, iterations: RAW_WRITES, warmupIterations: 5, throws: true, setup: record },
  );

  bench('an empty action without a tree turn', () => timed('emptyAction', nothing), {
    time: 0,
    iterations: TURNS,
    warmupIterations: 50,
    throws: true,
    setup: record,
  });

  bench('a tree turn around an empty action', () => timed('turn', () => inTreeTurn([root.id], nothing)), {
    time: 0,
    iterations: TURNS,
    warmupIterations: 50,
    throws: true,
    setup: record,
    teardown: finish,
  });
});
