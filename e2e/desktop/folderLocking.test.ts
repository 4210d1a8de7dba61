// Locking a whole folder in the desktop app, end to end against the real disk: a folder of
// 50 notes in sub-folders beside files that are not notes is locked from the tree with
// the progress dialog showing, its password is changed, and it is decrypted again. After
// each step the disk is read: every note one encrypted line of its own text under the
// right password, the marker beside them, the other files never touched.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { messages } from '../../ui/shell/messages';
import { decryptText, isEncryptedText, MARKER_CHECK, MARKER_FILE_NAME } from '../../ui/workspace/encryptedNote';
import { makeXdgDirs, removeXdgDirs, startDesktop, type DesktopApp, type XdgDirs } from '../support/desktopApp.mjs';
import { ENTER_KEY } from '../support/desktopInput';
import { chooseFromMenu, eventually, openFolder, toasts, treeRow } from '../support/desktopTree';
import { WebDriverServer } from '../support/webdriver.mjs';

const PASSWORD = 'folder pass ⚡ 1';
const NEW_PASSWORD = 'folder pass 2';
const NOTE_COUNT = 50;
const SUB_FOLDERS = ['', 'Projects/', 'Projects/2024/', 'Archive/'];

/** 50 notes spread over the folder and three sub-folders, of every note kind. */
const NOTES: Record<string, string> = Object.fromEntries(
  Array.from({ length: NOTE_COUNT }, (_, i) => {
    const extension = ['md', 'md', 'txt', 'canvas', 'html'][i % 5];
    const text = extension === 'canvas' ? `{"nodes":[],"edges":[],"n":${i}}` : `# Note ${i}\n- [ ] task ${i}\nünïcode ✓ ${i}\n`;
    return [`Vault/${SUB_FOLDERS[i % SUB_FOLDERS.length]}note-${String(i).padStart(2, '0')}.${extension}`, text];
  }),
);
/** Files that are not notes, and a note outside the folder: none of them may change. */
const OTHERS: Record<string, string> = {
  'Vault/photo.png': '\u0089PNG\r\n not really a picture',
  'Vault/Projects/data.json': '{"keep": true}',
  'Vault/.hidden.md': 'a dot file',
  'Outside.md': 'outside the vault',
};

let driver: WebDriverServer | undefined;
let xdg: XdgDirs;
let parent: string;
let notes: string;
let app: DesktopApp | undefined;

const read = (path: string) => readFileSync(join(notes, path), 'utf8');
const markerPath = `Vault/${MARKER_FILE_NAME}`;

/** How many notes are sealed with `password`; fails on a note that is neither its text nor sealed to it. */
async function sealedWith(password: string | null): Promise<number> {
  let sealed = 0;
  for (const [path, text] of Object.entries(NOTES)) {
    const onDisk = read(path);
    if (password !== null && isEncryptedText(onDisk)) {
      expect(await decryptText(onDisk, password), path).toBe(text);
      sealed++;
    } else {
      expect(onDisk, path).toBe(text);
    }
  }
  for (const [path, text] of Object.entries(OTHERS)) expect(read(path), path).toBe(text);
  return sealed;
}

async function markerText(password: string): Promise<string | null> {
  try {
    return await decryptText(read(markerPath), password);
  } catch {
    return null;
  }
}

/** The password fields of the open dialog, filled with `password` (and its confirmation), then Enter. */
async function enterPassword(password: string, confirm: boolean): Promise<void> {
  const { session } = app!;
  const dialog = '[role="dialog"].password-dialog';
  await session.waitForElement(dialog);
  const fields = await session.execute<Record<string, string>[]>(
    `return [...document.querySelectorAll(arguments[0] + ' input')]`,
    dialog,
  );
  const [first, second] = fields.map((field) => Object.values(field)[0]);
  await session.sendKeys(first, confirm ? password : `${password}${ENTER_KEY}`);
  if (confirm) await session.sendKeys(second, `${password}${ENTER_KEY}`);
}

