// The to-do panel in the web app, end to end in Debian's Chromium: a folder on the
// origin-private file system is scanned through the panel, its tasks are filtered, ticked
// into the notes on disk and opened at their lines, and a box ticked in the editor shows in
// the panel once the editor has saved.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { messages } from '../../ui/shell/messages';
import { PREFERENCES_KEY, saveScreenshot, sleep, useShellHarness, type ShellPage, type TreeSpec } from './shellHarness';

const harness = useShellHarness();

const PLAN = [
  '# Plan',
  '- [ ] Buy milk 📅 2025-03-05',
  '  - [x] Check the fridge',
  '  - [ ] Write the shopping list',
  '- [~] Call the printer about the invoice 📅 2099-12-20',
  '- [x] Pay rent',
  '',
].join('\n');

const NOTES: TreeSpec = {
  'Plan.md': PLAN,
  'Reading.md': '- [ ] Read Dune\n- [ ] Return the library books 📅 2099-01-15\n',
  Work: {
    'Launch.md': '# Launch\n\n- [ ] Draft the announcement\n- [~] Book the room\n- [x] Order badges\n',
    'notes.txt': '- [ ] Not a note the scan reads\n',
  },
};

const panel = (page: Page) => page.locator('[data-region="todo"]');
const taskRow = (page: Page, text: string) => panel(page).locator('.todo-row', { hasText: text });

/** The task texts of the list, top to bottom. */
async function listed(page: Page): Promise<string[]> {
  return panel(page).locator('.todo-row__text').allTextContents();
}

async function waitForListed(page: Page, expected: string[], timeoutMs = 5_000): Promise<void> {
  let last: string[] = [];
  for (const deadline = Date.now() + timeoutMs; Date.now() < deadline; await sleep(50)) {
    last = await listed(page);
    if (JSON.stringify(last) === JSON.stringify(expected)) return;
  }
  expect(last).toEqual(expected);
}

const scanButton = (shell: ShellPage): Locator =>
  panel(shell.page).getByRole('button', { name: `${messages.TODO_SCAN_CTA} "${shell.folder}"`, exact: true });

/** Opens the folder and scans it from the panel's prompt. */
async function scanned(tree: TreeSpec = NOTES, storage: Record<string, string> = {}): Promise<ShellPage> {
  const shell = await harness().fresh(tree, { storage });
  await shell.openFolder();
  await scanButton(shell).click();
  await scanButton(shell).waitFor({ state: 'detached' });
  return shell;
}

const ACTIVE = [
  'Buy milk 📅 2025-03-05',
  'Check the fridge',
  'Write the shopping list',
  'Call the printer about the invoice 📅 2099-12-20',
  'Read Dune',
  'Return the library books 📅 2099-01-15',
  'Draft the announcement',
  'Book the room',
];

describe('scanning and filtering', () => {
  it('scans the folder from the prompt, groups the tasks by folder and note, and filters them', async () => {
    const shell = await harness().fresh(NOTES);
    const { page } = shell;
    await shell.openFolder();
    // The panel loads on first show; before a scan it has nothing to list.
    await panel(page).getByText(messages.TODO_EMPTY_TITLE).waitFor();
    await scanButton(shell).click();
    await scanButton(shell).waitFor({ state: 'detached' });

    await waitForListed(page, ACTIVE);
    expect(await panel(page).locator('.todo-folder').allTextContents()).toEqual([shell.folder, `${shell.folder}/Work`]);
    expect(await panel(page).locator('.todo-note__name').allTextContents()).toEqual([
      `${shell.folder}/Plan.md`,
      `${shell.folder}/Reading.md`,
      `${shell.folder}/Work/Launch.md`,
    ]);
    // Every task not completed, sub-tasks included.
    expect(await panel(page).locator('.todo-header__badge').textContent()).toBe('7');

    const stateButton = (name: string) => panel(page).getByRole('button', { name, exact: true });
    await stateButton(messages.TODO_FILTER_DONE).click();
    await waitForListed(page, ['Pay rent', 'Order badges']);
    await stateButton(messages.TODO_FILTER_ACTIVE).click();
    await waitForListed(page, ACTIVE);

    await panel(page).getByRole('button', { name: 'Search tasks', exact: true }).click();
    await page.keyboard.type('ROOM');
    await waitForListed(page, ['Book the room']);
    await page.keyboard.press('Escape');
    await waitForListed(page, ACTIVE);

    await panel(page).getByRole('button', { name: 'Advanced filters', exact: true }).click();
    await panel(page).getByRole('checkbox', { name: `${shell.folder}/Work`, exact: true }).uncheck();
    await waitForListed(page, ACTIVE.slice(0, 6));
    // The choice is a preference: it outlives the page.
    const stored = await shell.storedJson<{ state: { todoFolderFilter: string[] } }>(PREFERENCES_KEY);
    expect(stored?.state.todoFolderFilter).toEqual([shell.folder]);
    expect(shell.problems).toEqual([]);
  });
});

