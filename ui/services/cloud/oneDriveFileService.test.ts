import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { EntryExistsError, WriteConflictError } from '../fileService';
import type { CloudProvider } from './cloudRequest';
import { CloudAuthError, CloudTimeoutError, RateLimitError } from './cloudRequest';
import { OneDriveFileService, oneDriveRevision, parseOneDriveRevision } from './oneDriveFileService';
import { GraphServer } from './testing/graphServer';

let graph: GraphServer;
let token = 'graph-token-1';
let renewals: (string | null)[] = [];
const provider: CloudProvider = {
  name: 'OneDrive',
  source: 'onedrive',
  currentToken: () => token,
  renewToken: async () => {
    const next = renewals.shift() ?? null;
    if (next) token = next;
    return next;
  },
};
let service: OneDriveFileService;

beforeAll(async () => {
  graph = await GraphServer.start();
});
afterAll(() => graph.stop());
beforeEach(async () => {
  await graph.stop();
  graph = await GraphServer.start();
  token = 'graph-token-1';
  renewals = [];
  service = new OneDriveFileService({ graphBase: graph.base, provider });
});
afterEach(() => vi.useRealTimers());

const puts = () => graph.requests.filter((r) => r.method === 'PUT');

describe('listing', () => {
  it('joins a folder of 450 notes from three pages in name order, keeping folders and notes only', async () => {
    const folder = graph.addFolder('root', 'Notes');
    const names = Array.from({ length: 450 }, (_, i) => `note ${String(i).padStart(3, '0')}.md`);
    for (const name of [...names].reverse()) graph.addFile(folder, name, `# ${name}`);
    graph.addFile(folder, 'photo.png', 'png');
    graph.addFile(folder, 'README', 'readme');
    graph.addFile(folder, '.hidden.md', 'dot names are not hidden');
    graph.addFile(folder, 'Board.CANVAS', '{}');
    graph.addFolder(folder, 'images');

    const listed = await service.listDirectory(folder);

    expect(graph.requests.filter((r) => r.url.includes('/children'))).toHaveLength(3);
    expect(listed.map((n) => n.name)).toEqual(['.hidden.md', 'Board.CANVAS', 'images', ...names]);
    expect(listed.find((n) => n.name === 'images')?.type).toBe('folder');
    expect(new Set(listed.map((n) => n.parentId))).toEqual(new Set([folder]));
    expect(graph.requests[0].url).toContain('?$top=200&$orderby=name');
  });

  it('lists 1,000 entries of the drive top in five pages, each asked for once', async () => {
    for (let i = 0; i < 1000; i++) graph.addFile('root', `n${String(i).padStart(4, '0')}.md`, '');
    const listed = await service.listDirectory('root');
    expect(listed).toHaveLength(1000);
    expect(listed[999]).toMatchObject({ name: 'n0999.md', parentId: 'root' });
    const pages = graph.requests.map((r) => r.url);
    expect(pages).toHaveLength(5);
    expect(new Set(pages).size).toBe(5);
    expect(pages[0]).toMatch(/^\/v1\.0\/me\/drive\/root\/children\?/);
  });

  it('stops at a page link outside Graph, naming its origin, and shows nothing of the folder', async () => {
    graph.addFile('root', 'a.md', '');
    graph.failNext((r) => r.url.includes('/children'), {
      status: 200,
      body: { value: [{ id: 'x', name: 'a.md', file: {} }], '@odata.nextLink': 'https://evil.example:8443/v1.0/me/drive/root/children?$skiptoken=1' },
    });
    await expect(service.listDirectory('root')).rejects.toThrow(
      'OneDrive sent a folder page link outside Microsoft Graph (https://evil.example:8443); stopped listing.',
    );
  });

  it('listAllEntries keeps every kind of file; the picker gets the first page of subfolders only', async () => {
    graph.addFile('root', 'photo.png', '');
    for (let i = 0; i < 205; i++) graph.addFolder('root', `f${String(i).padStart(3, '0')}`);
    const all = await service.listAllEntries('root');
    expect(all).toHaveLength(206);
    graph.requests.length = 0;
    const folders = await service.listFolders('root');
    expect(folders).toHaveLength(200);
    expect(folders[0]).toEqual({ id: graph.childId('root', 'f000'), name: 'f000' });
    expect(graph.requests).toHaveLength(1);
    expect(graph.requests[0].url).toContain('$filter=folder ne null&$select=id,name&$top=200&$orderby=name');
  });
});

describe('revision tokens', () => {
  it.each([
    [null, null],
    ['"{A},3"', { cTag: null, eTag: '"{A},3"' }],
    ['{"cTag":"c1","eTag":"e1"}', { cTag: 'c1', eTag: 'e1' }],
    ['{"eTag":"e1"}', { cTag: null, eTag: 'e1' }],
    ['{not json', { cTag: null, eTag: '{not json' }],
  ])('%j reads back as %j', (token, parts) => {
    expect(parseOneDriveRevision(token)).toEqual(parts);
  });

  it('is built from cTag and eTag, and null without an eTag', () => {
    expect(oneDriveRevision({ eTag: 'e', cTag: 'c' })).toBe('{"cTag":"c","eTag":"e"}');
    expect(oneDriveRevision({ eTag: 'e' })).toBe('{"cTag":null,"eTag":"e"}');
    expect(oneDriveRevision({ cTag: 'c' })).toBeNull();
  });
});

