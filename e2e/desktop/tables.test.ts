// A table in the desktop app's WebKitGTK, end to end against the real disk: a cell typed into
// in the grid reaches its row of the note, every other byte as it was.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeXdgDirs, removeXdgDirs, SCREENSHOTS, startDesktop, type DesktopApp, type XdgDirs } from '../support/desktopApp.mjs';
import { END_KEY } from '../support/desktopInput';
import { eventually, openFolder, treeRow } from '../support/desktopTree';
import { WebDriverServer } from '../support/webdriver.mjs';

const TAB_KEY = '\uE004';

// CR LF line ends, an escaped pipe and a row longer than the header.
const NOTE = ['# Stock', '', '| Item | Count |', '|:--|--:|', '| tea \\| herbal | 3 |', '| cake | 5 | slice |', '', 'The end.', ''].join('\r\n');

let driver: WebDriverServer | undefined;
let xdg: XdgDirs;
let parent: string;
let notes: string;
let app: DesktopApp | undefined;

beforeAll(async () => {
  parent = mkdtempSync(join(tmpdir(), 'mirel-e2e-tables-'));
  notes = join(parent, 'Notes');
  mkdirSync(notes);
  writeFileSync(join(notes, 'Stock.md'), NOTE);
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

describe('a table in the desktop app', () => {
  it('writes a cell typed into in the grid into its row only', async () => {
    const { session } = app!;
    await openFolder(session, notes);
    await session.click(await treeRow(session, 'Notes', 'Stock'));
    await session.click(await session.waitForElement('.note-editor .cm-lp-table-widget'));
    const count = await session.waitForElement('.note-editor .cm-lp-table-editable tbody tr:nth-child(1) td:nth-child(2) textarea');
    await session.click(count);
    await session.sendKeys(count, `${END_KEY}0${TAB_KEY}`);
    // Tab leaves the cell for the next one, in the next row: the grid stays.
    await eventually(() => session.execute<string>(`return document.activeElement?.value ?? ''`), 'cake');
    await session.click(await session.waitForElement('.note-editor .cm-line:last-child'));
    await session.waitForElement('.note-editor .cm-lp-table-widget');
    const expected = NOTE.replace('| tea \\| herbal | 3 |', '| tea \\| herbal | 30 |');
    expect(expected).not.toBe(NOTE);
    await eventually(() => readFileSync(join(notes, 'Stock.md'), 'utf8'), expected, 10_000);
    app!.screenshot(join(SCREENSHOTS, 'desktop-table.png'));
    expect(await session.execute<string[]>(`return [...document.querySelectorAll('.note-editor .cm-lp-table-widget td')].map((td) => td.textContent)`)).toEqual([
      'tea | herbal',
      '30',
      'cake',
      '5',
    ]);
  });
});
