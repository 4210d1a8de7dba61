// Opening a cloud folder of 1,000 notes in the workspace and scanning it for tasks through
// the to-do index, as the cloud services' benchmarks measure it: each bench file starts its
// loopback server with the notes below, registers its service and hands over how to open
// the folder and what its server saw; the runs, the bench itself and the common figures are
// here.
import { mkdirSync, writeFileSync } from 'node:fs';
import { bench, describe } from 'vitest';
// The workspace store before anything of the save pipeline: the pipeline's module needs it evaluated first.
import { useFileSystemStore } from '../../ui/workspace/fileSystemStore';
import { useTodoStore } from '../../ui/todo/todoStore';

export const TOP_NOTES = 800;
export const SUB_NOTES = 200;
export const LATENCY_MS = 50;

export const noteName = (n: number) => (n < TOP_NOTES ? `note ${String(n).padStart(4, '0')}.md` : `old ${String(n - TOP_NOTES).padStart(4, '0')}.md`);
export const noteBody = (n: number) => `# Note ${n}\n\nSome prose.\n\n- [ ] task ${n} 📅 2025-03-01\n- [x] done ${n}\n  - [~] going ${n}\n`;

export interface ScanRun<R> {
  openMs: number;
  scanMs: number;
  requests: R[];
  peak: number;
  tasks: number;
}

export interface CloudScanBench<R> {
  /** "OneDrive", "Drive": names the bench and its printed lines. */
  service: string;
  /** Where the figures go, under bench/out/. */
  outFile: string;
  root: string;
  /** Opens the folder `root` as "Notes" in the workspace. */
  open(root: string): Promise<void>;
  /** Every request the server has answered so far, and the most it answered at once. */
  requests(): R[];
  load: { peak: number };
  /** The service's own figures of the last run (request kinds, repeats) and the lines that print them. */
  describeRequests(requests: R[]): { figures: Record<string, number>; line: string };
  stop(): Promise<void>;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

export function cloudFolderScanBench<R>(setup: CloudScanBench<R>): void {
  const runs: ScanRun<R>[] = [];
  let recording = false;

  async function openAndScan() {
    useFileSystemStore.setState({ directories: [], folderChildren: {}, expandedFolders: new Set() });
    useTodoStore.setState({ items: new Map(), scannedIds: new Set() });
    const from = setup.requests().length;
    setup.load.peak = 0;
    const start = performance.now();
    await setup.open(setup.root);
    const opened = performance.now();
    await useTodoStore.getState().scanDirectory(setup.root, 'Notes');
    const scanned = performance.now();
    if (!useTodoStore.getState().isScanned(setup.root)) throw new Error('the scan did not finish cleanly');
    if (recording) {
      runs.push({
        openMs: opened - start,
        scanMs: scanned - opened,
        requests: setup.requests().slice(from),
        peak: setup.load.peak,
        tasks: useTodoStore.getState().items.size,
      });
    }
  }

  function report() {
    const last = runs[runs.length - 1]!;
    const own = setup.describeRequests(last.requests);
    const figures = {
      notes: TOP_NOTES + SUB_NOTES,
      latencyMs: LATENCY_MS,
      runs: runs.length,
      openMedianMs: Math.round(median(runs.map((r) => r.openMs))),
      scanMedianMs: Math.round(median(runs.map((r) => r.scanMs))),
      tasks: last.tasks,
      requests: last.requests.length,
      ...own.figures,
      peakConcurrentRequests: last.peak,
    };
    console.log(
      [
        `[bench] ${setup.service} folder of ${figures.notes} notes, ${LATENCY_MS} ms per answer: open ${figures.openMedianMs} ms, ` +
          `scan for tasks ${figures.scanMedianMs} ms (median of ${figures.runs}), ${figures.tasks} tasks`,
        `[bench] requests per open + scan: ${figures.requests} (${own.line}); at most ${figures.peakConcurrentRequests} at once`,
      ].join('\n'),
    );
    mkdirSync('bench/out', { recursive: true });
    writeFileSync(`bench/out/${setup.outFile}`, JSON.stringify(figures, null, 2) + '\n');
  }

  describe(`${setup.service} folder of ${TOP_NOTES + SUB_NOTES} notes`, () => {
    bench('open and scan for tasks', openAndScan, {
      time: 0,
      iterations: 3,
      warmupIterations: 1,
      throws: true,
      setup: (_task, mode) => void (recording = mode === 'run'),
      teardown: async (_task, mode) => {
        if (mode !== 'run') return;
        report();
        await setup.stop();
      },
    });
  });
}
