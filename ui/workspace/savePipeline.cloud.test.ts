// @vitest-environment jsdom
import 'fake-indexeddb/auto';
import { clear, get as idbGet, keys as idbKeys } from 'idb-keyval';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  EntryExistsError,
  WriteConflictError,
  type FileInfo,
  type FileNode,
  type FileService,
  type RevisionToken,
  type RootFolderNode,
  type TrackedWriteOptions,
} from '../services/fileService';
import type { FlushCounts } from './savePipeline';
import type { StagedWrite } from './stagedWrites';
import type { WriteQueueRunner } from './writeQueueRunner';

// Cloud saves from the store down to a service, through the browser database and the
// write-queue runner. The cloud is an in-memory service with a real revision check; the
// browser's connection is the navigator flag plus real online/offline events.

type CloudKind = 'onedrive' | 'google-drive';

class CloudAuthError extends Error {
  override name = 'CloudAuthError';
  constructor(readonly source: CloudKind) {
    super(`Signed out of ${source}`);
  }
}

interface CloudItem {
  id: string;
  name: string;
  type: 'file' | 'folder';
  parentId: string | null;
  text: string;
  revision: string;
}

/** A cloud drive held in memory: what "the server" has, whatever the app does. */
class MemoryCloud implements FileService {
  /** Requests fail like a fetch without a network. */
  networkDown = false;
  /** Requests fail like a session whose token cannot be renewed. */
  signedOut = false;
  /** Every upload that reached the service, in order, and whether it was stored. */
  readonly uploads: { id: string; text: string; stored: boolean }[] = [];
  private readonly items = new Map<string, CloudItem>();
  private serial = 0;
  private hold: Promise<void> | undefined;

  constructor(
    readonly source: CloudKind,
    private readonly prefix: string,
  ) {}

  seedFolder(name: string, parentId: string | null = null): string {
    return this.add(parentId, name, 'folder', '').id;
  }

  seedFile(parentId: string, name: string, text: string): string {
    return this.add(parentId, name, 'file', text).id;
  }

  /** Another device saves the file. */
  changeElsewhere(id: string, text: string): void {
    const item = this.file(id);
    item.text = text;
    item.revision = this.nextRevision();
  }

  textOf(id: string): string {
    return this.file(id).text;
  }

  revisionOf(id: string): string {
    return this.file(id).revision;
  }

  /** Keeps the next upload in flight, before the server has looked at it, until released. */
  holdNextUpload(): () => void {
    let release!: () => void;
    this.hold = new Promise<void>((resolve) => {
      release = resolve;
    });
    return release;
  }

  async addDirectory(): Promise<RootFolderNode> {
    throw new Error('Use OneDriveFolderPicker instead');
  }

  async addDirectoryById(folderId: string, name: string): Promise<RootFolderNode> {
    return { id: folderId, name, source: this.source, children: await this.listDirectory(folderId) };
  }

  async listDirectory(folderId: string): Promise<FileNode[]> {
    this.reach();
    if (this.get(folderId).type !== 'folder') throw new Error(`Not a folder: ${folderId}`);
    return [...this.items.values()].filter((item) => item.parentId === folderId).map((item) => this.node(item));
  }

  async listAllEntries(folderId: string): Promise<FileNode[]> {
    return this.listDirectory(folderId);
  }

  async readFile(id: string): Promise<string> {
    this.reach();
    return this.file(id).text;
  }

  async readBytes(id: string): Promise<Uint8Array> {
    return new TextEncoder().encode(await this.readFile(id));
  }

  async writeBytes(id: string, bytes: Uint8Array): Promise<void> {
    await this.writeFileTracked(id, new TextDecoder().decode(bytes));
  }

  async writeFile(id: string, text: string): Promise<void> {
    await this.writeFileTracked(id, text);
  }

  async getRevision(id: string): Promise<RevisionToken> {
    this.reach();
    return this.file(id).revision;
  }

