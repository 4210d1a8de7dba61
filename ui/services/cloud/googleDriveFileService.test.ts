// The Drive service against a loopback Drive v3 server: listings and paging, reads and
// tracked writes with head revisions, the tree operations, and how failures surface.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { messages } from '../../shell/messages';
import { STORAGE_KEYS } from '../../shell/storageKeys';
import { CLOUD_SIGNED_OUT_EVENT } from './cloudRequest';
import { clearDriveToken, resetDriveSignIn } from './googleDriveAuth';
import { GoogleDriveFileService } from './googleDriveFileService';
import { FOLDER_MIME, startDriveServer, type DriveServer } from './testing/driveServer';
import { memoryStorage } from './testing/memoryStorage';

const TOKEN = 'drive-test-token';

let server: DriveServer;
let service: GoogleDriveFileService;
let signedOut: string[];

beforeAll(async () => {
  server = await startDriveServer({ tokens: [TOKEN] });
});
afterAll(() => server.close());

beforeEach(() => {
  const events = new EventTarget();
  signedOut = [];
  events.addEventListener(CLOUD_SIGNED_OUT_EVENT, (e) => signedOut.push((e as CustomEvent<string>).detail));
  vi.stubGlobal('window', events);
  vi.stubGlobal('sessionStorage', memoryStorage());
  resetDriveSignIn();
  sessionStorage.setItem(STORAGE_KEYS.GOOGLE_TOKEN, TOKEN);
  sessionStorage.setItem(STORAGE_KEYS.GOOGLE_TOKEN_EXPIRY, String(Date.now() + 3_600_000));
  service = new GoogleDriveFileService({ apiBase: server.apiBase, uploadBase: server.uploadBase, webHost: 'https://drive.example' });
  server.requests.length = 0;
});
afterEach(() => {
  clearDriveToken();
  vi.unstubAllGlobals();
});

const requestsTo = (method: string, prefix: string) =>
  server.requests.filter((r) => r.method === method && r.path.startsWith(prefix));

describe('listing', () => {
  it('lists folders and the four note types by media type, canvases by name, folders first', async () => {
    const folder = server.addFolder('Notes');
    const cases: [name: string, mimeType: string, listed: boolean][] = [
      ['b.md', 'text/markdown', true],
      ['a.txt', 'text/plain', true],
      ['page.html', 'text/html', true],
      ['data.json', 'application/json', true],
      ['notes.md', 'application/octet-stream', false],
      ['board.canvas', 'application/octet-stream', true],
      ['photo.png', 'image/png', false],
      ['Sub', FOLDER_MIME, true],
      ['.hidden.md', 'text/markdown', true],
    ];
    for (const [name, mimeType] of cases) {
      if (mimeType === FOLDER_MIME) server.addFolder(name, folder);
      else server.addFile(name, 'x', { parentId: folder, mimeType });
    }
    server.addFile('elsewhere.md', 'x'); // in the drive's top, not in the folder
    const nodes = await service.listDirectory(folder);
    const expected = cases.filter(([, , listed]) => listed).map(([name]) => name);
    expect(nodes.map((n) => n.name).sort()).toEqual([...expected].sort());
    expect(nodes[0]).toMatchObject({ name: 'Sub', type: 'folder', parentId: folder });
    expect(nodes.slice(1).every((n) => n.type === 'file' && n.parentId === folder)).toBe(true);
    expect(nodes.slice(1).map((n) => n.name)).toEqual(expected.filter((n) => n !== 'Sub').sort());
  });

  it.each([
    { entries: 2500, pageCap: 1000, pages: 3 },
    { entries: 1000, pageCap: 400, pages: 3 },
    { entries: 1000, pageCap: 1000, pages: 1 },
  ])('joins $entries entries from $pages pages of at most $pageCap', async ({ entries, pageCap, pages }) => {
    const paged = await startDriveServer({ tokens: [TOKEN], maxPageSize: pageCap });
    try {
      const folder = paged.addFolder('Big');
      const names = Array.from({ length: entries }, (_, i) => `note ${String(i).padStart(4, '0')}.md`);
      for (const name of names) paged.addFile(name, '', { parentId: folder });
      const drive = new GoogleDriveFileService({ apiBase: paged.apiBase, uploadBase: paged.uploadBase });
      const nodes = await drive.listDirectory(folder);
      expect(nodes.map((n) => n.name)).toEqual(names);
      expect(new Set(nodes.map((n) => n.id)).size).toBe(entries);
      const lists = paged.requests.filter((r) => r.path === '/drive/v3/files');
      expect(lists).toHaveLength(pages);
      expect(lists.map((r) => r.query.has('pageToken'))).toEqual(Array.from({ length: pages }, (_, i) => i > 0));
      expect(lists.every((r) => r.query.get('pageSize') === '1000' && r.query.get('orderBy') === 'folder,name')).toBe(true);
    } finally {
      await paged.close();
    }
  });

  it('opens a folder by id with its first level as children', async () => {
    const folder = server.addFolder('Work');
    server.addFile('todo.md', '- [ ] one', { parentId: folder });
    await expect(service.addDirectoryById(folder, 'Work')).resolves.toMatchObject({
      id: folder,
      name: 'Work',
      source: 'google-drive',
      children: [{ name: 'todo.md', type: 'file', parentId: folder }],
    });
    await expect(service.addDirectory()).rejects.toThrow(messages.ERR_USE_FOLDER_PICKER);
  });
});

