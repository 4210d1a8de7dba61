// Folders in the desktop app end to end: chosen in the real GTK folder chooser, written to
// through the sidebar, and opened again in the next run, against the real disk.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  invoke,
  makeXdgDirs,
  recordPath,
  removeXdgDirs,
  SCREENSHOTS,
  startDesktop,
  type DesktopApp,
  type XdgDirs,
} from '../support/desktopApp.mjs';
import { chooseFolderWithKeyboard, CONTROL_KEY, END_KEY, ENTER_KEY, hover } from '../support/desktopInput';
import { eventually, localFolderButton, sidebarTree } from '../support/desktopTree';
import { brightness, readRgbPng } from '../support/png';
import { waitForExit } from '../support/processes.mjs';
import { WebDriverServer, type Session } from '../support/webdriver.mjs';
import { visibleWindows } from '../support/x11.mjs';

function readRecord(xdg: XdgDirs): unknown {
  return JSON.parse(readFileSync(recordPath(xdg), 'utf8'));
}

/** The paths the interface remembers for its opened local folders. */
async function rememberedPaths(session: Session): Promise<string[]> {
  const stored = await session.execute<string | null>(`return localStorage.getItem('nolvik:hostDirPaths')`);
  return Object.values(JSON.parse(stored ?? '{}') as Record<string, string>).sort();
}

/** Waits for running CSS transitions (a hover fading out) to end and the page to paint. */
async function settled(session: Session): Promise<void> {
  await session.executeAsync(
    `const done = arguments[0];
     const transitions = document.getAnimations().filter((a) => a instanceof CSSTransition);
     Promise.all(transitions.map((a) => a.finished.catch(() => null)))
       .then(() => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50))));`,
  );
}

let driver: WebDriverServer;
let xdg: XdgDirs;
let parent: string;
// The folders the story opens, named as a user would name them.
let notes: string;
let archive: string;
let app: DesktopApp | undefined;

async function launch(): Promise<DesktopApp> {
  app = await startDesktop(driver, xdg);
  await app.session.waitForElement('[data-layout="desktop"]');
  return app;
}

beforeAll(async () => {
  driver = await WebDriverServer.start();
  xdg = makeXdgDirs();
  parent = mkdtempSync(join(tmpdir(), 'mirel-e2e-folders-'));
  notes = join(parent, 'Notes');
  archive = join(parent, 'Archive');
  mkdirSync(notes);
  mkdirSync(archive);
  writeFileSync(join(notes, 'Alpha.md'), '# Alpha\n');
  writeFileSync(join(notes, 'Beta.md'), '# Beta\n');
  writeFileSync(join(archive, '2023.md'), '# Last year\n');
});

afterAll(async () => {
  await app?.quit();
  await driver?.stop();
  if (xdg) removeXdgDirs(xdg);
  if (parent) rmSync(parent, { recursive: true, force: true });
});

