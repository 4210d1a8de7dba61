// A Google Drive folder of 1,000 notes (800 at its top, 200 in a sub-folder), each with a
// few task lines, served by the loopback Drive v3 server with 50 ms added to every answer:
// opening the folder in the workspace, then scanning it for tasks through the to-do index.
// Prints wall times, the requests of each kind, reads repeated for one file and the most
// requests Drive had to answer at once. Figures also go to bench/out/drive.json.
import 'fake-indexeddb/auto';
import { mkdirSync, writeFileSync } from 'node:fs';
import { bench, describe } from 'vitest';
// The workspace store before anything of the save pipeline: the pipeline's module needs it evaluated first.
import { useFileSystemStore } from '../ui/workspace/fileSystemStore';
import { registerCloudService } from '../ui/services/fileServices';
import { GoogleDriveFileService } from '../ui/services/cloud/googleDriveFileService';
import { startDriveServer, type DriveRequest } from '../ui/services/cloud/testing/driveServer';
import { memoryStorage } from '../ui/services/cloud/testing/memoryStorage';
import { useTodoStore } from '../ui/todo/todoStore';

const TOP_NOTES = 800;
const SUB_NOTES = 200;
const LATENCY_MS = 50;
const TOKEN = 'bench-token';

const server = await startDriveServer({ tokens: [TOKEN], latencyMs: LATENCY_MS });
const root = server.addFolder('Notes');
const sub = server.addFolder('Archive', root);
const body = (n: number) => `# Note ${n}\n\nSome prose.\n\n- [ ] task ${n} 📅 2025-03-01\n- [x] done ${n}\n  - [~] going ${n}\n`;
for (let n = 0; n < TOP_NOTES; n++) server.addFile(`note ${String(n).padStart(4, '0')}.md`, body(n), { parentId: root });
for (let n = 0; n < SUB_NOTES; n++) server.addFile(`old ${String(n).padStart(4, '0')}.md`, body(TOP_NOTES + n), { parentId: sub });

globalThis.sessionStorage = memoryStorage();
sessionStorage.setItem('nolvik:googleToken', TOKEN);
sessionStorage.setItem('nolvik:googleTokenExpiry', String(Date.now() + 86_400_000));
registerCloudService('google-drive', async () => new GoogleDriveFileService({ apiBase: server.apiBase, uploadBase: server.uploadBase }));

interface Run {
  openMs: number;
  scanMs: number;
  requests: DriveRequest[];
  peak: number;
  tasks: number;
}
const runs: Run[] = [];
let recording = false;

async function openAndScan() {
  useFileSystemStore.setState({ directories: [], folderChildren: {}, expandedFolders: new Set() });
  useTodoStore.setState({ items: new Map(), scannedIds: new Set() });
  const from = server.requests.length;
  server.load.peak = 0;
  const start = performance.now();
  await useFileSystemStore.getState().addDriveDirectory(root, 'Notes');
  const opened = performance.now();
  await useTodoStore.getState().scanDirectory(root, 'Notes');
  const scanned = performance.now();
  if (!useTodoStore.getState().isScanned(root)) throw new Error('the scan did not finish cleanly');
  if (recording) {
    runs.push({
      openMs: opened - start,
      scanMs: scanned - opened,
      requests: server.requests.slice(from),
      peak: server.load.peak,
      tasks: useTodoStore.getState().items.size,
    });
  }
}

function report() {
  const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
  const last = runs[runs.length - 1]!;
  const kind = (r: DriveRequest) => (r.query.get('alt') === 'media' ? 'read' : r.path === '/drive/v3/files' ? 'list' : 'other');
  const count = (k: string) => last.requests.filter((r) => kind(r) === k).length;
  const reads = last.requests.filter((r) => kind(r) === 'read').map((r) => r.path);
  const listings = last.requests.filter((r) => kind(r) === 'list').map((r) => `${r.query.get('q')}|${r.query.get('pageToken')}`);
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
    otherRequests: count('other'),
    readsRepeated: reads.length - new Set(reads).size,
    listingsRepeated: listings.length - new Set(listings).size,
    peakConcurrentRequests: last.peak,
  };
  console.log(
    [
      `[bench] Drive folder of ${figures.notes} notes, ${LATENCY_MS} ms per answer: open ${figures.openMedianMs} ms, ` +
        `scan for tasks ${figures.scanMedianMs} ms (median of ${figures.runs}), ${figures.tasks} tasks`,
      `[bench] requests per open + scan: ${figures.requests} (${figures.listRequests} listings, ${figures.readRequests} reads, ` +
        `${figures.otherRequests} other); repeated: ${figures.readsRepeated} reads, ${figures.listingsRepeated} listings; ` +
        `at most ${figures.peakConcurrentRequests} at once`,
    ].join('\n'),
  );
  mkdirSync('bench/out', { recursive: true });
  writeFileSync('bench/out/drive.json', JSON.stringify(figures, null, 2) + '\n');
}

describe(`Drive folder of ${TOP_NOTES + SUB_NOTES} notes`, () => {
  bench('open and scan for tasks', openAndScan, {
    time: 0,
    iterations: 3,
    warmupIterations: 1,
    throws: true,
    setup: (_task, mode) => void (recording = mode === 'run'),
    teardown: async (_task, mode) => {
      if (mode !== 'run') return;
      report();
      await server.close();
    },
  });
});
