// The native file service through the real host: listing a folder of 10,000 notes and
// reading 10,000 notes of 2 KB, one at a time and 8 at a time. Figures go to the console
// and to bench/out/nativeFileService.json. Benchmark mode runs no beforeAll/afterAll, so
// the folder is prepared at import and cleaned up when the last benchmark is done.
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { mkdir, mkdtemp, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bench, describe } from 'vitest';
import { NativeFileService } from '../ui/services/nativeFileService';
import { startStdioHost } from '../ui/services/testing/stdioHost';

const NOTES = 10_000;
const NOTE_BYTES = 2048;
const LIST_TARGET_MS = 300;
const PARALLEL = 8;

const dir = await mkdtemp(join(tmpdir(), 'mirel-bench-nfs-'));
const folder = join(dir, 'notes');
await mkdir(folder);
await mkdir(join(dir, 'config'));
const body = `# Note\n\n${'- [ ] something to do, written out at some length\n'.repeat(64)}`.slice(0, NOTE_BYTES);
for (let i = 0; i < NOTES; i += 500) {
  await Promise.all(
    Array.from({ length: Math.min(500, NOTES - i) }, (_, k) =>
      writeFile(join(folder, `note ${String(i + k).padStart(5, '0')}.md`), body),
    ),
  );
}
const host = await startStdioHost({ configHome: join(dir, 'config'), pickFolder: folder });
const service = new NativeFileService({ storage: null });
const firstStart = performance.now();
const root = await service.addDirectory();
const firstListingMs = performance.now() - firstStart;
if (root.children.length !== NOTES) throw new Error(`listed ${root.children.length} of ${NOTES} notes`);
const ids = root.children.map((n) => n.id);

const timings = { open: [] as number[], list: [] as number[], sequential: [] as number[], parallel: [] as number[] };

async function timed(kind: keyof typeof timings, work: () => Promise<unknown>) {
  const start = performance.now();
  await work();
  timings[kind].push(performance.now() - start);
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;
const perSecond = (ms: number) => Math.round(NOTES / (ms / 1000));

async function readWithPool(width: number) {
  let next = 0;
  const worker = async () => {
    while (next < ids.length) await service.readFile(ids[next++]!);
  };
  await Promise.all(Array.from({ length: width }, worker));
}

function report() {
  const open = median(timings.open);
  const list = median(timings.list);
  const sequential = median(timings.sequential);
  const parallel = median(timings.parallel);
  const figures = {
    notes: NOTES,
    noteBytes: NOTE_BYTES,
    firstListingMs: Math.round(firstListingMs),
    openFreshMedianMs: Math.round(open),
    listingMedianMs: Math.round(list),
    listingTargetMs: LIST_TARGET_MS,
    listingWithinTarget: list < LIST_TARGET_MS,
    readSequentialMs: Math.round(sequential),
    readSequentialNotesPerSecond: perSecond(sequential),
    readParallelWidth: PARALLEL,
    readParallelMs: Math.round(parallel),
    readParallelNotesPerSecond: perSecond(parallel),
  };
  console.log(
    [
      `[bench] open a folder of ${NOTES} notes (pick, record, listing with new ids): first ${figures.firstListingMs} ms, ` +
        `then median ${figures.openFreshMedianMs} ms`,
      `[bench] list ${NOTES} notes again (ids known): median ` +
        `${figures.listingMedianMs} ms (target < ${LIST_TARGET_MS} ms: ${figures.listingWithinTarget ? 'met' : 'MISSED'})`,
      `[bench] read ${NOTES} notes of ${NOTE_BYTES} B one at a time: ${figures.readSequentialMs} ms, ` +
        `${figures.readSequentialNotesPerSecond} notes/s`,
      `[bench] read ${NOTES} notes of ${NOTE_BYTES} B ${PARALLEL} at a time: ${figures.readParallelMs} ms, ` +
        `${figures.readParallelNotesPerSecond} notes/s`,
    ].join('\n'),
  );
  mkdirSync('bench/out', { recursive: true });
  writeFileSync('bench/out/nativeFileService.json', JSON.stringify(figures, null, 2) + '\n');
}

function finish(_task: unknown, mode?: 'warmup' | 'run') {
  if (mode !== 'run') return;
  report();
  // The host exits by itself at the end of its input.
  void host.stop();
  rmSync(dir, { recursive: true, force: true });
}

describe(`native file service, ${NOTES} notes`, () => {
  bench(
    `open a folder of ${NOTES} notes in a fresh service`,
    () => timed('open', () => new NativeFileService({ storage: null }).addDirectory()),
    { time: 0, iterations: 10, warmupIterations: 1, throws: true },
  );

  bench(`list a folder of ${NOTES} notes`, () => timed('list', () => service.listDirectory(root.id)), {
    time: 0,
    iterations: 20,
    warmupIterations: 2,
    throws: true,
  });

  bench(
    `read ${NOTES} notes one at a time`,
    () =>
      timed('sequential', async () => {
        for (const id of ids) await service.readFile(id);
      }),
    { time: 0, iterations: 3, warmupIterations: 1, throws: true },
  );

  bench(`read ${NOTES} notes ${PARALLEL} at a time`, () => timed('parallel', () => readWithPool(PARALLEL)), {
    time: 0,
    iterations: 3,
    warmupIterations: 1,
    throws: true,
    teardown: finish,
  });
});
