// Quick files in the desktop app (WebKitGTK, the real host, the real disk): a scratch note
// kept in the web view's IndexedDB is edited with its tasks in the to-do panel, then saved
// to disk into a folder chosen in the host's folder chooser, beside what that folder holds.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { messages } from '../../ui/shell/messages';
import { makeXdgDirs, recordPath, removeXdgDirs, startDesktop, type DesktopApp, type XdgDirs } from '../support/desktopApp.mjs';
import { chooseFolderWithKeyboard, ENTER_KEY, hover, typeText } from '../support/desktopInput';
import { eventually, toasts } from '../support/desktopTree';
import { WebDriverServer, type Session } from '../support/webdriver.mjs';

let driver: WebDriverServer;
let xdg: XdgDirs;
let app: DesktopApp;
let parent: string;
let target: string;

beforeAll(async () => {
  parent = mkdtempSync(join(tmpdir(), 'mirel-e2e-quick-'));
  target = join(parent, 'Saved');
  mkdirSync(target);
  writeFileSync(join(target, 'Untitled.md'), 'a note of the user\n');
  driver = await WebDriverServer.start();
  xdg = makeXdgDirs();
  app = await startDesktop(driver, xdg);
  await app.session.waitForElement('[data-layout="desktop"]');
});

afterAll(async () => {
  await app?.quit();
  await driver?.stop();
  if (xdg) removeXdgDirs(xdg);
  if (parent) rmSync(parent, { recursive: true, force: true });
});

/** The button of `selector` whose text reads `text`. */
async function buttonWithText(session: Session, selector: string, text: string): Promise<string> {
  const found = await session.execute<Record<string, string> | null>(
    `return [...document.querySelectorAll(arguments[0])].find((b) => b.textContent.trim() === arguments[1]) ?? null;`,
    selector,
    text,
  );
  expect(found, `"${text}" in ${selector}`).not.toBeNull();
  return Object.values(found!)[0];
}

const quickRows = (session: Session) =>
  session.execute<string[]>(`return [...document.querySelectorAll('[data-quick-file]')].map((row) => row.textContent)`);
const statusBar = (session: Session) => session.execute<string>(`return document.querySelector('.status-bar')?.textContent ?? ''`);
const todoTexts = (session: Session) =>
  session.execute<string[]>(`return [...document.querySelectorAll('[data-region="todo"] .todo-row__text')].map((t) => t.textContent)`);
const grantedFolders = () => {
  try {
    return JSON.parse(readFileSync(recordPath(xdg), 'utf8')) as string[];
  } catch {
    return [];
  }
};

describe('a quick file in the desktop app', () => {
  it('is edited like a note and saved to disk beside, never over, what the chosen folder holds', async () => {
    const { session } = app;
    await session.click(await buttonWithText(session, '.sidebar__empty-actions button', messages.LOOSE_FILES_CREATE));
    await eventually(() => quickRows(session), ['Untitled.md']);
    await session.click(await session.waitForElement('.note-editor .cm-content'));
    await typeText(session, 'Scratch');
    await typeText(session, ENTER_KEY);
    await typeText(session, '- [ ] water the plants');
    await eventually(async () => (await statusBar(session)).includes(messages.STATUS_SAVED), true);
    await eventually(() => todoTexts(session), ['water the plants']);

    await hover(session, await session.findElement('[data-quick-file]'));
    await session.click(await session.findElement(`[data-quick-file] button[title="${messages.LOOSE_FILES_SAVE}"]`));
    await chooseFolderWithKeyboard(target);

    await eventually(async () => (await toasts(session)).some((text) => text.includes(messages.LOOSE_FILES_SAVE_SUCCESS)), true);
    expect(readdirSync(target).sort()).toEqual(['Untitled (1).md', 'Untitled.md']);
    expect(readFileSync(join(target, 'Untitled.md'), 'utf8')).toBe('a note of the user\n');
    expect(readFileSync(join(target, 'Untitled (1).md'), 'utf8')).toBe('Scratch\n- [ ] water the plants');
    // A folder chosen only to save into is not offered again at the next start.
    expect(grantedFolders()).not.toContain(target);
    // The quick file stays: saving to disk is a copy.
    expect(await quickRows(session)).toEqual(['Untitled.md']);
  });
});
