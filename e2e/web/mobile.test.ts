// The mobile layout in Debian's Chromium with a phone's screen and touch input: notes opened
// from the bottom sheet, a task ticked into its note on disk, a task's line brought forward
// in the editor, the sheet dragged and flicked between its heights and swiped between its
// sections, and pictures in both themes.
import type { CDPSession, Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { messages } from '../../ui/shell/messages';
import { PREFERENCES_KEY, saveScreenshot, sleep, useShellHarness, type ShellPage, type TreeSpec } from './shellHarness';

const harness = useShellHarness();

const PHONE = { width: 390, height: 844 };

const FILLER = Array.from({ length: 80 }, (_, i) => `Filler line ${i + 1}.`).join('\n');

const NOTES: TreeSpec = {
  'Plan.md': '# Plan\n\n- [ ] Buy milk\n- [x] Pay rent\n',
  'Reading.md': `# Reading\n\n${FILLER}\n\n## Shelf\n\n- [ ] Return the library books\n`,
};

interface Phone {
  shell: ShellPage;
  page: Page;
  touch: CDPSession;
}

/** A fresh page as a phone: its screen, and touch input through the DevTools protocol. */
async function phone(theme = 'dark'): Promise<Phone> {
  const shell = await harness().fresh(NOTES, {
    viewport: PHONE,
    storage: { [PREFERENCES_KEY]: JSON.stringify({ state: { theme }, version: 0 }) },
  });
  const { page } = shell;
  const touch = await page.context().newCDPSession(page);
  await touch.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
  await touch.send('Emulation.setDeviceMetricsOverride', { ...PHONE, deviceScaleFactor: 2, mobile: true });
  await page.locator('[data-layout="mobile"]').waitFor();
  return { shell, page, touch };
}

async function centre(target: Locator): Promise<{ x: number; y: number }> {
  await target.waitFor();
  const box = await target.boundingBox();
  if (!box) throw new Error('the element has no box');
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function tap(device: Phone, target: Locator): Promise<void> {
  await tapAt(device, await centre(target));
}

async function tapAt({ touch }: Phone, { x, y }: { x: number; y: number }): Promise<void> {
  await touch.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
  await touch.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
}

/** A finger moved in even steps, one every `stepMs`, lifted at the end. */
async function drag(
  { touch }: Phone,
  from: { x: number; y: number },
  to: { x: number; y: number },
  { steps = 10, stepMs = 16 } = {},
): Promise<void> {
  await touch.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [from] });
  for (let i = 1; i <= steps; i++) {
    await sleep(stepMs);
    const point = { x: from.x + ((to.x - from.x) * i) / steps, y: from.y + ((to.y - from.y) * i) / steps };
    await touch.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [point] });
  }
  await touch.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
}

const sheet = (page: Page) => page.locator('.bottom-sheet');

async function waitForDetent(page: Page, detent: string): Promise<void> {
  await page.locator(`.bottom-sheet[data-detent="${detent}"]`).waitFor();
  // Settled: the sheet stands at its resting offset.
  await expect
    .poll(() =>
      page.evaluate(() => {
        const element = document.querySelector<HTMLElement>('.bottom-sheet')!;
        const rest = parseFloat(element.style.getPropertyValue('--sheet-rest-offset'));
        return Math.abs(element.getBoundingClientRect().top - rest) < 1;
      }),
    )
    .toBe(true);
}

const section = (page: Page, name: string) => page.locator(`.section-pager__section[data-section="${name}"]`);
const header = (page: Page) => page.locator('.mobile-header__title');

/** Opens the folder from the welcome screen and shows the tree in the sheet at half. */
async function withFolder(device: Phone): Promise<void> {
  const { page, shell } = device;
  await tap(device, page.getByRole('button', { name: new RegExp(messages.MOBILE_OPEN_LOCAL) }));
  // The new-note button appears with the first folder, while the sheet rests at peek.
  await page.getByRole('button', { name: messages.MOBILE_NEW_NOTE, exact: true }).waitFor();
  await tap(device, page.getByRole('button', { name: messages.MOBILE_SHEET_SEARCH, exact: true }));
  await waitForDetent(page, 'half');
  await shell.rootHeader.waitFor();
}

/** Waits until the section has slid into place across the whole width. */
async function sectionShown(page: Page, name: string): Promise<Locator> {
  const shown = section(page, name);
  await expect.poll(async () => (await shown.boundingBox())?.x).toBe(0);
  return shown;
}

