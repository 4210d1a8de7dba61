// @vitest-environment jsdom
// A OneDrive folder in the workspace store, end to end below the interface: the real store,
// save pipeline, staged writes (fake-indexeddb) and write-queue runner, the OneDrive
// service and sign-in module as the app registers them (pointed at a loopback Graph server
// through the test endpoints), and the signed-out notice. Only the sign-in library is a
// stand-in: it hands out the tokens the server accepts.
import 'fake-indexeddb/auto';
import type { AccountInfo, AuthenticationResult } from '@azure/msal-browser';
import { clear, get as idbGet } from 'idb-keyval';
import { toast } from 'sonner';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { StagedWrite } from '../../workspace/stagedWrites';
import type { WriteQueueRunner } from '../../workspace/writeQueueRunner';
import { TEST_ENDPOINTS_KEY } from './cloudEndpoints';
import type { SignInClient } from './oneDriveAuth';
import { GraphServer } from './testing/graphServer';

let graph: GraphServer;
beforeAll(async () => {
  graph = await GraphServer.start();
});
afterAll(() => graph.stop());

const runners: WriteQueueRunner[] = [];
const stops: (() => void)[] = [];

beforeEach(async () => {
  localStorage.clear();
  sessionStorage.clear();
  await clear();
  await graph.stop();
  graph = await GraphServer.start();
  vi.stubEnv('VITE_CLOUD_TEST_ENDPOINTS', 'true');
  localStorage.setItem(TEST_ENDPOINTS_KEY, JSON.stringify({ graphBase: graph.base }));
});

afterEach(() => {
  for (const runner of runners.splice(0)) runner.stop();
  for (const stop of stops.splice(0)) stop();
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
});

const account = { homeAccountId: 'h', localAccountId: 'l', environment: 'e', tenantId: 't', username: 'u' } as AccountInfo;

/** The sign-in library's stand-in: a signed-in account whose tokens are `issue()`d. */
function fakeLibrary() {
  const library = {
    accounts: [account] as AccountInfo[],
    next: 'graph-token-1',
    lifetimeMs: 3_600_000,
    silentCalls: [] as boolean[],
    popups: 0,
    issue(): AuthenticationResult {
      return { accessToken: library.next, expiresOn: new Date(Date.now() + library.lifetimeMs) } as AuthenticationResult;
    },
  };
  const client: SignInClient = {
    getAllAccounts: () => library.accounts,
    acquireTokenSilent: async ({ forceRefresh }) => {
      library.silentCalls.push(forceRefresh === true);
      if (library.accounts.length === 0) throw new Error('no account');
      return library.issue();
    },
    acquireTokenPopup: async () => {
      library.popups++;
      library.accounts = [account];
      return library.issue();
    },
  };
  return { library, client };
}

/** A fresh interface with OneDrive registered as the app does it. */
async function boot() {
  vi.resetModules();
  const { library, client } = fakeLibrary();
  const auth = await import('./oneDriveAuth');
  auth.resetOneDriveSignIn({ clientId: 'test-client', loadLibrary: async () => {}, createClient: async () => client });
  const { setUpClouds } = await import('../../shell/cloudSetup');
  setUpClouds();
  const services = await import('../fileServices');
  const { useFileSystemStore } = await import('../../workspace/fileSystemStore');
  const queue = await import('../../workspace/writeQueueRunner');
  const { listenForCloudSignOut } = await import('../../shell/cloudSignedOut');
  stops.push(listenForCloudSignOut());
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

  return { state, startRunner, library, auth, session: services.cloudSessionFor('onedrive')! };
}

const staged = (id: string) => idbGet<StagedWrite>(`pending-write:${id}`);
const uploadsOf = (id: string) => graph.requests.filter((r) => r.method === 'PUT' && r.url.includes(`/items/${id}/content`));

async function until(what: string, check: () => boolean | Promise<boolean>, timeoutMs = 20_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`Gave up waiting until ${what}`);
}

function notesFolder() {
  const root = graph.addFolder('root', 'Notes');
  const a = graph.addFile(root, 'a.md', 'old a\n');
  const b = graph.addFile(root, 'b.md', 'old b\n');
  return { root, a, b };
}