describe('tracked writes', () => {
  it('writes the text the server then stores, and returns the revision the server now has', async () => {
    const id = graph.addFile('root', 'a.md', 'old');
    const base = await service.getRevision(id);
    const { revision } = await service.writeFileTracked(id, 'new ✓ text', { ifMatch: base });
    expect(graph.text(id)).toBe('new ✓ text');
    expect(revision).toBe(await service.getRevision(id));
    expect(revision).not.toBe(base);
    expect(await service.readFile(id)).toBe('new ✓ text');
  });

  type Case = [name: string, elsewhere: (id: string) => void, outcome: 'written' | 'conflict', putCount: number];
  it.each<Case>([
    ['a metadata-only change elsewhere is retried once with the current eTag', (id) => graph.touchMetadata(id), 'written', 2],
    ['a content change elsewhere is a conflict carrying the current token', (id) => graph.editElsewhere(id, 'theirs'), 'conflict', 1],
  ])('%s', async (_name, elsewhere, outcome, putCount) => {
    const id = graph.addFile('root', 'a.md', 'base');
    const base = await service.getRevision(id);
    elsewhere(id);
    const current = await service.getRevision(id);
    const result = await service.writeFileTracked(id, 'mine', { ifMatch: base }).catch((e: unknown) => e);
    expect(puts()).toHaveLength(putCount);
    if (outcome === 'written') {
      expect(graph.text(id)).toBe('mine');
      expect(puts()[1].ifMatch).toBe(parseOneDriveRevision(current)?.eTag);
    } else {
      expect(result).toBeInstanceOf(WriteConflictError);
      expect(result).toMatchObject({ fileId: id, expectedRevision: base, actualRevision: current });
      expect(graph.text(id)).toBe('theirs');
    }
  });

  it('a second 412 after the metadata-only retry is a conflict', async () => {
    const id = graph.addFile('root', 'a.md', 'base');
    const base = await service.getRevision(id);
    graph.touchMetadata(id);
    graph.failNext((r) => r.method === 'PUT', { status: 412, body: { error: { code: 'resourceModified', message: 'x' } } }, 2);
    await expect(service.writeFileTracked(id, 'mine', { ifMatch: base })).rejects.toBeInstanceOf(WriteConflictError);
    expect(puts()).toHaveLength(2);
    expect(graph.text(id)).toBe('base');
  });

  it('uses a token without "{" as a bare eTag, and writes unconditionally without one', async () => {
    const id = graph.addFile('root', 'a.md', 'base');
    const eTag = parseOneDriveRevision(await service.getRevision(id))?.eTag as string;
    await service.writeFileTracked(id, 'one', { ifMatch: eTag });
    expect(puts()[0].ifMatch).toBe(eTag);
    graph.editElsewhere(id, 'theirs');
    await service.writeFileTracked(id, 'two');
    expect(puts()[1].ifMatch).toBeUndefined();
    expect(graph.text(id)).toBe('two');
  });

  it('a file deleted meanwhile is a conflict with no current revision', async () => {
    const id = graph.addFile('root', 'a.md', 'base');
    const base = await service.getRevision(id);
    await service.deleteFile(id);
    await expect(service.writeFileTracked(id, 'mine', { ifMatch: base })).rejects.toMatchObject({
      name: 'WriteConflictError',
      actualRevision: null,
    });
  });

  it('an expired token is renewed and the write goes through once', async () => {
    const id = graph.addFile('root', 'a.md', 'base');
    graph.tokens.clear();
    graph.tokens.add('graph-token-2');
    renewals = ['graph-token-2'];
    await service.writeFileTracked(id, 'after renewal', { ifMatch: await service.getRevision(id) });
    expect(graph.text(id)).toBe('after renewal');
    expect(puts().map((r) => r.authorization)).toEqual(['Bearer graph-token-2']);
  });

  it.each([
    ['429', { status: 429, headers: { 'Retry-After': '3' }, body: { error: { code: 'activityLimitReached', message: 'slow down' } } }, RateLimitError],
    ['403 userRateLimitExceeded', { status: 403, body: { error: { code: 'userRateLimitExceeded', message: 'x' } } }, RateLimitError],
    ['401 twice', { status: 401, body: {} }, CloudAuthError],
  ] as const)('an upload answered %s fails with the matching error and changes nothing', async (_n, answer, kind) => {
    const id = graph.addFile('root', 'a.md', 'base');
    renewals = ['graph-token-1'];
    graph.failNext((r) => r.method === 'PUT', answer, 2);
    await expect(service.writeFileTracked(id, 'mine')).rejects.toBeInstanceOf(kind);
    expect(graph.text(id)).toBe('base');
  });

  it('a download that gets no answer in 120 seconds times out naming OneDrive and 120 seconds', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const id = graph.addFile('root', 'a.md', 'base');
    graph.latencyMs = 1e9;
    const pending = service.readFile(id).catch((e: unknown) => e);
    await vi.waitFor(() => expect(vi.getTimerCount()).toBeGreaterThan(1), { interval: 5 });
    await vi.advanceTimersByTimeAsync(119_000);
    expect(await Promise.race([pending, 'still waiting'])).toBe('still waiting');
    await vi.advanceTimersByTimeAsync(1_000);
    const error = await pending;
    expect(error).toBeInstanceOf(CloudTimeoutError);
    expect((error as Error).message).toContain('OneDrive did not answer within 120 seconds');
  });
});