describe('reading and writing', () => {
  it('reads a note and writes it with a revision check; the server holds the new bytes', async () => {
    const id = server.addFile('a.md', '# Start\n');
    expect(await service.readFile(id)).toBe('# Start\n');
    const before = await service.getRevision(id);
    expect(before).toBe(server.file(id)?.headRevisionId);

    const { revision } = await service.writeFileTracked(id, '# Start\nmore ✓\n', { ifMatch: before });
    expect(server.text(id)).toBe('# Start\nmore ✓\n');
    expect(revision).toBe(server.file(id)?.headRevisionId);
    expect(revision).not.toBe(before);
    const [upload] = requestsTo('PATCH', '/upload/drive/v3/files/');
    expect(upload.query.get('uploadType')).toBe('media');
  });

  it('refuses to write over a changed head revision and uploads nothing', async () => {
    const id = server.addFile('a.md', 'mine');
    const seen = await service.getRevision(id);
    server.setContent(id, 'theirs');
    const error = await service.writeFileTracked(id, 'mine, edited', { ifMatch: seen }).catch((e: unknown) => e);
    expect(error).toMatchObject({ name: 'WriteConflictError', fileId: id, expectedRevision: seen, actualRevision: server.file(id)?.headRevisionId });
    expect(server.text(id)).toBe('theirs');
    expect(requestsTo('PATCH', '/upload/')).toHaveLength(0);
  });

  it('reports a file deleted meanwhile as a conflict with no current revision, and writes without a check', async () => {
    const gone = server.addFile('gone.md', 'x');
    const seen = await service.getRevision(gone);
    await service.deleteFile(gone);
    await expect(service.writeFileTracked(gone, 'y', { ifMatch: seen })).rejects.toMatchObject({ name: 'WriteConflictError', actualRevision: null });

    const id = server.addFile('b.md', 'old');
    server.setContent(id, 'changed elsewhere');
    await service.writeFileTracked(id, 'unconditional');
    expect(server.text(id)).toBe('unconditional');
  });

  it('carries bytes through unchanged', async () => {
    const id = server.addFile('blob.bin', '', { mimeType: 'application/octet-stream' });
    const bytes = new Uint8Array([0, 255, 128, 10, 13, 0xef, 0xbb]);
    await service.writeBytes(id, bytes);
    expect(await service.readBytes(id)).toEqual(bytes);
  });
});

