// Locking a note in the desktop app, end to end against the real disk: locked from the
// tree it is one encrypted line in the file; after the idle time everything locks and the
// to-do panel drops the note's tasks; the editor asks for the password in place of the
// note, keeps asking after a wrong one and brings the note and its tasks back after the
// right one. Afterwards no file the app or its web view wrote, and nothing it printed,
// holds the password.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Writable } from 'node:stream';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { messages } from '../../ui/shell/messages';
import { makeXdgDirs, removeXdgDirs, SCREENSHOTS, startDesktop, type DesktopApp, type XdgDirs } from '../support/desktopApp.mjs';
import { ENTER_KEY } from '../support/desktopInput';
import { chooseFromMenu, eventually, openFolder, toasts, treeRow } from '../support/desktopTree';
import { ELEMENT_KEY, WebDriverServer, type Session } from '../support/webdriver.mjs';

const PASSWORD = 'Tr0ub4dor & 3 horses';
const PLAN = '# Plan\n- [ ] Buy milk\n- [x] Pay rent\n';
const OTHER = '- [ ] Water the plants\n';
/** The idle time for this run, in minutes: 6 seconds, so that the walk does not wait long. */
const SHORT_TIMEOUT_MINUTES = 0.1;
const SEALED = /^mirel-enc-v2:600000:[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$/;

let driver: WebDriverServer | undefined;
let xdg: XdgDirs;
let parent: string;
let notes: string;
let app: DesktopApp | undefined;
/** Everything the driver, the app and its web processes printed. */
let printed = '';

const plan = () => readFileSync(join(notes, 'Plan.md'), 'utf8');

/** The to-do panel's task texts, sorted. */
function listedTasks(session: Session): Promise<string[]> {
  return session.execute(
    `return [...document.querySelectorAll('[data-region="todo"] .todo-row__text')].map((t) => t.textContent).sort()`,
  );
}

/** The element matching `css` whose text is `text`. */
async function elementWithText(session: Session, css: string, text: string): Promise<string> {
  let found: Record<string, string> | null = null;
  for (const deadline = Date.now() + 10_000; Date.now() < deadline && !found; ) {
    found = await session.execute<Record<string, string> | null>(
      `return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]) ?? null;`,
      css,
      text,
    );
    if (!found) await new Promise((ok) => setTimeout(ok, 100));
  }
  expect(found, `${css} reading "${text}"`).not.toBeNull();
  return Object.values(found!)[0];
}

/** The password field (or its confirmation) inside the dialog found by `dialogCss`. */
async function passwordField(session: Session, dialogCss: string, label: string): Promise<string> {
  const field = await session.execute<Record<string, string> | null>(
    `const dialog = document.querySelector(arguments[0]);
     const labelEl = dialog && [...dialog.querySelectorAll('label')].find((l) => l.textContent === arguments[1]);
     return labelEl ? document.getElementById(labelEl.htmlFor) : null;`,
    dialogCss,
    label,
  );
  expect(field, `"${label}" in ${dialogCss}`).not.toBeNull();
  return Object.values(field!)[0];
}

/** Every file below `dir` that holds `needle` as UTF-8 or as UTF-16 (WebKit's storage keeps both). */
function filesHolding(dir: string, needle: string): string[] {
  const forms = [Buffer.from(needle, 'utf8'), Buffer.from(needle, 'utf16le')];
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath, entry.name))
    .filter((path) => {
      const bytes = readFileSync(path);
      return forms.some((form) => bytes.includes(form));
    });
}

beforeAll(async () => {
  parent = mkdtempSync(join(tmpdir(), 'mirel-e2e-locking-'));
  notes = join(parent, 'Notes');
  mkdirSync(notes);
  writeFileSync(join(notes, 'Plan.md'), PLAN);
  writeFileSync(join(notes, 'Other.md'), OTHER);
  const output = new Writable({
    write(chunk, _encoding, done) {
      printed += chunk.toString();
      done();
    },
  });
  driver = await WebDriverServer.start({ output });
  xdg = makeXdgDirs();
  app = await startDesktop(driver, xdg);
  const { session } = app;
  await session.waitForElement('[data-layout="desktop"]');
  // A short idle time, as a stored preference, read when the interface starts again.
  await session.execute(
    `localStorage.setItem('nolvik:preferences', JSON.stringify({ state: { autoLockTimeout: arguments[0] }, version: 0 }));
     location.reload();`,
    SHORT_TIMEOUT_MINUTES,
  );
  await eventually(() => session.execute<boolean>(`return !!document.querySelector('[data-layout="desktop"]')`), true);
});

afterAll(async () => {
  await app?.quit();
  await driver?.stop();
  if (xdg) removeXdgDirs(xdg);
  if (parent) rmSync(parent, { recursive: true, force: true });
});