/** Tasks section with the folder scanned. */
async function scannedTasks(device: Phone): Promise<Locator> {
  const { page, shell } = device;
  await tap(device, page.getByRole('tab', { name: messages.MOBILE_SEGMENT_TASKS }));
  const tasks = await sectionShown(page, 'tasks');
  const scan = tasks.getByRole('button', { name: `${messages.TODO_SCAN_CTA} "${shell.folder}"`, exact: true });
  await tap(device, scan);
  await scan.waitFor({ state: 'detached' });
  await tasks.locator('.todo-row', { hasText: 'Buy milk' }).waitFor();
  return tasks;
}

describe('the mobile layout on a phone', () => {
  it('opens notes from the sheet (tree, recent list, search): the editor takes the width and the sheet drops to peek', async () => {
    const device = await phone();
    const { page, shell } = device;
    await page.locator('[data-region="welcome"]').waitFor();
    expect(await header(page).textContent()).toBe(messages.APP_NAME);
    await withFolder(device);

    await tap(device, shell.row('Plan'));
    await waitForDetent(page, 'peek');
    await page.locator('.note-editor .cm-line', { hasText: 'Buy milk' }).waitFor();
    expect(await header(page).textContent()).toBe('Plan.md');
    const editor = await page.locator('.mobile-main').boundingBox();
    expect(editor?.width).toBe(PHONE.width);
    // The backdrop and the sections are gone with peek; the sheet is a region, not a dialog.
    expect(await page.locator('.mobile-backdrop').count()).toBe(0);
    expect(await sheet(page).getAttribute('role')).toBe('region');

    // The Recent section lists it, marked as the open note.
    await tap(device, page.getByRole('button', { name: messages.MOBILE_SHEET_SEARCH, exact: true }));
    await waitForDetent(page, 'half');
    await tap(device, page.getByRole('tab', { name: messages.MOBILE_SEGMENT_RECENT }));
    await sectionShown(page, 'recent');
    await expect.poll(() => section(page, 'recent').locator('.mobile-recent__row.is-current').textContent()).toBe('Plan.md');

    // A search in the Files section: the result opens its note at the matching line.
    await tap(device, page.getByRole('tab', { name: messages.MOBILE_SEGMENT_FILES }));
    const files = await sectionShown(page, 'files');
    await tap(device, files.getByRole('searchbox', { name: messages.MOBILE_SEARCH_PLACEHOLDER }));
    await page.keyboard.type('library');
    const result = files.locator('.mobile-files__result', { hasText: 'Reading.md' });
    expect(await result.locator('.mobile-files__result-line').textContent()).toBe('- [ ] Return the library books');
    await tap(device, result);
    await waitForDetent(page, 'peek');
    await expect.poll(() => shell.editorLineInView('Return the library books'), { timeout: 5_000 }).toBe(true);
    expect(await header(page).textContent()).toBe('Reading.md');
    expect(shell.problems).toEqual([]);
  });

  it('ticks a task from the Tasks section into its note on disk', async () => {
    const device = await phone();
    const { page, shell } = device;
    await withFolder(device);
    const tasks = await scannedTasks(device);
    expect(await tasks.locator('.mobile-tasks__count').getAttribute('data-open-count')).toBe('2');

    await tap(device, tasks.locator('.todo-row', { hasText: 'Buy milk' }).getByRole('button', { name: 'Mark in progress' }));
    await shell.waitForDisk((tree) => tree['Plan.md'], '# Plan\n\n- [~] Buy milk\n- [x] Pay rent\n');
    // The sheet stays where it was: ticking is not opening.
    expect(await sheet(page).getAttribute('data-detent')).toBe('half');
    expect((await shell.disk())['Reading.md']).toBe(NOTES['Reading.md']);
    expect(shell.problems).toEqual([]);
  });

  it('goes to a task: the note opens at its line and the editor comes forward, also for the note already open', async () => {
    const device = await phone();
    const { page, shell } = device;
    await withFolder(device);
    const tasks = await scannedTasks(device);
    // At full the whole list is in view.
    await tap(device, page.getByRole('button', { name: 'Expand panel' }));
    await waitForDetent(page, 'full');

    await tap(device, tasks.locator('.todo-row__text', { hasText: 'Return the library books' }));
    await waitForDetent(page, 'peek');
    await expect.poll(() => shell.editorLineInView('Return the library books'), { timeout: 5_000 }).toBe(true);
    expect(await header(page).textContent()).toBe('Reading.md');

    // Scrolled away and back to the same task of the open note: the sheet comes down again.
    await page.locator('.note-editor .cm-scroller').evaluate((scroller) => scroller.scrollTo(0, 0));
    await expect.poll(() => shell.editorLineInView('Return the library books')).toBe(false);
    await tap(device, page.getByRole('button', { name: messages.MOBILE_SHEET_SEARCH, exact: true }));
    await waitForDetent(page, 'half');
    await tap(device, page.getByRole('button', { name: 'Expand panel' }));
    await waitForDetent(page, 'full');
    await tap(device, tasks.locator('.todo-row__text', { hasText: 'Return the library books' }));
    await waitForDetent(page, 'peek');
    await expect.poll(() => shell.editorLineInView('Return the library books'), { timeout: 5_000 }).toBe(true);
    const stored = await shell.storedJson<{ state: { mobileActiveTab: string } }>(PREFERENCES_KEY);
    expect(stored?.state.mobileActiveTab).toBe('editor');
    expect(shell.problems).toEqual([]);
  });

  it('slides the outline down from the top; a heading closes it and moves the editor there', async () => {
    const device = await phone();
    const { page, shell } = device;
    await withFolder(device);
    await tap(device, shell.row('Reading'));
    await waitForDetent(page, 'peek');
    await page.locator('.note-editor .cm-line', { hasText: 'Filler line 1.' }).waitFor();

    await tap(device, page.getByRole('button', { name: messages.EDITOR_TOC_TOOLTIP, exact: true }));
    const outline = page.getByRole('dialog', { name: messages.TOC_PANEL_TITLE });
    const shelf = outline.getByRole('button', { name: 'Shelf' });
    await shelf.waitFor();
    // Slid in from the top, at most 80 % of the screen high; the rows are touch-sized.
    await expect.poll(async () => (await outline.boundingBox())?.y).toBe(0);
    const box = (await outline.boundingBox())!;
    expect(box.height).toBeLessThanOrEqual(PHONE.height * 0.8);
    expect((await shelf.boundingBox())!.height).toBeGreaterThanOrEqual(44);

    await tap(device, shelf);
    await outline.waitFor({ state: 'detached' });
    await expect.poll(() => shell.editorLineInView('Shelf'), { timeout: 5_000 }).toBe(true);
    const stored = await shell.storedJson<{ state: { tocPanelOpen: boolean } }>(PREFERENCES_KEY);
    expect(stored?.state.tocPanelOpen).toBe(false);
    expect(shell.problems).toEqual([]);
  });

  it('is dragged up to full, swiped between sections, and flicked back down to peek', async () => {
    const device = await phone();
    const { page } = device;
    await withFolder(device);
    // The backdrop above the sheet.
    await tapAt(device, { x: 200, y: 100 });
    await waitForDetent(page, 'peek');

    const handle = await centre(page.locator('.bottom-sheet__handle'));
    await drag(device, handle, { x: handle.x, y: 90 });
    await waitForDetent(page, 'full');
    expect(await sheet(page).getAttribute('role')).toBe('dialog');
    expect(await page.getByRole('button', { name: 'Collapse panel' }).getAttribute('aria-expanded')).toBe('true');

    // Sideways across more than a quarter of the width: the next section, also as the first
    // swipe after the sheet was dragged.
    const files = await centre(section(page, 'files'));
    await drag(device, { x: 320, y: files.y }, { x: 160, y: files.y + 10 });
    await sectionShown(page, 'tasks');
    expect(await page.getByRole('tab', { selected: true }).textContent()).toBe(messages.MOBILE_SEGMENT_TASKS);
    expect(await section(page, 'files').getAttribute('aria-hidden')).toBe('true');
    expect(await sheet(page).getAttribute('data-detent')).toBe('full');

    // A quick flick down from the handle goes past peek: the sheet closes, which is peek.
    const top = await centre(page.locator('.bottom-sheet__handle'));
    await drag(device, top, { x: top.x, y: top.y + 500 }, { steps: 5, stepMs: 10 });
    await waitForDetent(page, 'peek');
    await expect.poll(() => page.locator('.bottom-sheet').evaluate((el) => el.getBoundingClientRect().top)).toBe(
      PHONE.height - 72,
    );
    expect(device.shell.problems).toEqual([]);
  });

  it.each(['dark', 'light'])('writes pictures in the %s theme', async (theme) => {
    const device = await phone(theme);
    const { page, shell } = device;
    await page.locator('[data-region="welcome"]').waitFor();
    await saveScreenshot(page, `mobile-welcome-${theme}`);
    await withFolder(device);
    await tap(device, shell.row('Plan'));
    await page.locator('.note-editor .cm-line', { hasText: 'Buy milk' }).waitFor();
    await waitForDetent(page, 'peek');
    await saveScreenshot(page, `mobile-note-${theme}`);
    await tap(device, page.getByRole('button', { name: messages.MOBILE_SHEET_SEARCH, exact: true }));
    await waitForDetent(page, 'half');
    await scannedTasks(device);
    await saveScreenshot(page, `mobile-sheet-tasks-${theme}`);
    expect(await shell.theme()).toBe(theme);
    // Nothing is wider than the phone.
    expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBe(PHONE.width);
  });
});