const progressShown = () => app!.session.execute<boolean>(`return !!document.querySelector('.progress-dialog')`);
const progressLine = () =>
  app!.session.execute<string | null>(`return document.querySelector('.progress-dialog .dialog__description')?.textContent ?? null`);

beforeAll(async () => {
  parent = mkdtempSync(join(tmpdir(), 'mirel-e2e-folder-locking-'));
  notes = join(parent, 'Notes');
  for (const [path, text] of Object.entries({ ...NOTES, ...OTHERS })) {
    mkdirSync(dirname(join(notes, path)), { recursive: true });
    writeFileSync(join(notes, path), text);
  }
  driver = await WebDriverServer.start();
  xdg = makeXdgDirs();
  app = await startDesktop(driver, xdg);
  // A loaded machine takes its time to bring the page up.
  await app.session.waitForElement('[data-layout="desktop"]', 60_000);
});

afterAll(async () => {
  await app?.quit();
  await driver?.stop();
  if (xdg) removeXdgDirs(xdg);
  if (parent) rmSync(parent, { recursive: true, force: true });
});

// One story: each step builds on the one before.
describe('locking a folder of 50 notes in the desktop app', () => {
  it('locks it from the tree with the progress dialog showing: every note sealed, the marker finished, nothing else touched', async () => {
    const { session } = app!;
    await openFolder(session, notes);
    await chooseFromMenu(session, app!.window(), await treeRow(session, 'Notes', 'Vault'), messages.ENCRYPT_LOCK_FOLDER);
    await enterPassword(PASSWORD, true);

    await eventually(progressShown, true, 20_000);
    await eventually(async () => /^Files inside "Vault" — \d+\/50$/.test((await progressLine()) ?? ''), true, 20_000);
    await eventually(progressShown, false, 240_000);
    expect(await toasts(session)).toContain(messages.ENCRYPT_FOLDER_LOCK_SUCCESS);
    expect(await sealedWith(PASSWORD)).toBe(NOTE_COUNT);
    expect(await markerText(PASSWORD)).toBe(MARKER_CHECK);
    expect(await session.execute<number>(`return document.querySelectorAll('[role="dialog"]').length`)).toBe(0);
  }, 300_000);

  it('changes its password: every note and the marker under the new one', async () => {
    const { session } = app!;
    await chooseFromMenu(session, app!.window(), await treeRow(session, 'Notes', 'Vault'), messages.ENCRYPT_CHANGE_FOLDER_PASSWORD);
    await enterPassword(NEW_PASSWORD, true);
    await eventually(progressShown, true, 20_000);
    await eventually(progressShown, false, 400_000);
    expect(await toasts(session)).toContain(messages.ENCRYPT_FOLDER_PASSWORD_CHANGED);
    expect(await sealedWith(NEW_PASSWORD)).toBe(NOTE_COUNT);
    expect(await markerText(NEW_PASSWORD)).toBe(MARKER_CHECK);
  }, 420_000);

  it('decrypts it: every note its plain text again, no marker, the same files as before', async () => {
    const { session } = app!;
    await chooseFromMenu(session, app!.window(), await treeRow(session, 'Notes', 'Vault'), messages.ENCRYPT_DECRYPT_FOLDER);
    await eventually(progressShown, true, 20_000);
    await eventually(progressShown, false, 240_000);
    expect(await toasts(session)).toContain(messages.ENCRYPT_FOLDER_DECRYPT_SUCCESS);
    expect(await sealedWith(null)).toBe(0);
    const files = readdirSync(join(notes, 'Vault'), { recursive: true, withFileTypes: true })
      .filter((entry) => entry.isFile())
      .map((entry) => join(entry.parentPath, entry.name).slice(notes.length + 1))
      .sort();
    expect(files).toEqual(Object.keys({ ...NOTES, ...OTHERS }).filter((path) => path.startsWith('Vault/')).sort());
  }, 300_000);
});
