// @vitest-environment jsdom
// A Drive folder in the workspace store, end to end below the interface: the real store,
// save pipeline, staged writes (fake-indexeddb) and write-queue runner, the real Drive
// service and sign-in module, and a loopback Drive v3 server. Only Google's token client is
// replaced, by one that hands out the token the server accepts.
import 'fake-indexeddb/auto';
import { clear, get as idbGet } from 'idb-keyval';
import { toast } from 'sonner';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { StagedWrite } from '../../workspace/stagedWrites';
import type { WriteQueueRunner } from '../../workspace/writeQueueRunner';
import { startDriveServer, type DriveServer } from './testing/driveServer';

const TOKEN = 'drive-test-token';

let server: DriveServer;
beforeAll(async () => {
  server = await startDriveServer({ tokens: [TOKEN] });
});
afterAll(() => server.close());

const runners: WriteQueueRunner[] = [];
const stopListening: (() => void)[] = [];

beforeEach(async () => {
  localStorage.clear();
  sessionStorage.clear();
  await clear();
  server.requests.length = 0;
});

afterEach(() => {
  for (const runner of runners.splice(0)) runner.stop();
  for (const stop of stopListening.splice(0)) stop();
  server.setDown(false);
  server.acceptToken(TOKEN);
  vi.restoreAllMocks();
});

function signInWith(token: string) {
  sessionStorage.setItem('nolvik:googleToken', token);
  sessionStorage.setItem('nolvik:googleTokenExpiry', String(Date.now() + 3_600_000));
}

/** A fresh interface: modules loaded anew, Drive registered against the loopback server. */
async function boot() {
  vi.resetModules();
  const services = await import('../fileServices');
  const setup = await import('./googleDriveSetup');
  const auth = await import('./googleDriveAuth');
  const { GoogleDriveFileService } = await import('./googleDriveFileService');
  setup.registerGoogleDrive();
  const drive = new GoogleDriveFileService({ apiBase: server.apiBase, uploadBase: server.uploadBase });
  services.registerCloudService('google-drive', async () => drive);
  // Google's token client: each request is answered with whatever `nextToken` holds.
  const tokenClient = { nextToken: TOKEN, requests: 0 };
  auth.resetDriveSignIn({
    clientId: 'client-id',
    kit: {
      initTokenClient: (config) => ({
        requestAccessToken: () => {
          tokenClient.requests++;
          queueMicrotask(() => config.callback({ access_token: tokenClient.nextToken, expires_in: 3600 }));
        },
      }),
      loadPicker: () => Promise.reject(new Error('no picker here')),
    },
  });
  const { useFileSystemStore } = await import('../../workspace/fileSystemStore');
  const queue = await import('../../workspace/writeQueueRunner');
  const state = () => useFileSystemStore.getState();

  function startRunner() {
    const results: { sent: number; failed: number; skipped: number; conflicted: number }[] = [];
    const runner = queue.createWriteQueueRunner({
      flush: async () => {
        const counts = await state().flushPendingWrites();
        results.push(counts);
        return counts;
      },
    });
    runners.push(runner);
    queue.setAppWriteQueueRunner(runner);
    runner.start();
    return { runner, results };
  }

  const { listenForCloudSignOut } = await import('../../shell/cloudSignedOut');
  stopListening.push(listenForCloudSignOut());

  return { state, startRunner, tokenClient, session: services.cloudSessionFor('google-drive')! };
}

const staged = (id: string) => idbGet<StagedWrite>(`pending-write:${id}`);
const uploadsOf = (id: string) => server.requests.filter((r) => r.method === 'PATCH' && r.path === `/upload/drive/v3/files/${id}`);

async function until(what: string, check: () => boolean | Promise<boolean>, timeoutMs = 20_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`Gave up waiting until ${what}`);
}

/** A Drive folder "Notes" with a.md and b.md. */
function notesFolder() {
  const root = server.addFolder('Notes');
  const a = server.addFile('a.md', 'old a\n', { parentId: root });
  const b = server.addFile('b.md', 'old b\n', { parentId: root });
  return { root, a, b };
}