describe('ticking', () => {
  it('writes each tick into the note: "[ ]" → "[~]" → "[x]" → "[ ]"', async () => {
    const shell = await scanned();
    const { page } = shell;
    // All three states listed, so the task stays in view whatever its state.
    for (const name of [messages.TODO_FILTER_INCOMPLETE, messages.TODO_FILTER_IN_PROGRESS, messages.TODO_FILTER_DONE]) {
      await panel(page).getByRole('button', { name, exact: true }).click();
    }
    const reading = (tree: TreeSpec) => tree['Reading.md'];
    const steps: Array<[label: string, line: string, next: string]> = [
      ['Mark in progress', '- [~] Read Dune', 'Mark complete'],
      ['Mark complete', '- [x] Read Dune', 'Mark incomplete'],
      ['Mark incomplete', '- [ ] Read Dune', 'Mark in progress'],
    ];
    for (const [label, line, next] of steps) {
      await taskRow(page, 'Read Dune').getByRole('button', { name: label, exact: true }).click();
      await shell.waitForDisk(reading, `${line}\n- [ ] Return the library books 📅 2099-01-15\n`);
      await taskRow(page, 'Read Dune').getByRole('button', { name: next, exact: true }).waitFor();
    }
    // The other notes were left alone.
    expect((await shell.disk())['Plan.md']).toBe(PLAN);
    expect(await page.locator('[data-sonner-toast]').count()).toBe(0);
    expect(shell.problems).toEqual([]);
  });

  it('shows a box ticked in the editor once the editor has saved the note', async () => {
    const shell = await scanned();
    const { page } = shell;
    await shell.row('Plan').click();
    await page.locator('.note-editor .cm-content').waitFor();
    const box = page.locator('.note-editor').getByRole('checkbox', { name: 'Incomplete task', exact: true }).first();
    await box.click();
    await shell.waitForDisk((tree) => tree['Plan.md'], PLAN.replace('- [ ] Buy milk', '- [~] Buy milk'));
    // The editor's parse files the note's tasks under "/", and the task is now in progress.
    await taskRow(page, 'Buy milk').getByRole('button', { name: 'Mark complete', exact: true }).waitFor();
    expect(await panel(page).locator('.todo-folder').first().textContent()).toBe('/');
    expect(await panel(page).locator('.todo-note__name').first().textContent()).toBe('Plan.md');
    expect(shell.problems).toEqual([]);
  });
});

describe('going to a task', () => {
  const LONG = Array.from({ length: 400 }, (_, i) => (i === 299 ? '- [ ] The task far down' : `Line ${i + 1} of a long note.`)).join('\n');

  it('opens the note at the task’s line, and scrolls there again in the open note', async () => {
    const shell = await scanned({ 'Long.md': LONG, 'Short.md': '- [ ] Short task\n' });
    const { page } = shell;
    await taskRow(page, 'The task far down').locator('.todo-row__body').click();
    await page.locator('.editor-pane__name', { hasText: 'Long.md' }).waitFor();
    await expect.poll(() => shell.editorLineInView('The task far down'), { timeout: 5_000 }).toBe(true);

    await page.locator('.note-editor .cm-scroller').evaluate((scroller) => scroller.scrollTo(0, 0));
    await expect.poll(() => shell.editorLineInView('The task far down')).toBe(false);
    await taskRow(page, 'The task far down').locator('.todo-row__body').click();
    await expect.poll(() => shell.editorLineInView('The task far down'), { timeout: 5_000 }).toBe(true);
    expect(shell.problems).toEqual([]);
  });
});

describe.each(['dark', 'light'] as const)('the panel’s picture, %s theme', (theme) => {
  it('draws the prompt, then the list with the advanced filters', async () => {
    const storage = { [PREFERENCES_KEY]: JSON.stringify({ state: { theme }, version: 0 }) };
    const shell = await harness().fresh(NOTES, { storage });
    const { page } = shell;
    await shell.openFolder();
    await scanButton(shell).waitFor();
    await page.mouse.move(640, 400);
    await saveScreenshot(page, `todo-prompt-${theme}`);

    await scanButton(shell).click();
    await waitForListed(page, ACTIVE);
    await panel(page).getByRole('button', { name: 'Advanced filters', exact: true }).click();
    await shell.row('Plan').click();
    await page.locator('.note-editor .cm-content').waitFor();
    // The editor's parse moves the note's tasks under "/".
    await panel(page).locator('.todo-folder', { hasText: /^\/$/ }).waitFor();
    await taskRow(page, 'Read Dune').hover();
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await saveScreenshot(page, `todo-panel-${theme}`);

    expect(await page.locator('[data-sonner-toast]').count()).toBe(0);
    expect(shell.problems).toEqual([]);
  });
});
