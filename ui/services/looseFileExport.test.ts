// @vitest-environment jsdom
// Saving a quick file to disk in the desktop app: the real host, its folder chooser answered
// by the test, and the real disk.
import { mkdir, readdir, readFile, rm, symlink, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { makeNotesFolders } from '../testing/noteFolders';
import { saveTextToDisk } from './looseFileExport';
import { STORAGE_KEYS } from '../shell/storageKeys';
import { startStdioHost, type StdioHost } from './testing/stdioHost';

const hosts: StdioHost[] = [];
const dirs: string[] = [];

async function desktop(options: { pick?: boolean } = {}) {
  const folders = await makeNotesFolders('mirel-quick-save-');
  dirs.push(folders.dir);
  const host = await startStdioHost({ configHome: folders.config, pickFolder: options.pick === false ? undefined : folders.notes });
  hosts.push(host);
  const granted = async () => {
    try {
      return JSON.parse(await readFile(join(folders.config, 'com.mirel.app', 'granted-folders.json'), 'utf8')) as string[];
    } catch {
      return [];
    }
  };
  return { ...folders, granted };
}

afterEach(async () => {
  localStorage.clear();
  for (const host of hosts.splice(0)) await host.stop();
  for (const dir of dirs.splice(0)) await rm(dir, { recursive: true, force: true });
});

describe('saving a quick file to disk in the desktop app', () => {
  it('creates the file in the chosen folder and leaves the folder unremembered', async () => {
    const app = await desktop();
    expect(await saveTextToDisk('plan.md', '# Plan\n- [ ] one\n')).toEqual({ saved: true, where: join(app.notes, 'plan.md') });
    expect(await readFile(join(app.notes, 'plan.md'), 'utf8')).toBe('# Plan\n- [ ] one\n');
    expect(await app.granted()).toEqual([]);
  });

  it('never writes over what the folder holds: the first free name is taken', async () => {
    const app = await desktop();
    await writeFile(join(app.notes, 'plan.md'), 'mine');
    await mkdir(join(app.notes, 'plan (1).md'));
    // A link to a file elsewhere is not followed and written through either.
    await writeFile(join(app.dir, 'outside.md'), 'outside');
    await symlink(join(app.dir, 'outside.md'), join(app.notes, 'plan (2).md'));

    const outcome = await saveTextToDisk('plan.md', 'quick text');
    expect(outcome).toEqual({ saved: true, where: join(app.notes, 'plan (3).md') });
    expect(await readFile(join(app.notes, 'plan.md'), 'utf8')).toBe('mine');
    expect(await readFile(join(app.dir, 'outside.md'), 'utf8')).toBe('outside');
    expect(await readFile(join(app.notes, 'plan (3).md'), 'utf8')).toBe('quick text');
    expect((await readdir(app.notes)).sort()).toEqual(['plan (1).md', 'plan (2).md', 'plan (3).md', 'plan.md']);
  });

  it('keeps the grant of a folder that is opened in the workspace', async () => {
    const app = await desktop();
    localStorage.setItem(STORAGE_KEYS.HOST_DIR_PATHS, JSON.stringify({ root: app.notes }));
    await saveTextToDisk('a.md', 'x');
    expect(await app.granted()).toEqual([app.notes]);
  });

  it('writes nothing when the chooser is cancelled, or for a name the disk cannot take', async () => {
    const cancelled = await desktop({ pick: false });
    expect(await saveTextToDisk('a.md', 'x')).toEqual({ saved: false });
    expect(await readdir(cancelled.notes)).toEqual([]);

    const app = await desktop();
    await expect(saveTextToDisk('../escape.md', 'x')).rejects.toThrow('cannot be used as a file name');
    expect(await readdir(app.notes)).toEqual([]);
    expect(await readdir(app.dir)).not.toContain('escape.md');
  });
});