describe('a Drive folder in the workspace', { timeout: 30_000 }, () => {
  it('opens, and an edited note reaches the server byte for byte', async () => {
    signInWith(TOKEN);
    const { root, a } = notesFolder();
    const app = await boot();
    await app.state().addDriveDirectory(root, 'Notes');
    expect(app.state().directories.map((d) => [d.id, d.source, d.children.map((c) => c.name)])).toEqual([
      [root, 'google-drive', ['a.md', 'b.md']],
    ]);
    expect(await app.state().openFile(a)).toBe('old a\n');
    await app.state().saveFile(a, 'old a\n- [ ] new task ✓\n');
    expect(server.text(a)).toBe('old a\n- [ ] new task ✓\n');
    expect(app.state().fileRevisions[a]).toBe(server.file(a)?.headRevisionId);
    expect(await staged(a)).toBeUndefined();
  });

  it('takes a changed head revision to a conflict, and "keep both" keeps both versions', async () => {
    signInWith(TOKEN);
    const { root, a } = notesFolder();
    const app = await boot();
    await app.state().addDriveDirectory(root, 'Notes');
    await app.state().openFile(a);
    server.setContent(a, 'theirs\n');

    await expect(app.state().saveFile(a, 'mine\n')).rejects.toMatchObject({ name: 'SaveConflictError', fileId: a });
    expect(app.state().saveConflicts[a]).toMatchObject({ fileName: 'a.md', payload: 'mine\n' });
    expect(server.text(a)).toBe('theirs\n');

    await app.state().resolveSaveConflict(a, 'both');
    const names = server.children(root).map((f) => f.name);
    const copy = server.children(root).find((f) => f.name.startsWith('a (conflicted copy '));
    expect(names).toHaveLength(3);
    expect(copy && server.text(copy.id)).toBe('mine\n');
    expect(server.text(a)).toBe('theirs\n');
    expect(await app.state().openFile(a)).toBe('theirs\n');
  });

  it('while the server is down the notes keep changing; once back, each latest text arrives exactly once', async () => {
    signInWith(TOKEN);
    const { root, a, b } = notesFolder();
    const app = await boot();
    await app.state().addDriveDirectory(root, 'Notes');
    await app.state().openFile(a);
    await app.state().openFile(b);
    const { results } = app.startRunner();
    await until('the start-up flush ends', () => results.length === 1);

    server.setDown(true);
    for (const [id, texts] of [[a, ['a 1', 'a 2', 'a 3']], [b, ['b 1', 'b 2']]] as const) {
      for (const text of texts) await expect(app.state().saveFile(id, text)).rejects.toBeInstanceOf(TypeError);
    }
    expect((await staged(a))?.payload).toBe('a 3');
    expect((await staged(b))?.payload).toBe('b 2');
    await until('a replay has failed', () => results.some((r) => r.failed > 0));
    const sentWhileDown = server.requests.length;

    server.setDown(false);
    await until('both notes arrive', async () => (await staged(a)) === undefined && (await staged(b)) === undefined);
    const afterReturn = server.requests.slice(sentWhileDown);
    const uploads = (id: string) => afterReturn.filter((r) => r.method === 'PATCH' && r.path === `/upload/drive/v3/files/${id}`);
    expect([server.text(a), server.text(b)]).toEqual(['a 3', 'b 2']);
    expect([uploads(a).length, uploads(b).length]).toEqual([1, 1]);
    expect(app.state().fileRevisions[a]).toBe(server.file(a)?.headRevisionId);
  });

  it('counts 429 and 403 rate limits as failed attempts and backs off 1 s, then 5 s', async () => {
    signInWith(TOKEN);
    const { root, a } = notesFolder();
    const app = await boot();
    await app.state().addDriveDirectory(root, 'Notes');
    await app.state().openFile(a);
    const delays: number[] = [];
    const realSetTimeout = globalThis.setTimeout;
    vi.spyOn(globalThis, 'setTimeout').mockImplementation(((fn: (...args: unknown[]) => void, ms?: number, ...args: unknown[]) => {
      delays.push(ms ?? 0);
      return realSetTimeout(fn, ms, ...args);
    }) as typeof setTimeout);
    const isUpload = (r: { method: string; path: string }) => r.method === 'PATCH' && r.path.startsWith('/upload/');
    server.failNext({ status: 429 }, 1, isUpload);
    await expect(app.state().saveFile(a, 'typed')).rejects.toThrow('RATE_LIMITED');
    expect(await staged(a)).toMatchObject({ attempts: 1, lastError: 'RATE_LIMITED' });

    server.failNext({ status: 403, reason: 'userRateLimitExceeded' }, 1, isUpload);
    server.failNext({ status: 403, reason: 'rateLimitExceeded' }, 1, isUpload);
    const { runner, results } = app.startRunner();
    await until('two replays have failed', () => results.length === 2);
    expect(results.map((r) => r.failed)).toEqual([1, 1]);
    expect(runner.getState()).toEqual({ status: 'waiting', consecutiveFailures: 2 });
    expect(await staged(a)).toMatchObject({ attempts: 3, lastError: 'RATE_LIMITED' });
    expect(delays.filter((ms) => ms === 1000 || ms === 5000)).toEqual([1000, 5000]);

    await until('the third replay lands', async () => (await staged(a)) === undefined, 15_000);
    expect(server.text(a)).toBe('typed');
    expect(uploadsOf(a)).toHaveLength(4);
  });

  it('with an expired token the write waits in the queue until Reconnect, then arrives', async () => {
    signInWith(TOKEN);
    const { root, a } = notesFolder();
    const app = await boot();
    await app.state().addDriveDirectory(root, 'Notes');
    await app.state().openFile(a);
    const { runner, results } = app.startRunner();
    await until('the start-up flush ends', () => results.length === 1);
    const info = vi.spyOn(toast, 'info').mockImplementation(() => 'toast');
    vi.spyOn(toast, 'dismiss').mockImplementation(() => 'toast');

    // Google stops honouring the token (expired early, or revoked).
    server.revokeTokens();
    await expect(app.state().saveFile(a, 'written while signed out')).rejects.toMatchObject({ name: 'WriteQueuedError' });
    expect(info).toHaveBeenCalledTimes(1);
    const [notice, options] = info.mock.calls[0] as unknown as [string, { id: string; action: { label: string; onClick(): void } }];
    expect([notice, options.id, options.action.label]).toEqual([
      'Signed out of Google Drive. Reconnect to carry on; changes not uploaded yet are kept.',
      'reauth-google-drive',
      'Reconnect',
    ]);
    expect(app.session.isSignedIn()).toBe(false);
    expect(sessionStorage.getItem('nolvik:googleToken')).toBeNull();
    expect(await staged(a)).toMatchObject({ payload: 'written while signed out', attempts: 0 });

    // Flushes skip the signed-out source: no requests, no failed attempts, no back-off.
    const before = server.requests.length;
    runner.requestFlush();
    await until('a flush ends', () => results.length === 2);
    expect(results[1]).toMatchObject({ skipped: 1, failed: 0 });
    expect(server.requests.length).toBe(before);
    expect(runner.getState().status).toBe('idle');
    expect(app.tokenClient.requests).toBe(0);

    // Reconnect: a new token from Google, then the queue sends what waited.
    server.acceptToken('fresh-token');
    app.tokenClient.nextToken = 'fresh-token';
    options.action.onClick();
    await until('the write arrives', async () => (await staged(a)) === undefined);
    expect(app.tokenClient.requests).toBe(1);
    expect(sessionStorage.getItem('nolvik:googleToken')).toBe('fresh-token');
    expect(server.text(a)).toBe('written while signed out');
    expect(uploadsOf(a).at(-1)?.authorization).toBe('Bearer fresh-token');
  });
});

