// A Google Drive folder of 1,000 notes (800 at its top, 200 in a sub-folder), each with a
// few task lines, served by the loopback Drive v3 server with 50 ms added to every answer:
// opening the folder in the workspace, then scanning it for tasks through the to-do index.
// Prints wall times, the requests of each kind, reads repeated for one file and the most
// requests Drive had to answer at once. Figures also go to bench/out/drive.json.
import 'fake-indexeddb/auto';
import { cloudFolderScanBench, LATENCY_MS, noteBody, noteName, SUB_NOTES, TOP_NOTES } from './lib/cloudFolderScan';
import { useFileSystemStore } from '../ui/workspace/fileSystemStore';
import { registerCloudService } from '../ui/services/fileServices';
import { GoogleDriveFileService } from '../ui/services/cloud/googleDriveFileService';
import { startDriveServer, type DriveRequest } from '../ui/services/cloud/testing/driveServer';
import { memoryStorage } from '../ui/services/cloud/testing/memoryStorage';

const TOKEN = 'bench-token';

const server = await startDriveServer({ tokens: [TOKEN], latencyMs: LATENCY_MS });
const root = server.addFolder('Notes');
const sub = server.addFolder('Archive', root);
for (let n = 0; n < TOP_NOTES + SUB_NOTES; n++) server.addFile(noteName(n), noteBody(n), { parentId: n < TOP_NOTES ? root : sub });

globalThis.sessionStorage = memoryStorage();
sessionStorage.setItem('nolvik:googleToken', TOKEN);
sessionStorage.setItem('nolvik:googleTokenExpiry', String(Date.now() + 86_400_000));
registerCloudService('google-drive', async () => new GoogleDriveFileService({ apiBase: server.apiBase, uploadBase: server.uploadBase }));

const kind = (r: DriveRequest) => (r.query.get('alt') === 'media' ? 'read' : r.path === '/drive/v3/files' ? 'list' : 'other');

cloudFolderScanBench<DriveRequest>({
  service: 'Drive',
  outFile: 'drive.json',
  root,
  open: (id) => useFileSystemStore.getState().addDriveDirectory(id, 'Notes'),
  requests: () => server.requests,
  load: server.load,
  describeRequests(requests) {
    const count = (k: string) => requests.filter((r) => kind(r) === k).length;
    const reads = requests.filter((r) => kind(r) === 'read').map((r) => r.path);
    const listings = requests.filter((r) => kind(r) === 'list').map((r) => `${r.query.get('q')}|${r.query.get('pageToken')}`);
    const figures = {
      listRequests: count('list'),
      readRequests: count('read'),
      otherRequests: count('other'),
      readsRepeated: reads.length - new Set(reads).size,
      listingsRepeated: listings.length - new Set(listings).size,
    };
    return {
      figures,
      line:
        `${figures.listRequests} listings, ${figures.readRequests} reads, ${figures.otherRequests} other; ` +
        `repeated: ${figures.readsRepeated} reads, ${figures.listingsRepeated} listings`,
    };
  },
  stop: () => server.close(),
});
