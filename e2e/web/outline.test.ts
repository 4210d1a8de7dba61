// The outline in the web app, end to end in Debian's Chromium: it lists the open note's
// headings, grows as a heading is typed, marks the heading the caret is under, and a click on
// a heading puts the caret on that line of the note, front matter and all.
import { describe, expect, it } from 'vitest';
import { saveScreenshot, useShellHarness, type ShellPage } from './shellHarness';

const harness = useShellHarness();

// A long note, so the last heading starts out of view; its front matter takes three lines the
// editor does not show, and its code block holds a line that only looks like a heading.
const FILLER = Array.from({ length: 120 }, (_, i) => `Filler line ${i + 1} of the long middle part.`);
const NOTE = [
  '---',
  'tags: [work]',
  '---',
  'Opening words.',
  '',
  '# Plan',
  '',
  '## Budget **2026**',
  '```md',
  '# inside a code block',
  '```',
  ...FILLER,
  '',
  '### Later',
  'Last words.',
].join('\n');

const outlineRows = (shell: ShellPage) => shell.page.getByRole('navigation', { name: 'Document outline' }).getByRole('button');

async function rowTexts(shell: ShellPage): Promise<string[]> {
  return outlineRows(shell).allTextContents();
}

/** Waits for the outline to list `expected` (it follows typing after a short pause). */
async function waitForRows(shell: ShellPage, expected: string[]): Promise<void> {
  const deadline = Date.now() + 5_000;
  let seen: string[] = [];
  while (Date.now() < deadline) {
    seen = await rowTexts(shell);
    if (JSON.stringify(seen) === JSON.stringify(expected)) return;
    await new Promise((ok) => setTimeout(ok, 50));
  }
  expect(seen).toEqual(expected);
}

describe('the outline', () => {
  it('lists the headings, follows typing, and takes the caret to a chosen heading', async () => {
    const shell = await harness().fresh({ 'Plan.md': NOTE });
    const { page } = shell;
    await shell.openFolder();
    await shell.row('Plan').click();
    const content = page.locator('.note-editor .cm-content');
    await content.waitFor();

    await page.getByRole('button', { name: 'Outline', exact: true }).click();
    await page.locator('[data-region="outline-panel"]').waitFor();
    await waitForRows(shell, ['Plan', 'Budget 2026', 'Later']);
    // Body lines, as the editor numbers them.
    expect(await outlineRows(shell).evaluateAll((rows) => rows.map((row) => row.getAttribute('title')))).toEqual([
      'Line 3: Plan',
      'Line 5: Budget 2026',
      `Line ${NOTE.split('\n').length - 4}: Later`,
    ]);

    // A heading typed at the end joins the list.
    await content.click();
    await page.keyboard.press('Control+End');
    await page.keyboard.press('Enter');
    await page.keyboard.type('## Added step');
    await waitForRows(shell, ['Plan', 'Budget 2026', 'Later', 'Added step']);
    await expect(outlineRows(shell).last().getAttribute('aria-current')).resolves.toBe('location');

    // Choosing a heading out of view: the caret goes to its line, which scrolls into view.
    const later = page.locator('.cm-line', { hasText: 'Later' });
    await page.keyboard.press('Control+Home');
    await page.getByRole('navigation', { name: 'Document outline' }).getByRole('button', { name: 'Later' }).click();
    await waitUntilInView(shell, later);
    await expect(page.locator('[aria-current="location"]').textContent()).resolves.toBe('Later');
    await saveScreenshot(page, 'outline-panel');

    // The editor has the focus and the caret at the start of that line: typing lands there.
    await page.keyboard.type('Z');
    await shell.waitForDisk((tree) => tree['Plan.md'], NOTE.replace('### Later', 'Z### Later') + '\n## Added step');

    // Back up to the first heading.
    await page.getByRole('navigation', { name: 'Document outline' }).getByRole('button', { name: 'Plan' }).click();
    await page.keyboard.type('Y');
    await page.keyboard.press('Control+s');
    await shell.waitForDisk((tree) => tree['Plan.md'], NOTE.replace('# Plan', 'Y# Plan').replace('### Later', 'Z### Later') + '\n## Added step');
    expect(shell.problems).toEqual([]);
  });

  it('shows its empty state for a note without headings, and closes from its own button', async () => {
    const shell = await harness().fresh({ 'Loose.md': 'Just words.\n```\n# code\n```\n' });
    const { page } = shell;
    await shell.openFolder();
    await shell.row('Loose').click();
    await page.locator('.note-editor .cm-content').waitFor();
    await page.getByRole('button', { name: 'Outline', exact: true }).click();
    await page.getByText('No headings').waitFor();
    await page.getByText('Open a markdown file with headings to see an outline').waitFor();
    await page.getByRole('button', { name: 'Close outline' }).click();
    await page.locator('[data-region="outline-panel"]').waitFor({ state: 'detached' });
    expect(shell.problems).toEqual([]);
  });
});

type Locator = ReturnType<ShellPage['page']['locator']>;

/** Waits until `line` lies wholly inside the editor's scrolling area (the scroll may take a frame or two). */
async function waitUntilInView(shell: ShellPage, line: Locator): Promise<void> {
  await line.waitFor();
  const deadline = Date.now() + 5_000;
  let placement = '';
  while (Date.now() < deadline) {
    const scroller = await shell.page.locator('.note-editor .cm-scroller').boundingBox();
    const box = await line.boundingBox();
    if (scroller && box && box.y >= scroller.y && box.y + box.height <= scroller.y + scroller.height) return;
    placement = JSON.stringify({ scroller, line: box });
    await new Promise((ok) => setTimeout(ok, 50));
  }
  throw new Error(`the line never came into view: ${placement}`);
}