/** Signs in, opens "Notes" and note a. */
async function openNotes() {
  const notes = notesFolder();
  const app = await boot();
  await app.session.signIn();
  await app.state().addOneDriveDirectory(notes.root, 'Notes');
  await app.state().openFile(notes.a);
  return { app, ...notes };
}

describe('a OneDrive folder in the workspace', { timeout: 40_000 }, () => {
  it('opens after sign-in, and an edited note reaches the server byte for byte', async () => {
    const { app, root, a } = await openNotes();
    expect(app.library.popups).toBe(0); // the cached account signed in silently
    expect(app.state().directories.map((d) => [d.id, d.source, d.children.map((c) => c.name)])).toEqual([
      [root, 'onedrive', ['a.md', 'b.md']],
    ]);
    await app.state().saveFile(a, 'old a\n- [ ] new task ✓\n');
    expect(graph.text(a)).toBe('old a\n- [ ] new task ✓\n');
    expect(uploadsOf(a)).toHaveLength(1);
    const revision = app.state().fileRevisions[a];
    expect(revision).toBe(JSON.stringify({ cTag: graph.resource(a).cTag, eTag: graph.resource(a).eTag }));
    expect(await staged(a)).toBeUndefined();

    // The next save is checked against the revision the first one returned.
    await app.state().saveFile(a, 'second\n');
    expect(uploadsOf(a)[1].ifMatch).toBe(JSON.parse(revision ?? '{}').eTag);
    expect(graph.text(a)).toBe('second\n');
  });

  it('takes a 412 after a change elsewhere to a conflict, and "keep both" keeps both versions', async () => {
    const { app, root, a } = await openNotes();
    await app.state().saveFile(a, 'mine 1\n');
    graph.editElsewhere(a, 'theirs\n');

    await expect(app.state().saveFile(a, 'mine 2\n')).rejects.toMatchObject({ name: 'SaveConflictError', fileId: a });
    expect(app.state().saveConflicts[a]).toMatchObject({ fileName: 'a.md', payload: 'mine 2\n' });
    expect(graph.text(a)).toBe('theirs\n');

    await app.state().resolveSaveConflict(a, 'both');
    const names = graph.childNames(root);
    const copyName = names.find((n) => n.startsWith('a (conflicted copy '));
    expect(names).toHaveLength(3);
    expect(copyName && graph.text(graph.childId(root, copyName)!)).toBe('mine 2\n');
    expect(graph.text(a)).toBe('theirs\n');
    expect(await app.state().openFile(a)).toBe('theirs\n');
  });

  it('a rename elsewhere (metadata only) does not stop the save', async () => {
    const { app, a } = await openNotes();
    await app.state().saveFile(a, 'mine 1\n');
    graph.touchMetadata(a);
    await app.state().saveFile(a, 'mine 2\n');
    expect(graph.text(a)).toBe('mine 2\n');
    expect(app.state().saveConflicts[a]).toBeUndefined();
  });

  it('while Graph is down the notes keep changing; once back, each latest text arrives exactly once', async () => {
    const { app, a, b } = await openNotes();
    await app.state().openFile(b);
    const { results } = app.startRunner();
    await until('the start-up flush ends', () => results.length === 1);

    graph.down = true;
    for (const [id, texts] of [[a, ['a 1', 'a 2', 'a 3']], [b, ['b 1', 'b 2']]] as const) {
      for (const text of texts) await expect(app.state().saveFile(id, text)).rejects.toBeInstanceOf(TypeError);
    }
    expect((await staged(a))?.payload).toBe('a 3');
    expect((await staged(b))?.payload).toBe('b 2');
    await until('a replay has failed', () => results.some((r) => r.failed > 0));
    const sentWhileDown = graph.requests.length;

    graph.down = false;
    await until('both notes arrive', async () => (await staged(a)) === undefined && (await staged(b)) === undefined);
    const uploads = (id: string) => graph.requests.slice(sentWhileDown).filter((r) => r.method === 'PUT' && r.url.includes(`/items/${id}/content`));
    expect([graph.text(a), graph.text(b)]).toEqual(['a 3', 'b 2']);
    expect([uploads(a).length, uploads(b).length]).toEqual([1, 1]);
    expect(app.state().fileRevisions[a]).toBe(JSON.stringify({ cTag: graph.resource(a).cTag, eTag: graph.resource(a).eTag }));
  });

  it('counts a 429 as a failed attempt and backs off 1 s, then 5 s, before the write lands', async () => {
    const { app, a } = await openNotes();
    const delays: number[] = [];
    const realSetTimeout = globalThis.setTimeout;
    vi.spyOn(globalThis, 'setTimeout').mockImplementation(((fn: (...args: unknown[]) => void, ms?: number, ...args: unknown[]) => {
      delays.push(ms ?? 0);
      return realSetTimeout(fn, ms, ...args);
    }) as typeof setTimeout);
    const isUpload = (r: { method: string; url: string }) => r.method === 'PUT' && r.url.includes(`/items/${a}/content`);
    const tooMany = { status: 429, headers: { 'Retry-After': '1' }, body: { error: { code: 'activityLimitReached', message: 'Too many requests' } } };
    graph.failNext(isUpload, tooMany, 3);

    await expect(app.state().saveFile(a, 'typed')).rejects.toThrow('RATE_LIMITED');
    expect(await staged(a)).toMatchObject({ attempts: 1, lastError: 'RATE_LIMITED' });
    const { runner, results } = app.startRunner();
    await until('two replays have failed', () => results.length === 2);
    expect(results.map((r) => r.failed)).toEqual([1, 1]);
    expect(runner.getState()).toEqual({ status: 'waiting', consecutiveFailures: 2 });
    expect(delays.filter((ms) => ms === 1000 || ms === 5000)).toEqual([1000, 5000]);

    await until('the third replay lands', async () => (await staged(a)) === undefined, 15_000);
    expect(graph.text(a)).toBe('typed');
    expect(uploadsOf(a)).toHaveLength(4);
  });

  it('an expiring token is renewed silently and the write is not lost', async () => {
    const { app, a } = await openNotes();
    // The held token lapses; Graph now only takes the renewed one.
    app.library.next = 'graph-token-2';
    graph.tokens.clear();
    graph.tokens.add('graph-token-2');
    await app.state().saveFile(a, 'after renewal\n');
    expect(graph.text(a)).toBe('after renewal\n');
    expect(uploadsOf(a).map((r) => r.authorization)).toEqual(['Bearer graph-token-1', 'Bearer graph-token-2']);
    expect(app.library.silentCalls.at(-1)).toBe(true);
    expect(await staged(a)).toBeUndefined();
  });

  it('signed out: the write waits in the queue, the notice offers Reconnect, which signs in and sends it', async () => {
    const { app, a } = await openNotes();
    const { results } = app.startRunner();
    await until('the start-up flush ends', () => results.length === 1);
    const info = vi.spyOn(toast, 'info');

    // The account is gone from the library and Graph refuses the token.
    app.library.accounts = [];
    graph.tokens.clear();
    await expect(app.state().saveFile(a, 'written while signed out')).rejects.toMatchObject({ name: 'WriteQueuedError' });
    expect(await staged(a)).toMatchObject({ payload: 'written while signed out', attempts: 0 });
    expect(info).toHaveBeenCalledWith(
      'Signed out of OneDrive. Reconnect to carry on; changes not uploaded yet are kept.',
      expect.objectContaining({ id: 'reauth-onedrive', duration: Infinity }),
    );

    graph.tokens.add('graph-token-3');
    app.library.next = 'graph-token-3';
    const [, options] = info.mock.calls[0] as [string, { action: { label: string; onClick(): void } }];
    expect(options.action.label).toBe('Reconnect');
    options.action.onClick();
    await until('the write arrives', async () => (await staged(a)) === undefined);
    expect(app.library.popups).toBe(1);
    expect(graph.text(a)).toBe('written while signed out');
  });
});
