// The editor in the web app, end to end in Debian's Chromium: notes typed into reach the
// (origin-private) folder on disk a second later, front matter and all.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { ShellHarness, type ShellPage } from './shellHarness';

let harness: ShellHarness;

beforeAll(async () => {
  harness = await ShellHarness.start();
});

afterEach(async () => {
  await harness.closePages();
});

afterAll(async () => {
  await harness?.stop();
});

const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

async function waitForDisk(shell: ShellPage, name: string, expected: string, timeoutMs = 5_000): Promise<void> {
  let last: unknown;
  for (const deadline = Date.now() + timeoutMs; Date.now() < deadline; await sleep(100)) {
    last = (await shell.disk())[name];
    if (last === expected) break;
  }
  expect(last).toBe(expected);
}

async function openNote(shell: ShellPage, label: string): Promise<void> {
  await shell.row(label).click();
  await shell.page.locator('.note-editor .cm-content').waitFor();
}

describe('editing a note', () => {
  it('writes the typed text a second after the last keystroke, with the front matter kept', async () => {
    const shell = await harness.fresh({ 'Plan.md': '---\ntags: [work]\n---\n# Plan\n' });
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
    await waitForDisk(shell, 'Plan.md', '---\ntags: [work]\n---\n# Plan\nFirst step');
    await page.locator('.status-bar', { hasText: 'Saved' }).waitFor();
    await expect(page.locator('.status-bar').textContent()).resolves.toContain('4 words');
    expect(shell.problems).toEqual([]);
  });

  it('Control+S writes at once, and the note opens again after a reload', async () => {
    const shell = await harness.fresh({ 'Today.md': 'morning\r\n' });
    const { page } = shell;
    await shell.openFolder();
    await openNote(shell, 'Today');
    await page.locator('.note-editor .cm-content').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('evening');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+s');
    // Well within the second an automatic save would wait for; CR LF stays CR LF.
    await waitForDisk(shell, 'Today.md', 'morning\r\nevening\r\n', 600);

    await page.reload();
    await page.locator('.note-editor .cm-content', { hasText: 'evening' }).waitFor();
    expect(await page.locator('.editor-pane__name').textContent()).toBe('Today.md');
    expect(shell.problems).toEqual([]);
  });
});
