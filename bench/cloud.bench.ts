// A OneDrive folder of 1,000 notes (800 at its top, 200 in a sub-folder), each with a few
// task lines, served by the loopback Microsoft Graph server with 50 ms added to every
// answer: opening the folder in the workspace, then scanning it for tasks through the to-do
// index. Prints wall times, the requests of each kind, requests repeated and the most
// requests Graph had to answer at once. Figures also go to bench/out/cloud.json.
import 'fake-indexeddb/auto';
import { mkdirSync, writeFileSync } from 'node:fs';
import { bench, describe } from 'vitest';
// The workspace store before anything of the save pipeline: the pipeline's module needs it evaluated first.
import { useFileSystemStore } from '../ui/workspace/fileSystemStore';
import { registerCloudService } from '../ui/services/fileServices';
import type { CloudProvider } from '../ui/services/cloud/cloudRequest';
import { OneDriveFileService } from '../ui/services/cloud/oneDriveFileService';
import { GraphServer, type LoggedRequest } from '../ui/services/cloud/testing/graphServer';
import { useTodoStore } from '../ui/todo/todoStore';

const TOP_NOTES = 800;
const SUB_NOTES = 200;
const LATENCY_MS = 50;

const graph = await GraphServer.start();
graph.latencyMs = LATENCY_MS;
const root = graph.addFolder('root', 'Notes');
const sub = graph.addFolder(root, 'Archive');
const body = (n: number) => `# Note ${n}\n\nSome prose.\n\n- [ ] task ${n} 📅 2025-03-01\n- [x] done ${n}\n  - [~] going ${n}\n`;
for (let n = 0; n < TOP_NOTES; n++) graph.addFile(root, `note ${String(n).padStart(4, '0')}.md`, body(n));
for (let n = 0; n < SUB_NOTES; n++) graph.addFile(sub, `old ${String(n).padStart(4, '0')}.md`, body(TOP_NOTES + n));

const [token] = graph.tokens;
const provider: CloudProvider = { name: 'OneDrive', source: 'onedrive', currentToken: () => token, renewToken: async () => token };
registerCloudService('onedrive', async () => new OneDriveFileService({ graphBase: graph.base, provider }));

interface Run {
  openMs: number;
  scanMs: number;
  requests: LoggedRequest[];
  peak: number;
  tasks: number;
}
const runs: Run[] = [];
let recording = false;

async function openAndScan() {
  useFileSystemStore.setState({ directories: [], folderChildren: {}, expandedFolders: new Set() });
  useTodoStore.setState({ items: new Map(), scannedIds: new Set() });
  const from = graph.requests.length;
  graph.load.peak = 0;
  const start = performance.now();
  await useFileSystemStore.getState().addOneDriveDirectory(root, 'Notes');
  const opened = performance.now();
  await useTodoStore.getState().scanDirectory(root, 'Notes');
  const scanned = performance.now();
  if (!useTodoStore.getState().isScanned(root)) throw new Error('the scan did not finish cleanly');
  if (recording) {
    runs.push({
      openMs: opened - start,
      scanMs: scanned - opened,
      requests: graph.requests.slice(from),
      peak: graph.load.peak,
      tasks: useTodoStore.getState().items.size,
    });
  }
}

function report() {
  const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
  const last = runs[runs.length - 1]!;
  // A content read is answered with a redirect to a download address, as Graph does: two requests.
  const kind = (r: LoggedRequest) =>
    r.url.includes('/children') ? 'list' : r.url.endsWith('/content') ? 'read' : r.url.startsWith('/download/') ? 'download' : 'other';
  const count = (k: string) => last.requests.filter((r) => kind(r) === k).length;
  const repeated = (k: string) => {
    const urls = last.requests.filter((r) => kind(r) === k).map((r) => r.url);
    return urls.length - new Set(urls).size;
  };
  const figures = {
    notes: TOP_NOTES + SUB_NOTES,
    latencyMs: LATENCY_MS,
    runs: runs.length,
    openMedianMs: Math.round(median(runs.map((r) => r.openMs))),
    scanMedianMs: Math.round(median(runs.map((r) => r.scanMs))),
    tasks: last.tasks,
    requests: last.requests.length,
    listRequests: count('list'),
    readRequests: count('read'),
    downloadRequests: count('download'),
    otherRequests: count('other'),
    readsRepeated: repeated('read'),
    listingsRepeated: repeated('list'),
    peakConcurrentRequests: last.peak,
  };
  console.log(
    [
      `[bench] OneDrive folder of ${figures.notes} notes, ${LATENCY_MS} ms per answer: open ${figures.openMedianMs} ms, ` +
        `scan for tasks ${figures.scanMedianMs} ms (median of ${figures.runs}), ${figures.tasks} tasks`,
      `[bench] requests per open + scan: ${figures.requests} (${figures.listRequests} listing pages, ${figures.readRequests} reads, ` +
        `${figures.downloadRequests} downloads they were redirected to, ` +
        `${figures.otherRequests} other); repeated: ${figures.readsRepeated} reads, ${figures.listingsRepeated} listing pages; ` +
        `at most ${figures.peakConcurrentRequests} at once`,
    ].join('\n'),
  );
  mkdirSync('bench/out', { recursive: true });
  writeFileSync('bench/out/cloud.json', JSON.stringify(figures, null, 2) + '\n');
}

describe(`OneDrive folder of ${TOP_NOTES + SUB_NOTES} notes`, () => {
  bench('open and scan for tasks', openAndScan, {
    time: 0,
    iterations: 3,
    warmupIterations: 1,
    throws: true,
    setup: (_task, mode) => void (recording = mode === 'run'),
    teardown: async (_task, mode) => {
      if (mode !== 'run') return;
      report();
      await graph.stop();
    },
  });
});
