// Tables in the web app, end to end in Debian's Chromium: a cell typed into in the grid
// reaches the note on disk with every other byte as it was, and undo takes it back.
import { describe, expect, it } from 'vitest';
import { saveScreenshot, useShellHarness, type ShellPage } from './shellHarness';

const harness = useShellHarness();

async function openNote(shell: ShellPage, label: string): Promise<void> {
  await shell.row(label).click();
  await shell.page.locator('.note-editor .cm-content').waitFor();
}

// CR LF line ends, an alignment row, an escaped pipe, uneven spacing and a row longer
// than the header: none of it may change but the row that was edited.
const NOTE = [
  '# Prices',
  '',
  '|  Item |Price|  Note |',
  '|:------|----:|:-----:|',
  '| tea \\| herbal |  3 | loose   leaf |',
  '| coffee | 4 | beans | roasted |',
  '|cake|5|slice|',
  '',
  'See [the menu](https://example.com/menu).',
  '',
  'The end.',
  '',
].join('\r\n');

describe('a table in a note', () => {
  it('writes a cell edited in the grid into its row only, and Control+Z restores the bytes', async () => {
    const shell = await harness().fresh({ 'Prices.md': NOTE });
    const { page } = shell;
    await shell.openFolder();
    await openNote(shell, 'Prices');

    const rendered = page.locator('.note-editor .cm-lp-table-widget');
    await rendered.waitFor();
    expect(await rendered.locator('td').allTextContents()).toEqual([
      'tea | herbal', '3', 'loose   leaf', 'coffee', '4', 'beans', 'cake', '5', 'slice',
    ]);
    // A press on the rendered table puts the caret in it: the grid comes up.
    await rendered.click();
    const cells = page.locator('.note-editor .cm-lp-table-edit-wrapper textarea.cm-table-cell-input');
    await cells.first().waitFor();
    expect(await cells.evaluateAll((fields) => fields.map((field) => (field as HTMLTextAreaElement).value))).toEqual([
      'Item', 'Price', 'Note', 'tea | herbal', '3', 'loose   leaf', 'coffee', '4', 'beans', 'cake', '5', 'slice',
    ]);
    await saveScreenshot(page, 'table-grid');

    const price = cells.nth(7);
    await price.click();
    await page.keyboard.press('Control+a');
    await page.keyboard.type('4.50 | large');
    // Nothing is written while the cell has the focus.
    await page.keyboard.press('Tab');
    await expect.poll(() => cells.nth(8).evaluate((field) => field === document.activeElement)).toBe(true);
    await page.locator('.note-editor .cm-line', { hasText: 'The end.' }).click();
    await rendered.waitFor();

    const edited = NOTE.replace('| coffee | 4 | beans | roasted |', '| coffee | 4.50 \\| large | beans | roasted |');
    await shell.waitForDisk((tree) => tree['Prices.md'], edited);
    expect(await rendered.locator('td').nth(4).textContent()).toBe('4.50 | large');

    await page.keyboard.press('Control+z');
    await shell.waitForDisk((tree) => tree['Prices.md'], NOTE);
    expect(shell.problems).toEqual([]);
  });

  it('shows the Markdown after "Edit" and the grid again once the caret comes back', async () => {
    const shell = await harness().fresh({ 'Small.md': 'Intro\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nOutro\n' });
    const { page } = shell;
    await shell.openFolder();
    await openNote(shell, 'Small');
    await page.locator('.note-editor .cm-lp-table-widget').click();
    const edit = page.getByRole('button', { name: 'Edit', exact: true });
    await edit.click();
    await page.locator('.note-editor .cm-line', { hasText: '|---|---|' }).waitFor();
    expect(await page.locator('.note-editor .cm-lp-table-edit-wrapper').count()).toBe(0);
    // The caret is at the table's start: a space typed lands there and leaves it a table.
    await page.keyboard.type(' ');
    const lines = page.locator('.note-editor .cm-line');
    await expect.poll(() => lines.allTextContents()).toContain(' | a | b |');
    expect(await page.locator('.note-editor .cm-lp-table-edit-wrapper').count()).toBe(0);

    await page.locator('.note-editor .cm-line', { hasText: 'Outro' }).click();
    await page.locator('.note-editor .cm-lp-table-widget').click();
    await page.locator('.note-editor .cm-lp-table-edit-wrapper textarea').first().waitFor();
    expect(shell.problems).toEqual([]);
  });

  it('edits a cell far down a long table', async () => {
    const rows = Array.from({ length: 60 }, (_, i) => `| ${i + 1} | ${2 * (i + 1)} |`);
    const note = ['Doubles', '', '| n | double |', '|--:|--:|', ...rows, '', 'end', ''].join('\n');
    const shell = await harness().fresh({ 'Long.md': note });
    const { page } = shell;
    await shell.openFolder();
    await openNote(shell, 'Long');
    await page.locator('.note-editor .cm-lp-table-widget').click({ position: { x: 20, y: 10 } });
    const cell = page.locator('.note-editor .cm-lp-table-editable tbody tr').nth(54).locator('td').nth(1);
    await cell.click();
    const field = cell.locator('textarea');
    await expect.poll(() => field.evaluate((element) => element === document.activeElement)).toBe(true);
    await page.keyboard.press('End');
    await page.keyboard.type('0');
    await page.locator('.note-editor .cm-line', { hasText: 'end' }).click();
    await shell.waitForDisk((tree) => tree['Long.md'], note.replace('| 55 | 110 |', '| 55 | 1100 |'));
    expect(shell.problems).toEqual([]);
  });

  it('opens a link in a rendered table in a new tab, leaving the table as it is', async () => {
    const shell = await harness().fresh({ 'Links.md': '| site |\n|---|\n| [docs](https://example.com/docs) |\n\nend\n' });
    const { page } = shell;
    await shell.openFolder();
    await openNote(shell, 'Links');
    await page.locator('.note-editor .cm-line', { hasText: 'end' }).click();
    await page.context().route('https://example.com/**', (route) => route.fulfill({ status: 200, body: 'docs' }));
    const opened = page.context().waitForEvent('page');
    await page.locator('.note-editor .cm-lp-table-widget a').click();
    expect((await opened).url()).toBe('https://example.com/docs');
    expect(await page.locator('.note-editor .cm-lp-table-widget').count()).toBe(1);
    expect(shell.problems).toEqual([]);
  });
});
