// A table in the desktop app's WebKitGTK, end to end against the real disk: a cell typed into
// in the grid reaches its row of the note, every other byte as it was.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { SCREENSHOTS } from '../support/desktopApp.mjs';
import { END_KEY, TAB_KEY } from '../support/desktopInput';
import { useDesktopWithNotes } from '../support/desktopNotes';
import { eventually, openFolder, treeRow } from '../support/desktopTree';

// CR LF line ends, an escaped pipe and a row longer than the header.
const NOTE = ['# Stock', '', '| Item | Count |', '|:--|--:|', '| tea \\| herbal | 3 |', '| cake | 5 | slice |', '', 'The end.', ''].join('\r\n');

const desktop = useDesktopWithNotes('tables', { 'Stock.md': NOTE });

describe('a table in the desktop app', () => {
  it('writes a cell typed into in the grid into its row only', async () => {
    const { app, notes } = desktop();
    const { session } = app;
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
    app.screenshot(join(SCREENSHOTS, 'desktop-table.png'));
    expect(await session.execute<string[]>(`return [...document.querySelectorAll('.note-editor .cm-lp-table-widget td')].map((td) => td.textContent)`)).toEqual([
      'tea | herbal',
      '30',
      'cake',
      '5',
    ]);
  });
});