describe('entries', () => {
  it('creates files exclusively: an existing name fails and keeps its content', async () => {
    const folder = graph.addFolder('root', 'Notes');
    graph.addFile(folder, 'taken.md', 'keep me');
    await expect(service.createFile(folder, 'Taken.md')).rejects.toBeInstanceOf(EntryExistsError);
    expect(graph.text(graph.childId(folder, 'taken.md') as string)).toBe('keep me');
    const created = await service.createFile(folder, 'new #1.md');
    expect(created).toMatchObject({ name: 'new #1.md', type: 'file', parentId: folder });
    expect(graph.text(created.id)).toBe('');
    expect(await service.createFile('root', 'top.md')).toMatchObject({ parentId: 'root' });
  });

  it('creates folders, renamed by the server when the name is taken', async () => {
    graph.addFolder('root', 'Ideas');
    expect(await service.createFolder('root', 'Ideas')).toMatchObject({ name: 'Ideas 1', type: 'folder', parentId: 'root' });
  });

  it('renames without replacing, a case-only rename included', async () => {
    const a = graph.addFile('root', 'a.md', 'A');
    graph.addFile('root', 'b.md', 'B');
    await expect(service.renameFile(a, 'b.md')).rejects.toBeInstanceOf(EntryExistsError);
    expect(await service.renameFile(a, 'A.md')).toEqual({ id: a, name: 'A.md', type: 'file', parentId: 'root' });
    const sub = graph.addFolder('root', 'Sub');
    const inner = graph.addFolder(sub, 'Inner');
    expect(await service.renameFile(inner, 'Deeper')).toEqual({ id: inner, name: 'Deeper', type: 'folder', parentId: sub });
  });

  it('moves into a folder and back to the top, refusing to replace', async () => {
    const sub = graph.addFolder('root', 'Sub');
    const a = graph.addFile('root', 'a.md', 'A');
    expect(await service.moveFile(a, sub)).toEqual({ id: a, name: 'a.md', type: 'file', parentId: sub });
    expect(graph.childNames(sub)).toEqual(['a.md']);
    graph.addFile('root', 'a.md', 'other');
    await expect(service.moveFile(a, 'root')).rejects.toBeInstanceOf(EntryExistsError);
    expect(graph.childNames(sub)).toEqual(['a.md']);
  });

  it('duplicates beside the original with the copy name and the same bytes', async () => {
    const sub = graph.addFolder('root', 'Sub');
    const a = graph.addFile(sub, 'plan.md', '- [ ] task ✓');
    const copy = await service.duplicateFile(a);
    expect(copy).toMatchObject({ name: 'plan (copy).md', type: 'file', parentId: sub });
    expect(graph.text(copy.id)).toBe('- [ ] task ✓');
    expect((await service.duplicateFile(graph.addFile('root', 'top.md', 't'))).parentId).toBe('root');
  });

  it('deletes folders with their content, and reports file info', async () => {
    const sub = graph.addFolder('root', 'Sub');
    const inner = graph.addFile(sub, 'x.md', 'hello');
    const info = await service.getFileInfo(inner);
    expect(info).toMatchObject({ name: 'x.md', type: 'file', size: 5 });
    expect(info.webUrl).toMatch(/^https:\/\/onedrive\.live\.com\//);
    expect(Math.abs((info.lastModified ?? 0) - Date.now())).toBeLessThan(60_000);
    await service.deleteFile(sub);
    expect(graph.has(inner)).toBe(false);
    await expect(service.getFileInfo(inner)).rejects.toThrow('OneDrive API error 404: The resource could not be found.');
  });

  it('adds a folder by id with its first level, and refuses the local picker', async () => {
    const sub = graph.addFolder('root', 'Sub');
    graph.addFile(sub, 'a.md', '');
    expect(await service.addDirectoryById(sub, 'Sub')).toEqual({
      id: sub,
      name: 'Sub',
      source: 'onedrive',
      children: [{ id: graph.childId(sub, 'a.md'), name: 'a.md', type: 'file', parentId: sub }],
    });
    await expect(service.addDirectory()).rejects.toThrow('Use OneDriveFolderPicker instead');
  });
});
