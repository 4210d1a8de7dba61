// File operations in the desktop app's tree against real folders: names already taken, and
// folders carried to another opened folder. Each runs through the real interface and host,
// and no file the user did not ask to change may lose a byte.
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeXdgDirs, removeXdgDirs, startDesktop, type DesktopApp, type XdgDirs } from '../support/desktopApp.mjs';
import { dragWithMouse, ENTER_KEY, hover } from '../support/desktopInput';
import { chooseFromMenu, eventually, openFolder, rootHeader, sidebarTree, toasts, treeRow } from '../support/desktopTree';
import { WebDriverServer, type Session } from '../support/webdriver.mjs';

const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

/**
 * Every entry below `dir` by relative path, in order: a folder as "folder", a file as its
 * bytes in base64.
 */
function snapshot(dir: string): Record<string, string> {
  const entries = readdirSync(dir, { recursive: true, withFileTypes: true }).map((entry) => {
    const path = join(entry.parentPath, entry.name);
    return [relative(dir, path), entry.isDirectory() ? 'folder' : readFileSync(path).toString('base64')];
  });
  return Object.fromEntries(entries.sort(([a], [b]) => (a < b ? -1 : 1)));
}

/**
 * Waits until `dir` differs from `before` or a toast starting with `message` shows, then a
 * moment more for anything still on its way; answers whether the toast showed.
 */
async function outcome(session: Session, dir: string, before: Record<string, string>, message: string): Promise<boolean> {
  const told = async () => (await toasts(session)).some((text) => text.startsWith(message));
  await eventually(async () => !isDeepStrictEqual(snapshot(dir), before) || (await told()), true, 5_000);
  await sleep(300);
  return told();
}

/** The snapshot without the entry `name` and what lies below it. */
function without(entries: Record<string, string>, name: string): Record<string, string> {
  return Object.fromEntries(Object.entries(entries).filter(([path]) => path !== name && !path.startsWith(`${name}/`)));
}

// Every byte value, so that any text decoding on the way would show.
const IMAGE = Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  Buffer.from(Array.from({ length: 256 }, (_, i) => 255 - i)),
]);

/** A folder of what is not a note: an image, a dot file, and a sub-folder with a note. */
function writeAlbum(dir: string): void {
  mkdirSync(join(dir, 'Days'), { recursive: true });
  writeFileSync(join(dir, 'photo.png'), IMAGE);
  writeFileSync(join(dir, '.keep'), 'a dot file\n');
  writeFileSync(join(dir, 'Days', 'day-1.md'), '- [ ] pack\n');
}

const NOTES_TREE = ['# Notes', 'Summer', 'Trip', 'Winter', 'a', 'b'];

let driver: WebDriverServer;
let xdg: XdgDirs;
let app: DesktopApp;
let parents: string[];
let notes: string;
let archive: string;
let elsewhere: string;

beforeAll(async () => {
  // Elsewhere lives on another file system (tmpfs): nothing reaches it by a rename.
  parents = [mkdtempSync(join(tmpdir(), 'mirel-e2e-clash-')), mkdtempSync('/dev/shm/mirel-e2e-clash-')];
  notes = join(parents[0], 'Notes');
  archive = join(parents[0], 'Archive');
  elsewhere = join(parents[1], 'Elsewhere');
  for (const dir of [notes, archive, elsewhere]) mkdirSync(dir);
  writeFileSync(join(notes, 'a.md'), '# A\n');
  writeFileSync(join(notes, 'b.md'), '# B\n\nKept as it was: ünïcødé.\n');
  writeFileSync(join(notes, '.gitignore'), 'node_modules/\n*.log\n');
  writeAlbum(join(notes, 'Trip'));
  writeAlbum(join(notes, 'Summer'));
  writeAlbum(join(notes, 'Winter'));
  writeFileSync(join(archive, 'old.md'), '# Old\n');
  writeFileSync(join(elsewhere, 'plans.md'), '# Plans\n');

  driver = await WebDriverServer.start();
  xdg = makeXdgDirs();
  app = await startDesktop(driver, xdg);
  await app.session.waitForElement('[data-layout="desktop"]');
  for (const dir of [notes, archive, elsewhere]) await openFolder(app.session, dir);
  await eventually(() => sidebarTree(app.session), [...NOTES_TREE, '# Archive', 'old', '# Elsewhere', 'plans']);
});