describe('restoring Drive folders', { timeout: 30_000 }, () => {
  const record = (root: string) => JSON.stringify([{ id: root, name: 'Notes', source: 'google-drive' }]);

  it('reopens with the token of this browser session, without asking Google', async () => {
    signInWith(TOKEN);
    const { root } = notesFolder();
    localStorage.setItem('nolvik:openDirs', record(root));
    const app = await boot();
    await app.state().restoreSession();
    expect(app.state().directories.map((d) => [d.id, d.children.length])).toEqual([[root, 2]]);
    expect(app.tokenClient.requests).toBe(0);
  });

  it('signed out, offers Reconnect, which signs in and opens the folder', async () => {
    const { root } = notesFolder();
    localStorage.setItem('nolvik:openDirs', record(root));
    const info = vi.spyOn(toast, 'info').mockImplementation(() => 'toast');
    const app = await boot();
    await app.state().restoreSession();
    expect(app.state().directories).toEqual([]);
    expect(server.requests).toHaveLength(0);
    const [text, options] = info.mock.calls[0] as unknown as [string, { action: { onClick(): Promise<void> } }];
    expect(text).toBe('Sign in to Google Drive again to open "Notes".');
    await options.action.onClick();
    expect(app.tokenClient.requests).toBe(1);
    expect(app.state().directories.map((d) => d.id)).toEqual([root]);
  });
});
