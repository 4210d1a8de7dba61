// The command palette in the web app, end to end in Debian's Chromium: opened by its key,
// it finds a line of a note held in memory and opens the note with the caret on that line;
// a command runs from the keyboard alone.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { messages } from '../../ui/shell/messages';
import { saveScreenshot, useShellHarness } from './shellHarness';

const harness = useShellHarness();

const LONG = Array.from({ length: 300 }, (_, i) => (i === 249 ? 'Remember the marmalade order' : `Line ${i + 1} of a long note.`)).join('\n');
const NOTES = { 'Long.md': LONG, 'Short.md': 'A short note.\n' };

const palette = (page: Page) => page.getByRole('dialog', { name: messages.CMD_PALETTE_LABEL });
const input = (page: Page) => page.getByPlaceholder(messages.CMD_PALETTE_PLACEHOLDER);

/** Presses Control+P once the palette listens for it. */
async function openPalette(page: Page): Promise<void> {
  await page.locator('[data-palette="closed"]').waitFor({ state: 'attached' });
  await page.keyboard.press('Control+P');
  await palette(page).waitFor();
}

/** The text of the editor line holding the caret, and whether the editor has the focus. */
function caretLine(page: Page): Promise<{ line: string | null; focused: boolean }> {
  return page.evaluate(() => {
    const node = window.getSelection()?.focusNode ?? null;
    const element = node instanceof Element ? node : (node?.parentElement ?? null);
    const line = element?.closest('.note-editor .cm-line')?.textContent ?? null;
    return { line, focused: document.activeElement?.closest('.note-editor .cm-content') != null };
  });
}

describe('the command palette', () => {
  it('finds a line of a note held in memory; Enter opens the note with the caret on that line', async () => {
    const shell = await harness().fresh(NOTES);
    const { page } = shell;
    await shell.openFolder();
    // Opening Long.md puts its text in memory; Short.md then takes the editor.
    for (const name of ['Long', 'Short']) {
      await shell.row(name).click();
      await page.locator('.editor-pane__name', { hasText: `${name}.md` }).waitFor();
      await page.locator('.note-editor .cm-content').waitFor();
    }

    await openPalette(page);
    await expect.poll(() => input(page).evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.type('marmalade');
    const result = palette(page).getByRole('option', { name: /Long\.md:250/ });
    await result.waitFor();
    expect(await result.getAttribute('aria-selected')).toBe('true');
    await saveScreenshot(page, 'palette-line-result');

    await page.keyboard.press('Enter');
    await palette(page).waitFor({ state: 'detached' });
    await page.locator('.editor-pane__name', { hasText: 'Long.md' }).waitFor();
    await expect.poll(() => caretLine(page), { timeout: 5_000 }).toEqual({ line: 'Remember the marmalade order', focused: true });

    // Reopened, it still holds the query and its result.
    await openPalette(page);
    expect(await input(page).inputValue()).toBe('marmalade');
    await result.waitFor();
    await page.keyboard.press('Escape');
    await palette(page).waitFor({ state: 'detached' });
    expect(await shell.disk()).toEqual(NOTES);
    expect(shell.problems).toEqual([]);
  });

  it('runs a command from the keyboard alone, and Control+Shift+J leaves zen mode again', async () => {
    const shell = await harness().fresh(NOTES);
    const { page } = shell;
    await shell.openFolder();
    const sidebar = page.locator('[data-region="left-panel"]');
    await sidebar.waitFor();
    await openPalette(page);
    await page.keyboard.type('zen');
    const zen = palette(page).getByRole('option', { name: messages.CMD_ZEN_MODE });
    await expect.poll(() => zen.getAttribute('aria-selected')).toBe('true');
    await page.keyboard.press('Enter');
    await palette(page).waitFor({ state: 'detached' });
    await sidebar.waitFor({ state: 'detached' });

    await page.keyboard.press('Control+Shift+J');
    await sidebar.waitFor();

    // The arrows walk the commands; Enter runs the one reached.
    await openPalette(page);
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Backspace');
    const todoPanel = page.locator('[data-region="right-panel"]');
    await todoPanel.waitFor();
    const selected = palette(page).locator('[role="option"][aria-selected="true"]');
    await expect.poll(() => selected.textContent()).toBe(messages.CMD_SEARCH_FILES);
    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowDown');
    expect(await selected.textContent()).toBe(messages.CMD_TOGGLE_TODO);
    await page.keyboard.press('Enter');
    await todoPanel.waitFor({ state: 'detached' });
    expect(shell.problems).toEqual([]);
  });

  it('Lock File hands over to the lock prompt, its password field taking the keys', async () => {
    const shell = await harness().fresh(NOTES);
    const { page } = shell;
    await shell.openFolder();
    await shell.row('Short').click();
    await page.locator('.note-editor .cm-content').waitFor();

    await openPalette(page);
    await page.keyboard.type('lock file');
    const lock = palette(page).getByRole('option', { name: messages.CMD_LOCK_FILE });
    await expect.poll(() => lock.getAttribute('aria-selected')).toBe('true');
    await page.keyboard.press('Enter');
    await palette(page).waitFor({ state: 'detached' });
    await page.getByRole('dialog', { name: messages.ENCRYPT_PROMPT_LOCK_TITLE }).waitFor();
    await expect
      .poll(() => page.evaluate(() => (document.activeElement as HTMLInputElement | null)?.type))
      .toBe('password');
    await page.keyboard.type('x');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: messages.ENCRYPT_PROMPT_LOCK_TITLE }).waitFor({ state: 'detached' });
    // Nothing was locked: the note on disk is as it was.
    expect(await shell.disk()).toEqual(NOTES);
    expect(shell.problems).toEqual([]);
  });
});