afterAll(async () => {
  await app?.quit();
  await driver?.stop();
  if (xdg) removeXdgDirs(xdg);
  for (const dir of parents ?? []) rmSync(dir, { recursive: true, force: true });
});

describe('an operation onto a name already taken', () => {
  it('renaming a note onto the name of another refuses and changes nothing', async () => {
    const { session } = app;
    const before = snapshot(notes);
    await chooseFromMenu(session, app.window(), await treeRow(session, 'Notes', 'a'), 'Rename');
    const field = await session.waitForElement('.file-tree input.tree-name-field');
    // "a" of "a.md" is selected, so typing replaces it.
    await session.sendKeys(field, `b${ENTER_KEY}`);

    const told = await outcome(session, notes, before, 'Could not rename a.md: ');
    expect(snapshot(notes)).toEqual(before);
    expect(told).toBe(true);
    expect((await sidebarTree(session)).slice(0, NOTES_TREE.length)).toEqual(NOTES_TREE);
  });

  it('creating a note named like an unlisted dot file leaves that file as it was', async () => {
    const { session } = app;
    const before = snapshot(notes);
    await hover(session, await rootHeader(session, 'Notes'));
    await session.click(
      await session.findElement(`.root-header:has(.root-header__name[title="Notes"]) .root-header__button[title^="New File"]`),
    );
    const field = await session.waitForElement('.file-tree input.tree-name-field');
    await session.sendKeys(field, `.gitignore${ENTER_KEY}`);

    const told = await outcome(session, notes, before, 'Could not create ".gitignore": ');
    const after = snapshot(notes);
    expect(after['.gitignore']).toBe(before['.gitignore']);
    const added = Object.keys(after).filter((name) => !(name in before));
    expect(Object.fromEntries(Object.entries(after).filter(([name]) => !added.includes(name)))).toEqual(before);
    // Either answer is sound: one new, empty file under a free name, or a refusal on screen.
    if (!told) expect(added.map((name) => after[name])).toEqual(['']);
  });
});

describe('a folder dropped on another opened folder', () => {
  // A copy between two folders goes through the interface, byte by byte, here onto another
  // file system; a move within one file system is the host's rename, and onto another file
  // system a copy that deletes the source once it is whole.
  it.each([
    { choice: 'Copy', folder: 'Summer', target: 'Elsewhere', keeps: true },
    { choice: 'Move', folder: 'Trip', target: 'Archive', keeps: false },
    { choice: 'Move', folder: 'Winter', target: 'Elsewhere', keeps: false },
  ])('with $choice to $target arrives with every entry byte for byte', async ({ choice, folder, target, keeps }) => {
    const { session } = app;
    const source = join(notes, folder);
    const targetDir = target === 'Archive' ? archive : elsewhere;
    const before = { source: snapshot(source), notes: snapshot(notes), target: snapshot(targetDir) };
    await dragWithMouse(session, app.window(), await treeRow(session, 'Notes', folder), await rootHeader(session, target));
    await session.waitForElement('.transfer-dialog__name');
    const button = await session.execute<Record<string, string>>(
      `return [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === arguments[0]);`,
      choice,
    );
    await session.click(Object.values(button)[0]);

    const arrived = join(targetDir, folder);
    await eventually(() => (existsSync(arrived) ? snapshot(arrived) : null), before.source);
    expect(without(snapshot(targetDir), folder)).toEqual(before.target);
    // A move onto another file system deletes the source once the copy is whole, a moment later.
    await eventually(() => existsSync(source), keeps);
    if (keeps) expect(snapshot(source)).toEqual(before.source);
    expect(without(snapshot(notes), folder)).toEqual(without(before.notes, folder));
  });
});
