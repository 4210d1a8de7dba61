// The search panel in the web app, end to end in Debian's Chromium: opened with Ctrl+Shift+F
// over a folder on the origin-private file system, a query typed, a result clicked, and the
// note opened with its caret on that line (a key typed lands there and is saved to disk).
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { messages } from '../../ui/shell/messages';
import { saveScreenshot, useShellHarness, type TreeSpec } from './shellHarness';

const harness = useShellHarness();

const TARGET_LINE = 300;
const LONG = Array.from({ length: 400 }, (_, i) => (i === TARGET_LINE - 1 ? 'The Harbour plan is here' : `Line ${i + 1} of a long note.`)).join('\n');

const NOTES: TreeSpec = {
  'Long.md': LONG,
  'Short.md': '# Short\nnothing about it\n',
  Work: { 'Ships.md': 'harbour dues\nand HARBOUR lights, harbour again\n' },
};

const searchPanel = (page: Page) => page.locator('.search-panel');
const field = (page: Page) => page.getByRole('textbox', { name: messages.SEARCH_PLACEHOLDER, exact: true });

async function resultRows(page: Page): Promise<string[]> {
  return searchPanel(page).locator('.search-result').allTextContents();
}

describe('search panel', () => {
  it('Ctrl+Shift+F, a query, a click: the note opens with the caret on the line', async () => {
    const shell = await harness().fresh(NOTES);
    const { page } = shell;
    await shell.openFolder();
    await shell.tree.focus();
    await page.keyboard.press('Control+Shift+F');
    await searchPanel(page).waitFor();
    // The file tree makes way for the panel, whose field takes the focus by itself.
    expect(await shell.tree.count()).toBe(0);
    await expect.poll(() => field(page).evaluate((input) => input === document.activeElement)).toBe(true);

    await page.keyboard.type('h');
    await searchPanel(page).getByText('Type at least 2 characters…').waitFor();
    await page.keyboard.type('arbour');
    await expect.poll(() => resultRows(page), { timeout: 5_000 }).toEqual([
      '1harbour dues',
      '2and HARBOUR lights, harbour again',
      `${TARGET_LINE}The Harbour plan is here`,
    ]);
    expect(await searchPanel(page).locator('.search-group__title').allTextContents()).toEqual(['Work/Ships.md', `${shell.folder}/Long.md`]);
    expect(await searchPanel(page).locator('.search-panel__footer').textContent()).toBe('3 matches');
    await saveScreenshot(page, 'search-panel');

    await searchPanel(page).getByText('The Harbour plan is here').click();
    await page.locator('.editor-pane__name', { hasText: 'Long.md' }).waitFor();
    await expect.poll(() => shell.editorLineInView('The Harbour plan is here'), { timeout: 5_000 }).toBe(true);

    // The caret is at the start of that line: what is typed goes there, and into the note.
    await page.locator('.note-editor .cm-content').focus();
    await page.keyboard.type('>> ');
    await page.locator('.note-editor .cm-line', { hasText: '>> The Harbour plan is here' }).waitFor();
    const expected = LONG.replace('The Harbour plan is here', '>> The Harbour plan is here');
    await expect.poll(async () => (await shell.disk())['Long.md'], { timeout: 10_000 }).toBe(expected);
    expect(shell.problems).toEqual([]);
  });

  it('Escape in the field closes it and brings the file tree back; reopened, it starts empty', async () => {
    const shell = await harness().fresh(NOTES);
    const { page } = shell;
    await shell.openFolder();
    await shell.tree.focus();
    await page.keyboard.press('Control+Shift+F');
    await field(page).fill('nothing');
    await expect.poll(() => resultRows(page), { timeout: 5_000 }).toEqual(['2nothing about it']);
    await page.keyboard.press('Escape');
    await shell.tree.waitFor();
    expect(await searchPanel(page).count()).toBe(0);

    await shell.tree.focus();
    await page.keyboard.press('Control+Shift+F');
    await searchPanel(page).getByText(messages.SEARCH_HINT).waitFor();
    expect(await field(page).inputValue()).toBe('');
    expect(shell.problems).toEqual([]);
  });
});