// One configuration through the whole story: each step builds on the one before.
describe('folders chosen in the desktop app', () => {
  it('opens the folders the user picks in the GTK folder chooser', async () => {
    const { session } = await launch();
    const openFolder = await localFolderButton(session, 'empty');
    expect(await session.elementText(openFolder)).toBe('Open Folder');
    expect(await sidebarTree(session)).toEqual([]);

    await session.click(openFolder);
    await chooseFolderWithKeyboard(notes);
    await eventually(() => sidebarTree(session), ['# Notes', 'Alpha', 'Beta']);
    // Chosen, so granted and recorded before the interface heard of it.
    expect(readRecord(xdg)).toEqual([notes]);
    expect(await rememberedPaths(session)).toEqual([notes]);

    // A second folder from the sidebar's footer joins the first one.
    await session.click(await localFolderButton(session, 'footer'));
    await chooseFolderWithKeyboard(archive);
    await eventually(() => sidebarTree(session), ['# Notes', 'Alpha', 'Beta', '# Archive', '2023']);
    expect(readRecord(xdg)).toEqual([archive, notes]);
    expect(await rememberedPaths(session)).toEqual([archive, notes]);
  });

  it('creates a note from the header of an opened folder', async () => {
    const { session } = app!;
    const header = await session.findElement(`.root-header[data-root-id] .root-header__name[title="Notes"]`);
    await hover(session, header);
    const newFile = await session.findElement(
      `.root-header:has(.root-header__name[title="Notes"]) .root-header__button[title^="New File"]`,
    );
    // The header's buttons show while the pointer is over it.
    await eventually(() => session.elementDisplayed(newFile), true, 2_000);
    await session.click(newFile);

    const field = await session.waitForElement('.file-tree input.tree-name-field');
    // Focused, with the proposed name selected, so typing replaces it.
    const state = await session.execute(
      `const field = document.querySelector('.file-tree input.tree-name-field');
       return [field === document.activeElement, field.value, field.selectionStart, field.selectionEnd];`,
    );
    expect(state).toEqual([true, 'Untitled', 0, 8]);
    await session.sendKeys(field, `Plan${ENTER_KEY}`);

    await eventually(() => sidebarTree(session), ['# Notes', 'Alpha', 'Beta', 'Plan', '# Archive', '2023']);
    // Only the typed name reached the disk, with the note extension, empty.
    expect(readdirSync(notes).sort()).toEqual(['Alpha.md', 'Beta.md', 'Plan.md']);
    expect(readFileSync(join(notes, 'Plan.md'), 'utf8')).toBe('');
  });

  it('opens the folders again in the next run, with what is on disk now', async () => {
    const first = app!;
    // The window's close button; nothing is unsaved, so the app quits at once.
    first.requestClose();
    expect(await waitForExit(first.pid, 5_000)).toBe(true);
    await first.quit();
    app = undefined;
    // Written while the app was not running: the next run must list the folder afresh.
    writeFileSync(join(notes, 'Gamma.md'), '# Gamma\n');

    const { session } = await launch();
    await eventually(() => sidebarTree(session), ['# Notes', 'Alpha', 'Beta', 'Gamma', 'Plan', '# Archive', '2023']);
    expect(readRecord(xdg)).toEqual([archive, notes]);
    // Reachable in this run because the interface asked for them again: a folder that is
    // not on record stays out of reach.
    expect(await invoke(session, 'fs.read_text_file', { path: join(notes, 'Gamma.md') })).toEqual({ ok: '# Gamma\n' });
    expect(await invoke(session, 'fs.read_text_file', { path: join(archive, '2023.md') })).toEqual({
      ok: '# Last year\n',
    });
    const stranger = join(parent, 'stranger.md');
    writeFileSync(stranger, 'not opened');
    expect((await invoke(session, 'fs.read_text_file', { path: stranger })).error).toMatch(/^forbidden path:/);
  });

  it('looks right in the dark and the light theme', async () => {
    const { session, pid } = app!;
    mkdirSync(SCREENSHOTS, { recursive: true });

    async function screenshot(theme: 'dark' | 'light') {
      expect(await session.execute('return document.documentElement.className')).toBe(theme);
      // Away from anything with a tooltip: a tooltip is a window of its own over the page.
      await hover(session, await session.findElement('[data-region="editor"]'));
      const editorHovered = `return document.querySelector('[data-region="editor"]').matches(':hover')`;
      await eventually(() => session.execute(editorHovered), true, 2_000);
      await eventually(() => visibleWindows('Mirel', pid).length, 1, 3_000);
      await settled(session);
      const file = join(SCREENSHOTS, `desktop-${theme}.png`);
      app!.screenshot(file);
      const image = readRgbPng(readFileSync(file));
      expect([image.width, image.height]).toEqual([1280, 800]);
      // Empty parts of the sidebar, the editor and the right panel.
      return [image.pixel(128, 500), image.pixel(600, 400), image.pixel(1100, 400)].map(brightness);
    }

    for (const value of await screenshot('dark')) expect(value).toBeLessThan(60);
    const settings = await session.findElement('.sidebar__bar button[aria-label="Settings"]');
    await session.click(settings);
    await session.click(await session.waitForElement('.sidebar__settings button[aria-label="Switch to light mode"]'));
    await session.click(settings);
    for (const value of await screenshot('light')) expect(value).toBeGreaterThan(200);
  });

  it('writes what is typed into a note a second after the last keystroke', async () => {
    const { session } = app!;
    await session.execute(
      `[...document.querySelectorAll('.file-tree .tree-row')]
         .find((row) => row.querySelector('.tree-row__label')?.textContent === 'Alpha').click();`,
    );
    await session.waitForElement('.note-editor .cm-content');
    await eventually(() => session.execute(`return document.querySelector('.note-editor .cm-content').innerText`), '# Alpha\n\n');
    const content = await session.findElement('.note-editor .cm-content');
    // Control+End to the end of the note, then the text: modifiers are let go between calls.
    await session.sendKeys(content, `${CONTROL_KEY}${END_KEY}`);
    await session.sendKeys(content, 'More text');
    await eventually(() => readFileSync(join(notes, 'Alpha.md'), 'utf8'), '# Alpha\nMore text', 5_000);
    await eventually(() => session.execute(`return document.querySelector('.status-bar')?.textContent.includes('Saved')`), true);
  });

  it('closing the window with unsaved typing writes it before the app quits', async () => {
    const current = app!;
    const content = await current.session.findElement('.note-editor .cm-content');
    await current.session.sendKeys(content, `${CONTROL_KEY}${END_KEY}`);
    await current.session.sendKeys(content, ' and more');
    // At once, well within the second the save waits for.
    current.requestClose();
    expect(await waitForExit(current.pid, 10_000)).toBe(true);
    await current.quit();
    app = undefined;
    expect(readFileSync(join(notes, 'Alpha.md'), 'utf8')).toBe('# Alpha\nMore text and more');
  });

  it('leaves out a folder that is gone from disk and keeps it on record for the next run', async () => {
    await app?.quit();
    app = undefined;
    renameSync(notes, `${notes}-unplugged`);

    const { session } = await launch();
    // The tree shows once every remembered folder has been tried.
    await eventually(() => sidebarTree(session), ['# Archive', '2023']);
    expect(readRecord(xdg)).toEqual([archive, notes]);
    expect(await rememberedPaths(session)).toEqual([archive, notes]);
  });
});