  async writeFileTracked(id: string, text: string, options: TrackedWriteOptions = {}): Promise<{ revision: RevisionToken }> {
    const upload = { id, text, stored: false };
    this.uploads.push(upload);
    this.reach();
    const hold = this.hold;
    this.hold = undefined;
    await hold;
    const item = this.items.get(id);
    const current = item?.type === 'file' ? item.revision : null;
    if (options.ifMatch !== undefined && options.ifMatch !== current) {
      throw new WriteConflictError(id, options.ifMatch, current);
    }
    const file = this.file(id);
    file.text = text;
    file.revision = this.nextRevision();
    upload.stored = true;
    return { revision: file.revision };
  }

  async createFile(folderId: string, name: string): Promise<FileNode> {
    this.reach();
    return this.node(this.add(folderId, name, 'file', ''));
  }

  async createFolder(folderId: string, name: string): Promise<FileNode> {
    this.reach();
    return this.node(this.add(folderId, name, 'folder', ''));
  }

  async duplicateFile(id: string): Promise<FileNode> {
    this.reach();
    const original = this.file(id);
    const dot = original.name.lastIndexOf('.');
    const name = dot > 0 ? `${original.name.slice(0, dot)} (copy)${original.name.slice(dot)}` : `${original.name} (copy)`;
    return this.node(this.add(original.parentId, name, 'file', original.text));
  }

  async deleteFile(id: string): Promise<void> {
    this.reach();
    this.get(id);
    const doomed = [id];
    for (let i = 0; i < doomed.length; i++) {
      for (const item of this.items.values()) if (item.parentId === doomed[i]) doomed.push(item.id);
    }
    for (const gone of doomed) this.items.delete(gone);
  }

  async renameFile(id: string, newName: string): Promise<FileNode> {
    this.reach();
    const item = this.get(id);
    this.refuseClash(item.parentId, newName, id);
    item.name = newName;
    return this.node(item);
  }

  async moveFile(id: string, folderId: string): Promise<FileNode> {
    this.reach();
    const item = this.get(id);
    this.refuseClash(folderId, item.name, id);
    item.parentId = folderId;
    return this.node(item);
  }

  async getFileInfo(id: string): Promise<FileInfo> {
    this.reach();
    const item = this.get(id);
    return { name: item.name, type: item.type, webUrl: `https://cloud.invalid/${id}` };
  }

  isSupportedFile(name: string): boolean {
    return /\.(md|txt|html|canvas)$/i.test(name);
  }

  private reach(): void {
    if (this.signedOut) throw new CloudAuthError(this.source);
    if (this.networkDown) throw new TypeError('Failed to fetch');
  }

  private nextRevision(): string {
    return `${this.prefix}-rev-${++this.serial}`;
  }

  /** Like OneDrive: names of one folder are unique without regard to case. */
  private refuseClash(parentId: string | null, name: string, except?: string): void {
    const lower = name.toLowerCase();
    for (const item of this.items.values()) {
      if (item.parentId === parentId && item.id !== except && item.name.toLowerCase() === lower) throw new EntryExistsError(name);
    }
  }

  private add(parentId: string | null, name: string, type: 'file' | 'folder', text: string): CloudItem {
    if (parentId !== null) this.refuseClash(parentId, name);
    const item: CloudItem = { id: `${this.prefix}-${++this.serial}`, name, type, parentId, text, revision: this.nextRevision() };
    this.items.set(item.id, item);
    return item;
  }

  private get(id: string): CloudItem {
    const item = this.items.get(id);
    if (!item) throw new Error(`itemNotFound: ${id}`);
    return item;
  }

  private file(id: string): CloudItem {
    const item = this.get(id);
    if (item.type !== 'file') throw new Error(`Not a file: ${id}`);
    return item;
  }

  private node(item: CloudItem): FileNode {
    return { id: item.id, name: item.name, type: item.type, ...(item.parentId === null ? {} : { parentId: item.parentId }) };
  }
}

