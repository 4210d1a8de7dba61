// Formatting and the Jira view in the web app, end to end in Debian's Chromium: a shortcut and
// a format-bar button change the note on disk after the save, undo takes the change back, and
// the Jira view shows the note's markup and copies it to the clipboard.
import { describe, expect, it } from 'vitest';
import { saveScreenshot, useShellHarness, type ShellPage } from './shellHarness';

const harness = useShellHarness();

async function openNote(shell: ShellPage, label: string): Promise<void> {
  await shell.row(label).click();
  await shell.page.locator('.note-editor .cm-content').waitFor();
}

/** Puts the caret at the end of the editor line holding `text`. */
async function caretAtEndOf(shell: ShellPage, text: string): Promise<void> {
  await shell.page.locator('.note-editor .cm-line', { hasText: text }).click();
  await shell.page.keyboard.press('End');
}

describe('formatting', () => {
  it('Control+B makes the selected word bold on disk, Control+Z takes it back; CR LF stays', async () => {
    const shell = await harness().fresh({ 'Draft.md': 'first\r\nhello world\r\n' });
    const { page } = shell;
    await shell.openFolder();
    await openNote(shell, 'Draft');
    await caretAtEndOf(shell, 'hello world');
    await page.keyboard.press('Control+Shift+ArrowLeft');
    await page.keyboard.press('Control+b');
    await shell.waitForDisk((tree) => tree['Draft.md'], 'first\r\nhello **world**\r\n');

    // The word stayed selected inside the marks: typing replaces it.
    await page.keyboard.type('X');
    await shell.waitForDisk((tree) => tree['Draft.md'], 'first\r\nhello **X**\r\n');
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+z');
    await shell.waitForDisk((tree) => tree['Draft.md'], 'first\r\nhello world\r\n');
    expect(shell.problems).toEqual([]);
  });

  it('format-bar buttons change the line on disk, light Task List on a task line, and undo', async () => {
    const shell = await harness().fresh({ 'List.md': 'Groceries\nmilk\n' });
    const { page } = shell;
    await shell.openFolder();
    await openNote(shell, 'List');
    const bar = page.locator('[data-format-bar]');
    await bar.waitFor();
    const taskButton = bar.getByRole('button', { name: 'Task List', exact: true });
    expect(await bar.getByRole('button', { name: 'Bold (Ctrl+B)', exact: true }).count()).toBe(1);
    expect(await bar.getByRole('button', { name: 'Add Row Below', exact: true }).isDisabled()).toBe(true);

    await caretAtEndOf(shell, 'Groceries');
    await bar.getByRole('button', { name: 'Heading 1', exact: true }).click();
    await shell.waitForDisk((tree) => tree['List.md'], '# Groceries\nmilk\n');

    await caretAtEndOf(shell, 'milk');
    await expect.poll(() => taskButton.getAttribute('aria-pressed')).toBe('false');
    await taskButton.click();
    await expect.poll(() => taskButton.getAttribute('aria-pressed')).toBe('true');
    await saveScreenshot(page, 'format-bar');
    // The editor has the focus back: typing goes on at the caret.
    await page.keyboard.type('!');
    await shell.waitForDisk((tree) => tree['List.md'], '# Groceries\n- [ ] milk!\n');

    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+z');
    await shell.waitForDisk((tree) => tree['List.md'], '# Groceries\nmilk\n');
    expect(shell.problems).toEqual([]);
  });

  it('the Formatting bar toggle hides and shows the bar', async () => {
    const shell = await harness().fresh({ 'A.md': 'a\n' });
    const { page } = shell;
    await shell.openFolder();
    await openNote(shell, 'A');
    const bar = page.locator('[data-format-bar]');
    await bar.waitFor();
    await page.getByRole('button', { name: 'Formatting bar', exact: true }).click();
    await bar.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Formatting bar', exact: true }).click();
    await bar.waitFor();
  });
});

const NOTE = ['---', 'tags: [x]', '---', '# Release', '', '- [x] Ship **it**', '  - [~] Tell `users`', '', '> Said once', ''].join('\n');
const MARKUP = ['h1. Release', '', '* (/) Ship *it*', '** (!) Tell {{users}}', '', 'bq. Said once', ''].join('\n');

describe('the Jira view', () => {
  it('shows the note as Jira markup without its front matter and copies it to the clipboard', async () => {
    const h = harness();
    const shell = await h.fresh({ 'Release.md': NOTE });
    const { page } = shell;
    await h.browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.web.url });
    await shell.openFolder();
    await openNote(shell, 'Release');
    // Typed text reaches the view before any save.
    await caretAtEndOf(shell, 'Said once');
    await page.keyboard.type('!');

    await page.getByRole('button', { name: 'Convert to Jira markup', exact: true }).click();
    const pre = page.locator('.jira-preview .jira-preview__pre');
    await pre.waitFor();
    expect(await pre.textContent()).toBe(MARKUP.replace('Said once', 'Said once!'));
    expect(await page.locator('.note-editor').isVisible()).toBe(false);
    expect(await page.locator('[data-format-bar]').count()).toBe(0);

    await page.getByRole('button', { name: 'Copy Jira markup', exact: true }).click();
    await page.getByText('Copied Jira markup to clipboard').waitFor();
    await page.locator('.jira-preview__copy-btn--copied', { hasText: 'Copied' }).waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(MARKUP.replace('Said once', 'Said once!'));
    await saveScreenshot(page, 'jira-view');

    // Back to the editor, which kept its text and history.
    await page.getByRole('button', { name: 'Convert to Jira markup', exact: true }).click();
    await page.locator('.note-editor .cm-content').waitFor({ state: 'visible' });
    await page.locator('.note-editor .cm-content').click();
    await page.keyboard.press('Control+z');
    await shell.waitForDisk((tree) => tree['Release.md'], NOTE);
    expect(shell.problems).toEqual([]);
  });
});