// One story: each step builds on the one before.
describe('locking a note in the desktop app', () => {
  it('locks a note from the tree: the file holds one encrypted line', async () => {
    const { session } = app!;
    await openFolder(session, notes);
    await session.click(await elementWithText(session, '[data-region="todo"] button', `${messages.TODO_SCAN_CTA} "Notes"`));
    await eventually(() => listedTasks(session), ['Buy milk', 'Water the plants']);

    await chooseFromMenu(session, app!.window(), await treeRow(session, 'Notes', 'Plan'), messages.ENCRYPT_LOCK_FILE);
    const dialog = '[role="dialog"].password-dialog';
    await session.waitForElement(dialog);
    await session.sendKeys(await passwordField(session, dialog, messages.ENCRYPT_PASSWORD_LABEL), PASSWORD);
    await session.sendKeys(await passwordField(session, dialog, messages.ENCRYPT_CONFIRM_LABEL), `${PASSWORD}${ENTER_KEY}`);

    await eventually(() => SEALED.test(plan()), true, 20_000);
    expect(plan()).not.toContain('milk');
    expect(readFileSync(join(notes, 'Other.md'), 'utf8')).toBe(OTHER);
    expect(readdirSync(notes).sort()).toEqual(['Other.md', 'Plan.md']);
  });

  it('locks everything after the idle time: the to-do panel drops the note’s tasks', async () => {
    const { session } = app!;
    // 6 seconds without input, then the next check of the timer (every 15 seconds).
    await eventually(async () => (await toasts(session)).includes(messages.ENCRYPT_ALL_LOCKED), true, 40_000);
    await eventually(() => listedTasks(session), ['Water the plants']);
    const row = await treeRow(session, 'Notes', 'Plan');
    const lock = await session.execute<string | null>(
      `return arguments[0].querySelector('.tree-row__lock')?.dataset.lock ?? null`,
      { [ELEMENT_KEY]: row },
    );
    expect(lock).toBe('locked');

    // Off from here on, through the sidebar's settings: the rest of the walk takes its time.
    await session.click(await session.findElement(`button[aria-label="${messages.SIDEBAR_SETTINGS}"]`));
    await session.click(await session.waitForElement('.sidebar__lock-timeout'));
    await eventually(
      () => session.execute<string>(`return document.querySelector('.sidebar__lock-timeout').title`),
      `${messages.SIDEBAR_LOCK_TIMEOUT}: ${messages.ENCRYPT_AUTO_LOCK_OFF}`,
    );
  }, 60_000);

  it('asks for the password in the editor, keeps asking after a wrong one, and unlocks with the right one', async () => {
    const { session } = app!;
    await session.click(await treeRow(session, 'Notes', 'Plan'));
    const prompt = '[data-column="primary"] [role="dialog"].password-dialog';
    await session.waitForElement(prompt);
    expect(await session.execute<number>(`return document.querySelectorAll('.note-editor').length`)).toBe(0);
    app!.screenshot(join(SCREENSHOTS, 'desktop-locking-inline-prompt.png'));

    await session.sendKeys(await passwordField(session, prompt, messages.ENCRYPT_PASSWORD_LABEL), `not it${ENTER_KEY}`);
    const alert = () =>
      session.execute<string | null>(`return document.querySelector(arguments[0] + ' [role="alert"]')?.textContent ?? null`, prompt);
    await eventually(alert, messages.ENCRYPT_WRONG_PASSWORD, 20_000);
    expect(await listedTasks(session)).toEqual(['Water the plants']);

    const field = await passwordField(session, prompt, messages.ENCRYPT_PASSWORD_LABEL);
    // The field still holds the wrong password: select it all and type over it.
    await session.execute(`arguments[0].select()`, { [ELEMENT_KEY]: field });
    await session.sendKeys(field, `${PASSWORD}${ENTER_KEY}`);
    const shown = () =>
      session.execute<boolean>(`return (document.querySelector('.note-editor .cm-content')?.textContent ?? '').includes('Buy milk')`);
    await eventually(shown, true, 20_000);
    await eventually(() => listedTasks(session), ['Buy milk', 'Water the plants']);
    expect(SEALED.test(plan())).toBe(true);
  }, 60_000);

  it('leaves the password nowhere: not in the app’s folders, not in what it printed', async () => {
    await app!.quit();
    app = undefined;
    await driver!.stop();
    driver = undefined;
    expect(filesHolding(xdg.root, PASSWORD)).toEqual([]);
    expect(filesHolding(parent, PASSWORD)).toEqual([]);
    expect(printed).not.toContain(PASSWORD);
    // The search itself finds what it looks for: the stored list of encrypted notes is there.
    expect(filesHolding(xdg.root, 'nolvik:encryptedFiles').length).toBeGreaterThan(0);
  }, 60_000);
});
