// Scanning a folder of 10,000 notes of 2 KB (20 sub-folders of 500) for tasks through the
// real host, beside ripgrep counting the task lines of the same folder as the floor of
// what reading and matching the files costs; then what the full index costs each time the
// workspace tree gets a new listing (the index checks that its notes are still there).
// Figures go to the console and to bench/out/todoScan.json. The folder is prepared at
// import and removed after the last run.
import 'fake-indexeddb/auto';
import { spawnSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { mkdir, mkdtemp, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bench, describe } from 'vitest';
// The workspace store before anything of the save pipeline: the pipeline's module needs it evaluated first.
import { inTreeTurn, useFileSystemStore } from '../ui/workspace/fileSystemStore';
import { startStdioHost } from '../ui/services/testing/stdioHost';
import { useTodoStore } from '../ui/todo/todoStore';

const FOLDERS = 20;
const NOTES_PER_FOLDER = 500;
const NOTES = FOLDERS * NOTES_PER_FOLDER;
const NOTE_BYTES = 2048;
const TARGET_MS = 3000;
// The task-line grammar, for ripgrep.
const TASK_LINE = String.raw`^\s*(?:[-*+]\s+)?\[[~ xX]\]\s+.+$`;

const dir = await mkdtemp(join(tmpdir(), 'mirel-bench-todo-'));
const folder = join(dir, 'Notes');
await mkdir(join(dir, 'config'));
const body = (n: number) => {
  let text = `# Note ${n}\n\nSome prose about the project, long enough to be a real note.\n\n`;
  for (let i = 0; text.length < NOTE_BYTES; i++) {
    const kind = i % 4;
    text +=
      kind === 0 ? `- [ ] task ${n}.${i} 📅 2025-03-0${1 + (i % 9)}\n`
      : kind === 1 ? `  - [x] sub-task ${i} of the task above\n`
      : `A line of ordinary text in the note, number ${i}.\n`;
  }
  return text.slice(0, text.lastIndexOf('\n', NOTE_BYTES) + 1);
};
for (let f = 0; f < FOLDERS; f++) {
  const sub = join(folder, `Folder ${String(f).padStart(2, '0')}`);
  await mkdir(sub, { recursive: true });
  await Promise.all(
    Array.from({ length: NOTES_PER_FOLDER }, (_, k) => writeFile(join(sub, `note ${String(k).padStart(3, '0')}.md`), body(f * NOTES_PER_FOLDER + k))),
  );
}

const host = await startStdioHost({ configHome: join(dir, 'config'), pickFolder: folder });
await useFileSystemStore.getState().addDirectory();
const root = useFileSystemStore.getState().directories[0];
if (!root) throw new Error('the folder was not opened');

const scans: number[] = [];
let tasksFound = 0;
let recording = false;

async function scan() {
  // A new run of the application: the index is empty.
  useTodoStore.setState({ items: new Map(), scannedIds: new Set() });
  const start = performance.now();
  await useTodoStore.getState().scanDirectory(root!.id, root!.name);
  const ms = performance.now() - start;
  if (!useTodoStore.getState().isScanned(root!.id)) throw new Error('the scan did not finish cleanly');
  tasksFound = useTodoStore.getState().items.size;
  if (recording) scans.push(ms);
}

/** ripgrep over the same folder: median time and the number of task lines, or null without it. */
function ripgrepFloor(): { medianMs: number; taskLines: number } | null {
  const probe = spawnSync('rg', ['--version']);
  if (probe.error) return null;
  const times: number[] = [];
  let taskLines = 0;
  for (let run = 0; run < 5; run++) {
    const start = performance.now();
    const result = spawnSync('rg', ['--count-matches', '--no-filename', '--glob', '*.md', TASK_LINE, folder], { encoding: 'utf8', maxBuffer: 64 << 20 });
    times.push(performance.now() - start);
    if (result.status !== 0) throw new Error(`rg failed: ${result.stderr}`);
    taskLines = result.stdout.trim().split('\n').reduce((sum, count) => sum + Number(count), 0);
  }
  return { medianMs: [...times].sort((a, b) => a - b)[2]!, taskLines };
}

/** Median time from a new listing in the tree until the index has looked at it. */
async function followingCost(): Promise<number> {
  const times: number[] = [];
  for (let i = 0; i < 11; i++) {
    const start = performance.now();
    const { folderChildren } = useFileSystemStore.getState();
    useFileSystemStore.setState({ folderChildren: { ...folderChildren, [`listed-${i}`]: [] } });
    await inTreeTurn([root!.id], async () => {});
    times.push(performance.now() - start);
  }
  return [...times].sort((a, b) => a - b)[5]!;
}

function report(followMs: number) {
  const sorted = [...scans].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)]!;
  const floor = ripgrepFloor();
  const figures = {
    notes: NOTES,
    noteBytes: NOTE_BYTES,
    folders: FOLDERS,
    tasks: tasksFound,
    scans: scans.length,
    scanMedianMs: Math.round(median),
    scanSlowestMs: Math.round(sorted[sorted.length - 1]!),
    scanTargetMs: TARGET_MS,
    scanWithinTarget: median < TARGET_MS,
    ripgrepMedianMs: floor ? Number(floor.medianMs.toFixed(1)) : null,
    ripgrepTaskLines: floor?.taskLines ?? null,
    followNewListingMedianMs: Number(followMs.toFixed(1)),
  };
  console.log(
    [
      `[bench] scanDirectory of ${NOTES} notes of ${NOTE_BYTES} B in ${FOLDERS} folders through the host, ${figures.tasks} tasks: ` +
        `median ${figures.scanMedianMs} ms, slowest ${figures.scanSlowestMs} ms (target < ${TARGET_MS} ms: ${figures.scanWithinTarget ? 'met' : 'MISSED'})`,
      floor
        ? `[bench] floor: rg counting task lines of the same folder: median ${figures.ripgrepMedianMs} ms, ${floor.taskLines} task lines` +
          (floor.taskLines === tasksFound ? ' (same count as the index)' : ` (the index holds ${tasksFound}: COUNTS DIFFER)`)
        : '[bench] floor: rg (ripgrep) is not installed, so there is no floor to compare with; add ripgrep to scripts/bootstrap.sh',
      `[bench] a new listing in the workspace tree with ${figures.tasks} tasks of ${NOTES} notes indexed: ` +
        `the index follows it in median ${figures.followNewListingMedianMs} ms`,
    ].join('\n'),
  );
  mkdirSync('bench/out', { recursive: true });
  writeFileSync('bench/out/todoScan.json', JSON.stringify(figures, null, 2) + '\n');
}

describe(`to-do scan, ${NOTES} notes`, () => {
  bench(`scanDirectory of ${NOTES} notes`, scan, {
    time: 0,
    iterations: 5,
    warmupIterations: 1,
    throws: true,
    setup: (_task, mode) => void (recording = mode === 'run'),
    teardown: async (_task, mode) => {
      if (mode !== 'run') return;
      report(await followingCost());
      void host.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  });
});
