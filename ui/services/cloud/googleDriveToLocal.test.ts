// Names that come from Drive are only names: copying Drive entries into a local folder on
// the real host never lets a Drive name (or id) reach outside that folder. The workspace
// store runs on a fresh interface with the real host process; Drive is the loopback server.
import { readdir, readFile } from 'node:fs/promises';
import { dirname } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanUpHostWorkspaces, openHostWorkspace } from '../../workspace/testing/hostWorkspace';
import { startDriveServer, type DriveServer } from './testing/driveServer';
import { memoryStorage } from './testing/memoryStorage';

const TOKEN = 'drive-test-token';
let server: DriveServer;

beforeAll(async () => {
  server = await startDriveServer({ tokens: [TOKEN] });
});
afterAll(() => server.close());
afterEach(async () => {
  await cleanUpHostWorkspaces();
  vi.unstubAllGlobals();
});

describe('Drive entries copied into a local folder', { timeout: 60_000 }, () => {
  it('keeps every Drive name inside the folder, or refuses it', async () => {
    const workspace = await openHostWorkspace({ 'keep.md': 'kept' });
    vi.stubGlobal('sessionStorage', memoryStorage());
    sessionStorage.setItem('nolvik:googleToken', TOKEN);
    sessionStorage.setItem('nolvik:googleTokenExpiry', String(Date.now() + 3_600_000));
    const { registerCloudService } = await import('../fileServices');
    const { GoogleDriveFileService } = await import('./googleDriveFileService');
    registerCloudService('google-drive', async () => new GoogleDriveFileService({ apiBase: server.apiBase, uploadBase: server.uploadBase }));

    const driveRoot = server.addFolder('Shared');
    const hostile = ['../escape.md', '../../escape-2.md', 'a/b.md', 'back\\slash.md'];
    for (const name of hostile) server.addFile(name, `from ${name}`, { parentId: driveRoot, id: `../../${name}` });
    const fine = server.addFile('fine.md', 'fine text', { parentId: driveRoot });
    await workspace.store.getState().addDriveDirectory(driveRoot, 'Shared');
    const entries = workspace.childrenOf(driveRoot);
    expect(entries.map((e) => e.name).sort()).toEqual([...hostile, 'fine.md'].sort());

    const outsideBefore = (await readdir(dirname(workspace.notes))).sort();
    for (const entry of entries) {
      await workspace.store
        .getState()
        .crossDirectoryTransfer(entry.id, driveRoot, workspace.rootId, workspace.rootId, 'copy')
        .catch(() => {});
    }

    expect((await readdir(dirname(workspace.notes))).sort()).toEqual(outsideBefore);
    // A backslash is an ordinary character of a file name on this system: that note is
    // copied under its name, beside the others; the names with "/" or ".." are refused.
    const inside = (await readdir(workspace.notes)).sort();
    expect(inside).toEqual(['back\\slash.md', 'fine.md', 'keep.md']);
    expect(await readFile(workspace.path('back\\slash.md'), 'utf8')).toBe('from back\\slash.md');
    expect(await readFile(workspace.path('fine.md'), 'utf8')).toBe('fine text');
    expect(await readFile(workspace.path('keep.md'), 'utf8')).toBe('kept');
    // Drive still has everything: a copy takes nothing away.
    expect(server.children(driveRoot).map((f) => f.id)).toContain(fine);
    expect(server.children(driveRoot)).toHaveLength(hostile.length + 1);
  });
});