// --- the browser's connection -------------------------------------------------------------

let online = true;

function goOnline(value: boolean): void {
  online = value;
  window.dispatchEvent(new Event(value ? 'online' : 'offline'));
}

beforeAll(() => {
  for (const target of new Set([navigator, window.navigator])) {
    Object.defineProperty(target, 'onLine', { configurable: true, get: () => online });
  }
});

afterAll(() => {
  for (const target of new Set([navigator, window.navigator])) Reflect.deleteProperty(target, 'onLine');
});

// --- a fresh interface per test (or per "restart") ----------------------------------------

const runners: WriteQueueRunner[] = [];

async function boot(...clouds: MemoryCloud[]) {
  vi.resetModules();
  const services = await import('../services/fileServices');
  for (const cloud of clouds) services.registerCloudService(cloud.source, async () => cloud);
  const { useFileSystemStore } = await import('./fileSystemStore');
  const pipeline = await import('./savePipeline');
  const queue = await import('./writeQueueRunner');
  const { editorStore } = await import('../editor/editorStore');
  const { formatMessage, messages } = await import('../shell/messages');
  const state = () => useFileSystemStore.getState();

  /** The application's runner, replaying through the store; `results` collects every flush. */
  function startRunner() {
    const results: FlushCounts[] = [];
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

  return { state, pipeline, editorStore, formatMessage, messages, startRunner };
}

const stagedKey = (id: string) => `pending-write:${id}`;
const staged = (id: string) => idbGet<StagedWrite>(stagedKey(id));
const counts = (partial: Partial<FlushCounts>): FlushCounts => ({ sent: 0, failed: 0, skipped: 0, conflicted: 0, ...partial });

// fake-indexeddb finishes its requests in real macrotasks (setImmediate is never faked here).
const macrotask = () => new Promise<void>((resolve) => setImmediate(resolve));

async function until(what: string, check: () => boolean | Promise<boolean>): Promise<void> {
  for (let i = 0; i < 500; i++) {
    if (await check()) return;
    await macrotask();
  }
  throw new Error(`Gave up waiting until ${what}`);
}

/** Lets everything already started run to its end, without moving the clock. */
async function settle(): Promise<void> {
  for (let i = 0; i < 30; i++) await macrotask();
}

/** A OneDrive folder "Notes" with a.md, b.md and c.md. */
function oneDrive() {
  const cloud = new MemoryCloud('onedrive', 'od');
  const root = cloud.seedFolder('Notes');
  const a = cloud.seedFile(root, 'a.md', 'old a');
  const b = cloud.seedFile(root, 'b.md', 'old b');
  const c = cloud.seedFile(root, 'c.md', 'old c');
  return { cloud, root, a, b, c };
}

beforeEach(async () => {
  online = true;
  localStorage.clear();
  await clear();
});

afterEach(() => {
  for (const runner of runners.splice(0)) runner.stop();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('saving while offline', () => {
  it('stages the save, reports it queued, and uploads it when the browser is back online', async () => {
    const { cloud, root, a } = oneDrive();
    const app = await boot(cloud);
    await app.state().addOneDriveDirectory(root, 'Notes');
    expect(await app.state().openFile(a)).toBe('old a');
    const openedAt = cloud.revisionOf(a);
    const { runner, results } = app.startRunner();
    await until('the start-up flush ends', () => results.length === 1);

    goOnline(false);
    expect(runner.getState().status).toBe('offline');
    for (const text of ['draft 1', 'draft 2']) {
      const saving = app.state().saveFile(a, text);
      await expect(saving).rejects.toBeInstanceOf(app.pipeline.WriteQueuedError);
      await expect(saving).rejects.toMatchObject({
        name: 'WriteQueuedError',
        fileId: a,
        message: `Write for ${a} is queued until the connection returns`,
      });
    }

    expect(await staged(a)).toMatchObject({
      fileId: a,
      fileName: 'a.md',
      payload: 'draft 2',
      source: 'onedrive',
      attempts: 0,
      baseRevision: openedAt,
    });
    expect(app.state().fileContents[a]).toBe('draft 2');
    expect(cloud.uploads).toEqual([]);
    expect(cloud.textOf(a)).toBe('old a');

    goOnline(true);
    await until('the replay ends', () => results.length === 2);
    await settle();

    expect(cloud.uploads).toEqual([{ id: a, text: 'draft 2', stored: true }]);
    expect(cloud.textOf(a)).toBe('draft 2');
    expect(await staged(a)).toBeUndefined();
    expect(app.state().fileRevisions[a]).toBe(cloud.revisionOf(a));
    expect(results).toEqual([counts({}), counts({ sent: 1 })]);
    expect(runner.getState()).toEqual({ status: 'idle', consecutiveFailures: 0 });
  });

  it('replays a file whose revision was never learned without a revision check, as an online save would', async () => {
    const { cloud, root } = oneDrive();
    const app = await boot(cloud);
    await app.state().addOneDriveDirectory(root, 'Notes');
    // A new note (a quick file moved into the folder, say) is saved before anyone opened it.
    const fresh = await app.state().createFile(root, 'fresh.md');
    expect(fresh).not.toBeNull();
    const id = fresh!.id;
    expect(app.state().fileRevisions[id]).toBeUndefined();

    goOnline(false);
    await expect(app.state().saveFile(id, 'first words')).rejects.toMatchObject({ name: 'WriteQueuedError' });
    expect(await staged(id)).toMatchObject({ payload: 'first words', baseRevision: null });

    goOnline(true);
    expect(await app.state().flushPendingWrites()).toEqual(counts({ sent: 1 }));
    expect(cloud.textOf(id)).toBe('first words');
    expect(await staged(id)).toBeUndefined();
    expect(app.state().saveConflicts[id]).toBeUndefined();
  });

  it.each([
    { connected: false, queued: true, uploaded: 'old a' },
    { connected: true, queued: false, uploaded: 'old a!' },
  ])('editFile while online is $connected reports queued $queued', async ({ connected, queued, uploaded }) => {
    const { cloud, root, a } = oneDrive();
    const app = await boot(cloud);
    await app.state().addOneDriveDirectory(root, 'Notes');
    goOnline(connected);

    const result = await app.state().editFile(a, 'a.md', (text) => `${text}!`);

    expect(result).toEqual({ content: 'old a!', queued });
    expect(cloud.textOf(a)).toBe(uploaded);
    expect((await staged(a))?.payload).toBe(queued ? 'old a!' : undefined);
    expect(app.state().fileContents[a]).toBe('old a!');
  });
});

describe('replaying staged writes', () => {
  it('retries a failing upload after 1, 5, 15, 30, 60, 60 … s and skips it after 10 failures', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const { cloud, root, a } = oneDrive();
    const app = await boot(cloud);
    await app.state().addOneDriveDirectory(root, 'Notes');
    await app.state().openFile(a);
    goOnline(false);
    const { runner, results } = app.startRunner();
    await expect(app.state().saveFile(a, 'draft')).rejects.toMatchObject({ name: 'WriteQueuedError' });

    // Back online, but every request still fails as a fetch does without a network.
    cloud.networkDown = true;
    goOnline(true);
    await until('the first replay ends', () => results.length === 1);
    expect(cloud.uploads).toHaveLength(1);
    expect(await staged(a)).toMatchObject({ attempts: 1, lastError: 'Failed to fetch' });

    const delays = [1000, 5000, 15000, 30000, 60000, 60000, 60000, 60000, 60000, 60000];
    for (const [index, delay] of delays.entries()) {
      const attemptsSoFar = index + 1;
      expect(runner.getState()).toEqual({ status: 'waiting', consecutiveFailures: attemptsSoFar });
      await vi.advanceTimersByTimeAsync(delay - 1);
      await settle();
      expect(cloud.uploads, `no retry before ${delay} ms`).toHaveLength(attemptsSoFar);

      await vi.advanceTimersByTimeAsync(1);
      await until(`flush ${attemptsSoFar + 1} ends`, () => results.length === attemptsSoFar + 1);
      await settle();
      if (attemptsSoFar < 10) {
        expect(cloud.uploads, `retry after ${delay} ms`).toHaveLength(attemptsSoFar + 1);
        expect(results.at(-1)).toEqual(counts({ failed: 1 }));
        expect((await staged(a))?.attempts).toBe(attemptsSoFar + 1);
      }
    }

    // The eleventh flush leaves the write alone: it stays staged but is no longer tried.
    expect(results.at(-1)).toEqual(counts({ skipped: 1 }));
    expect(cloud.uploads).toHaveLength(10);
    expect(await staged(a)).toMatchObject({ payload: 'draft', attempts: 10, lastError: 'Failed to fetch' });
    expect(runner.getState()).toEqual({ status: 'idle', consecutiveFailures: 0 });
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(results).toHaveLength(11);

    cloud.networkDown = false;
    expect(await app.state().flushPendingWrites()).toEqual(counts({ skipped: 1 }));
    expect(cloud.uploads).toHaveLength(10);
    expect(cloud.textOf(a)).toBe('old a');
  });

  it('queues saves to a signed-out source and skips that source after its first refusal', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const { cloud, root, a, b, c } = oneDrive();
    const drive = new MemoryCloud('google-drive', 'gd');
    const driveRoot = drive.seedFolder('Drive notes');
    const g = drive.seedFile(driveRoot, 'g.md', 'old g');
    const app = await boot(cloud, drive);
    await app.state().addOneDriveDirectory(root, 'Notes');
    await app.state().addDriveDirectory(driveRoot, 'Drive notes');
    for (const id of [a, b, c, g]) await app.state().openFile(id);

    cloud.signedOut = true;
    drive.networkDown = true;
    // Staged in this order: a, b, then the Drive note, then c.
    const saves: [string, string][] = [
      [a, 'new a'],
      [b, 'new b'],
      [g, 'new g'],
      [c, 'new c'],
    ];
    for (const [index, [id, text]] of saves.entries()) {
      vi.setSystemTime(1000 * (index + 1));
      const saving = app.state().saveFile(id, text);
      if (id === g) {
        await expect(saving).rejects.toThrow(new TypeError('Failed to fetch'));
      } else {
        await expect(saving).rejects.toBeInstanceOf(app.pipeline.WriteQueuedError);
        expect(app.state().fileContents[id]).toBe(text);
      }
    }
    for (const id of [a, b, c]) expect(await staged(id)).toMatchObject({ source: 'onedrive', attempts: 0 });
    expect(await staged(g)).toMatchObject({ source: 'google-drive', attempts: 1 });

    drive.networkDown = false;
    const refusedBefore = cloud.uploads.length;
    expect(await app.state().flushPendingWrites()).toEqual(counts({ sent: 1, skipped: 3 }));

    expect(cloud.uploads.slice(refusedBefore)).toEqual([{ id: a, text: 'new a', stored: false }]);
    for (const id of [a, b, c]) {
      const record = await staged(id);
      expect(record).toMatchObject({ attempts: 0 });
      expect(record?.lastError).toBeUndefined();
    }
    expect(drive.textOf(g)).toBe('new g');
    expect(await staged(g)).toBeUndefined();

    cloud.signedOut = false;
    expect(await app.state().flushPendingWrites()).toEqual(counts({ sent: 3 }));
    expect([a, b, c].map((id) => cloud.textOf(id))).toEqual(['new a', 'new b', 'new c']);
    expect((await idbKeys()).filter((key) => String(key).startsWith('pending-write:'))).toEqual([]);
  });
});

describe('a replay and a live save of the same note', () => {
  async function stagedDraft() {
    const { cloud, root, a } = oneDrive();
    const app = await boot(cloud);
    await app.state().addOneDriveDirectory(root, 'Notes');
    await app.state().openFile(a);
    goOnline(false);
    await expect(app.state().saveFile(a, 'draft')).rejects.toMatchObject({ name: 'WriteQueuedError' });
    goOnline(true);
    return { app, cloud, a };
  }

  it('a save made while the replay is uploading waits for it instead of conflicting with it', async () => {
    const { app, cloud, a } = await stagedDraft();
    const release = cloud.holdNextUpload();
    const flushing = app.state().flushPendingWrites();
    await until('the replay is in flight', () => cloud.uploads.length === 1);

    const saving = app.state().saveFile(a, 'draft, continued');
    await settle();
    expect(cloud.uploads).toHaveLength(1);
    release();

    expect(await flushing).toEqual(counts({ sent: 1 }));
    await expect(saving).resolves.toBeUndefined();
    expect(cloud.uploads).toEqual([
      { id: a, text: 'draft', stored: true },
      { id: a, text: 'draft, continued', stored: true },
    ]);
    expect(cloud.textOf(a)).toBe('draft, continued');
    expect(app.state().saveConflicts).toEqual({});
    expect(await staged(a)).toBeUndefined();
  });

  it.each([
    ['uploading', true],
    ['still being staged', false],
  ])('a flush leaves alone a note whose save is %s', async (_, waitForUpload) => {
    const { app, cloud, a } = await stagedDraft();
    const release = cloud.holdNextUpload();
    const saving = app.state().saveFile(a, 'newer');
    if (waitForUpload) await until('the save is in flight', () => cloud.uploads.length === 1);

    const flushing = app.state().flushPendingWrites();
    await settle();
    release();
    expect(await flushing).toEqual(counts({}));
    await expect(saving).resolves.toBeUndefined();

    expect(cloud.uploads).toEqual([{ id: a, text: 'newer', stored: true }]);
    expect(app.state().saveConflicts).toEqual({});
    expect(await staged(a)).toBeUndefined();
  });
});

describe('conflicts', () => {
  it('turns a replay over a remote change into a conflict that survives a restart and is settled by "mine"', async () => {
    const { cloud, root, a } = oneDrive();
    let app = await boot(cloud);
    await app.state().addOneDriveDirectory(root, 'Notes');
    await app.state().openFile(a);

    goOnline(false);
    await expect(app.state().saveFile(a, 'mine')).rejects.toMatchObject({ name: 'WriteQueuedError' });
    cloud.changeElsewhere(a, 'theirs');
    const theirRevision = cloud.revisionOf(a);
    goOnline(true);

    expect(await app.state().flushPendingWrites()).toEqual(counts({ conflicted: 1 }));
    expect(await staged(a)).toMatchObject({
      payload: 'mine',
      conflict: true,
      attempts: 1,
      lastError: `File changed remotely (server revision ${theirRevision})`,
    });
    expect(app.state().saveConflicts[a]).toEqual({ fileId: a, fileName: 'a.md', payload: 'mine', staged: true });
    expect(cloud.textOf(a)).toBe('theirs');

    const uploadsSoFar = cloud.uploads.length;
    expect(await app.state().flushPendingWrites()).toEqual(counts({ conflicted: 1 }));
    // Further saves only update the held version.
    await expect(app.state().saveFile(a, 'mine, later')).rejects.toMatchObject({ name: 'SaveConflictError', fileId: a });
    expect(await app.state().flushPendingWrites()).toEqual(counts({ conflicted: 1 }));
    expect(cloud.uploads).toHaveLength(uploadsSoFar);
    expect(app.state().saveConflicts[a]).toMatchObject({ payload: 'mine, later', staged: true });
    expect(await staged(a)).toMatchObject({ payload: 'mine, later', conflict: true });

    // Restart: new modules, the same browser database, the same cloud.
    app = await boot(cloud);
    await app.state().addOneDriveDirectory(root, 'Notes');
    expect(app.state().saveConflicts).toEqual({});
    await app.state().loadSaveConflicts();
    expect(app.state().saveConflicts[a]).toEqual({ fileId: a, fileName: 'a.md', payload: 'mine, later', staged: true });
    expect(await app.state().openFile(a)).toBe('mine, later');

    app.editorStore.getState().openFile(a, 'a.md');
    app.editorStore.getState().setDirty(a, true);
    app.editorStore.getState().setSaveStatus(a, 'conflict');
    await app.state().resolveSaveConflict(a, 'mine');

    expect(cloud.textOf(a)).toBe('mine, later');
    expect(cloud.uploads.at(-1)).toEqual({ id: a, text: 'mine, later', stored: true });
    expect(await staged(a)).toBeUndefined();
    expect(app.state().saveConflicts[a]).toBeUndefined();
    expect(app.state().fileRevisions[a]).toBe(cloud.revisionOf(a));
    expect(app.editorStore.getState().fileStatus[a]).toEqual({ dirty: false, saveStatus: 'saved' });
    expect(await app.state().flushPendingWrites()).toEqual(counts({}));
  });

  it('drops saves of a note whose conflict is being discarded, and refuses them once its reload failed', async () => {
    const { cloud, root, a } = oneDrive();
    const app = await boot(cloud);
    await app.state().addOneDriveDirectory(root, 'Notes');
    await app.state().openFile(a);
    cloud.changeElsewhere(a, 'theirs');

    await expect(app.state().saveFile(a, 'mine')).rejects.toMatchObject({ name: 'SaveConflictError' });
    expect(await staged(a)).toMatchObject({ conflict: true });
    // The choice waits in the note's save queue behind one save, and another save waits behind it.
    const before = app.state().saveFile(a, 'mine, before the choice');
    const choice = app.state().resolveSaveConflict(a, 'theirs');
    const after = app.state().saveFile(a, 'mine, after the choice');
    await expect(before).rejects.toMatchObject({ name: 'SaveConflictError' });
    await choice;
    await expect(after).resolves.toBeUndefined();
    expect(app.state().saveConflicts[a]).toMatchObject({ discarding: true });
    expect(app.state().fileReloads[a]).toBe(1);
    expect(app.state().fileContents[a]).toBeUndefined();
    expect(await staged(a)).toBeUndefined();

    const uploadsSoFar = cloud.uploads.length;
    // A debounced save of the dropped version arriving after the choice.
    await expect(app.state().saveFile(a, 'mine, late keystroke')).resolves.toBeUndefined();
    expect(cloud.uploads).toHaveLength(uploadsSoFar);
    expect(cloud.textOf(a)).toBe('theirs');
    expect(await staged(a)).toBeUndefined();

    cloud.networkDown = true;
    await expect(app.state().openFile(a)).rejects.toThrow('Failed to fetch');
    expect(app.state().saveConflicts[a]).toMatchObject({ discarding: true, reloadFailed: true });
    const refusal = app.formatMessage(app.messages.SAVE_CONFLICT_RELOAD_FAILED, { name: 'a.md' });
    cloud.networkDown = false;
    await expect(app.state().saveFile(a, 'mine, again')).rejects.toThrow(refusal);
    expect(cloud.uploads).toHaveLength(uploadsSoFar);
    expect(await staged(a)).toBeUndefined();

    // Opening the note successfully ends the refusal.
    expect(await app.state().openFile(a)).toBe('theirs');
    expect(app.state().saveConflicts[a]).toBeUndefined();
    await app.state().saveFile(a, 'theirs, edited');
    expect(cloud.textOf(a)).toBe('theirs, edited');
  });
});
