// A OneDrive folder of 1,000 notes (800 at its top, 200 in a sub-folder), each with a few
// task lines, served by the loopback Microsoft Graph server with 50 ms added to every
// answer: opening the folder in the workspace, then scanning it for tasks through the to-do
// index. Prints wall times, the requests of each kind, requests repeated and the most
// requests Graph had to answer at once. Figures also go to bench/out/cloud.json.
import 'fake-indexeddb/auto';
import { cloudFolderScanBench, LATENCY_MS, noteBody, noteName, SUB_NOTES, TOP_NOTES } from './lib/cloudFolderScan';
import { useFileSystemStore } from '../ui/workspace/fileSystemStore';
import { registerCloudService } from '../ui/services/fileServices';
import type { CloudProvider } from '../ui/services/cloud/cloudRequest';
import { OneDriveFileService } from '../ui/services/cloud/oneDriveFileService';
import { GraphServer, type LoggedRequest } from '../ui/services/cloud/testing/graphServer';

const graph = await GraphServer.start();
graph.latencyMs = LATENCY_MS;
const root = graph.addFolder('root', 'Notes');
const sub = graph.addFolder(root, 'Archive');
for (let n = 0; n < TOP_NOTES + SUB_NOTES; n++) graph.addFile(n < TOP_NOTES ? root : sub, noteName(n), noteBody(n));

const [token] = graph.tokens;
const provider: CloudProvider = { name: 'OneDrive', source: 'onedrive', currentToken: () => token, renewToken: async () => token };
registerCloudService('onedrive', async () => new OneDriveFileService({ graphBase: graph.base, provider }));

// A content read is answered with a redirect to a download address, as Graph does: two requests.
const kind = (r: LoggedRequest) =>
  r.url.includes('/children') ? 'list' : r.url.endsWith('/content') ? 'read' : r.url.startsWith('/download/') ? 'download' : 'other';

cloudFolderScanBench<LoggedRequest>({
  service: 'OneDrive',
  outFile: 'cloud.json',
  root,
  open: (id) => useFileSystemStore.getState().addOneDriveDirectory(id, 'Notes'),
  requests: () => graph.requests,
  load: graph.load,
  describeRequests(requests) {
    const of = (k: string) => requests.filter((r) => kind(r) === k).map((r) => r.url);
    const repeated = (k: string) => of(k).length - new Set(of(k)).size;
    const figures = {
      listRequests: of('list').length,
      readRequests: of('read').length,
      downloadRequests: of('download').length,
      otherRequests: of('other').length,
      readsRepeated: repeated('read'),
      listingsRepeated: repeated('list'),
    };
    return {
      figures,
      line:
        `${figures.listRequests} listing pages, ${figures.readRequests} reads, ${figures.downloadRequests} downloads they were ` +
        `redirected to, ${figures.otherRequests} other; repeated: ${figures.readsRepeated} reads, ${figures.listingsRepeated} listing pages`,
    };
  },
  stop: () => graph.stop(),
});