describe('tree operations', () => {
  it('creates notes with the media type of their kind and refuses a name already there', async () => {
    const folder = server.addFolder('F');
    const cases: [name: string, mimeType: string][] = [
      ['plan.txt', 'text/markdown'],
      ['plan.md', 'text/markdown'],
      ['plan.canvas', 'application/json'],
      ['Board.CANVAS', 'application/json'],
    ];
    for (const [name, mimeType] of cases) {
      const node = await service.createFile(folder, name);
      expect(node).toMatchObject({ name, type: 'file', parentId: folder });
      expect(server.file(node.id)).toMatchObject({ mimeType, parents: [folder] });
      expect(server.text(node.id)).toBe('');
    }
    server.addFile('photo.png', '', { parentId: folder, mimeType: 'image/png' });
    const posts = () => requestsTo('POST', '/drive/v3/files').length;
    const before = posts();
    for (const taken of ['PLAN.md', 'photo.png']) {
      await expect(service.createFile(folder, taken)).rejects.toMatchObject({ name: 'EntryExistsError' });
    }
    await expect(service.createFolder(folder, 'plan.txt')).rejects.toMatchObject({ name: 'EntryExistsError' });
    expect(posts()).toBe(before);
    const sub = await service.createFolder(folder, 'Sub');
    expect(server.file(sub.id)).toMatchObject({ mimeType: FOLDER_MIME, parents: [folder] });
  });

  it('renames, moves, duplicates and deletes', async () => {
    const a = server.addFolder('A');
    const b = server.addFolder('B');
    const note = server.addFile('note.md', 'body', { parentId: a });
    server.addFile('other.md', '', { parentId: a });

    await expect(service.renameFile(note, 'OTHER.md')).rejects.toMatchObject({ name: 'EntryExistsError' });
    expect(await service.renameFile(note, 'Note.md')).toEqual({ id: note, name: 'Note.md', type: 'file' });

    const copy = await service.duplicateFile(note);
    expect(copy).toMatchObject({ name: 'Note (copy).md', type: 'file', parentId: a });
    expect(server.text(copy.id)).toBe('body');

    server.addFile('Note.md', '', { parentId: b });
    await expect(service.moveFile(note, b)).rejects.toMatchObject({ name: 'EntryExistsError' });
    expect(server.file(note)?.parents).toEqual([a]);
    expect(await service.moveFile(copy.id, b)).toEqual({ id: copy.id, name: 'Note (copy).md', type: 'file', parentId: b });
    expect(server.file(copy.id)?.parents).toEqual([b]);

    const inner = server.addFile('deep.md', '', { parentId: b });
    await service.deleteFile(b);
    expect([server.file(b), server.file(copy.id), server.file(inner)]).toEqual([undefined, undefined, undefined]);
  });

  it('describes files and folders with their Drive pages', async () => {
    const folder = server.addFolder('Docs');
    const note = server.addFile('n.md', 'héllo', { parentId: folder });
    const modified = Date.parse(server.file(note)!.modifiedTime);
    expect(await service.getFileInfo(note)).toEqual({
      name: 'n.md',
      type: 'file',
      size: 6,
      lastModified: modified,
      webUrl: `https://drive.example/file/d/${note}/view`,
    });
    expect(await service.getFileInfo(folder)).toMatchObject({ name: 'Docs', type: 'folder', webUrl: `https://drive.example/drive/folders/${folder}` });
  });

  it('sends ids only as encoded path segments and quoted query literals', async () => {
    const odd = "it's/../../upload?x=1#";
    const folder = server.addFolder("Bob's \\ notes", undefined, `${odd}dir`);
    const id = server.addFile('odd.md', 'odd', { parentId: folder, id: odd });
    expect(await service.listDirectory(folder)).toEqual([{ id: odd, name: 'odd.md', type: 'file', parentId: folder }]);
    expect(await service.readFile(odd)).toBe('odd');
    await service.writeFileTracked(odd, 'still odd', { ifMatch: await service.getRevision(odd) });
    expect(server.text(id)).toBe('still odd');
    expect((await service.getFileInfo(odd)).webUrl).toBe(`https://drive.example/file/d/${encodeURIComponent(odd)}/view`);
    expect(server.requests.every((r) => r.path.startsWith('/drive/v3/files') || r.path.startsWith('/upload/drive/v3/files/'))).toBe(true);
  });
});

describe('failures', () => {
  it.each([
    { fault: { status: 403, reason: 'userRateLimitExceeded' }, message: messages.ERR_RATE_LIMITED, name: 'RateLimitError' },
    { fault: { status: 403, reason: 'rateLimitExceeded' }, message: messages.ERR_RATE_LIMITED, name: 'RateLimitError' },
    { fault: { status: 429 }, message: messages.ERR_RATE_LIMITED, name: 'RateLimitError' },
    {
      fault: { status: 403, reason: 'insufficientFilePermissions', message: 'The user does not have sufficient permissions for this file.' },
      message: 'Drive API error 403: The user does not have sufficient permissions for this file.',
      name: 'CloudApiError',
    },
    { fault: { status: 503 }, message: 'Drive API error 503: Service Unavailable', name: 'CloudApiError' },
  ] as const)('answers $fault.status $fault.reason with "$message"', async ({ fault, message, name }) => {
    const id = server.addFile('a.md', 'kept');
    server.failNext(fault);
    await expect(service.writeFileTracked(id, 'new')).rejects.toMatchObject({ name, message });
    expect(server.text(id)).toBe('kept');
  });

  it('reports a missing file as a 404 with the reason Drive gives', async () => {
    await expect(service.readFile('no-such-id')).rejects.toThrow('Drive API error 404: File not found: no-such-id.');
  });

  it('on a 401 forgets the stored token, announces the sign-out and sends nothing more', async () => {
    const id = server.addFile('a.md', 'kept');
    server.revokeTokens();
    try {
      await expect(service.readFile(id)).rejects.toMatchObject({ name: 'CloudAuthError', message: messages.CLOUD_SIGNED_OUT_DRIVE });
      expect(signedOut).toEqual(['google-drive']);
      expect(sessionStorage.getItem(STORAGE_KEYS.GOOGLE_TOKEN)).toBeNull();
      expect(sessionStorage.getItem(STORAGE_KEYS.GOOGLE_TOKEN_EXPIRY)).toBeNull();
      expect(server.requests).toHaveLength(1);
      // Signed out now: the next call fails at once, without a request.
      await expect(service.getRevision(id)).rejects.toMatchObject({ name: 'CloudAuthError' });
      expect(server.requests).toHaveLength(1);
    } finally {
      server.acceptToken(TOKEN);
    }
  });

  it('passes a dropped connection on as a network error', async () => {
    const id = server.addFile('a.md', 'kept');
    server.failNext('drop');
    const error = await service.readFile(id).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(TypeError);
  });
});
