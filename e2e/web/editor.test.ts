// The editor in the web app, end to end in Debian's Chromium: notes typed into reach the
// (origin-private) folder on disk a second later, front matter and all.
import { describe, expect, it } from 'vitest';
import { PREFERENCES_KEY, saveScreenshot, useShellHarness, type ShellPage } from './shellHarness';

const harness = useShellHarness();

async function openNote(shell: ShellPage, label: string): Promise<void> {
  await shell.row(label).click();
  await shell.page.locator('.note-editor .cm-content').waitFor();
}

describe('editing a note', () => {
  it('writes the typed text a second after the last keystroke, with the front matter kept', async () => {
    const shell = await harness().fresh({ 'Plan.md': '---\ntags: [work]\n---\n# Plan\n' });
    const { page } = shell;
    await shell.openFolder();
    await openNote(shell, 'Plan');
    const content = page.locator('.note-editor .cm-content');
    await expect(content.innerText()).resolves.toBe('# Plan\n\n');

    await content.click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('First step');
    await expect(page.locator('.status-bar').textContent()).resolves.toContain('Unsaved');
    // Nothing is written while the second after the last keystroke runs.
    expect((await shell.disk())['Plan.md']).toBe('---\ntags: [work]\n---\n# Plan\n');
    await shell.waitForDisk((tree) => tree['Plan.md'], '---\ntags: [work]\n---\n# Plan\nFirst step');
    await page.locator('.status-bar', { hasText: 'Saved' }).waitFor();
    await expect(page.locator('.status-bar').textContent()).resolves.toContain('4 words');
    expect(shell.problems).toEqual([]);
  });

  it('Control+S writes at once, and the note opens again after a reload', async () => {
    const shell = await harness().fresh({ 'Today.md': 'morning\r\n' });
    const { page } = shell;
    await shell.openFolder();
    await openNote(shell, 'Today');
    await page.locator('.note-editor .cm-content').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('evening');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+s');
    // Well within the second an automatic save would wait for; CR LF stays CR LF.
    await shell.waitForDisk((tree) => tree['Today.md'], 'morning\r\nevening\r\n', 600);

    await page.reload();
    await page.locator('.note-editor .cm-content', { hasText: 'evening' }).waitFor();
    expect(await page.locator('.editor-pane__name').textContent()).toBe('Today.md');
    expect(shell.problems).toEqual([]);
  });
});

const EVERY_CONSTRUCT = [
  '# Launch notes',
  '',
  'A paragraph with **bold**, *italic*, ~~struck~~, ==highlighted== and `inline code`, plus a [link](https://example.com) and <https://mirel.app>.',
  '',
  '## Tasks',
  '',
  '- [ ] Call the printer 📅 2026-12-20',
  '- [~] Draft the announcement',
  '- [x] Book the room',
  '',
  '### Lists',
  '',
  '- First point',
  '\t- A nested point',
  '1. Ordered one',
  '2. Ordered two',
  '',
  '> A quote worth keeping,',
  '> over two lines.',
  '',
  '```ts',
  'const answer = 42;',
  '```',
  '',
  '---',
  '',
  '| Column | Other |',
  '| --- | --- |',
  '| cell | cell |',
  '',
  'The end.',
  '',
].join('\n');

describe.each(['dark', 'light'] as const)('a note using every construct, %s theme', (theme) => {
  it('hides the marks away from the caret and writes its picture', async () => {
    const shell = await harness().fresh(
      { 'Launch.md': EVERY_CONSTRUCT },
      { storage: { [PREFERENCES_KEY]: JSON.stringify({ state: { theme }, version: 0 }) } },
    );
    const { page } = shell;
    await shell.openFolder();
    await openNote(shell, 'Launch');
    await page.locator('.note-editor .cm-line', { hasText: 'The end.' }).waitFor();
    // The caret rests on the last line, so every other line shows its rich form; the
    // picture shows the note from its top.
    await page.locator('.note-editor .cm-line', { hasText: 'The end.' }).click();
    await page.locator('.note-editor .cm-scroller').evaluate((scroller) => scroller.scrollTo(0, 0));
    await page.mouse.move(1279, 799);
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await saveScreenshot(page, `editor-rich-${theme}`);

    const visible = await page.locator('.note-editor .cm-content').innerText();
    for (const mark of ['**', '~~', '==', '`inline', '](https://', '# Launch', '- [ ]']) expect(visible).not.toContain(mark);
    expect(await page.locator('.note-editor .cm-lp-table-widget th').allTextContents()).toEqual(['Column', 'Other']);
    expect(await page.locator('.note-editor .cm-lp-h1').count()).toBe(1);
    expect(shell.problems).toEqual([]);
  });
});
