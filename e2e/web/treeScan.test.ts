// The file tree's "Scan for Tasks" in the web app, end to end in Debian's Chromium: a
// sub-folder and a single note of a folder on the origin-private file system are read into
// the to-do panel from their context menus, and show as scanned afterwards.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { sidebarTexts } from '../../ui/shell/sidebar/sidebarTexts';
import { sleep, useShellHarness, type TreeSpec } from './shellHarness';

const harness = useShellHarness();

const NOTES: TreeSpec = {
  'Loose.md': '- [ ] Loose task\n',
  'Other.md': '- [ ] Never scanned\n',
  Work: {
    'Launch.md': '# Launch\n\n- [ ] Draft the announcement\n- [x] Order badges\n',
    Deep: { 'More.md': '- [~] Book the room\n' },
  },
};

const listed = (page: Page) => page.locator('[data-region="todo"] .todo-row__text').allTextContents();

async function waitForListed(page: Page, expected: string[]): Promise<void> {
  let last: string[] = [];
  for (const deadline = Date.now() + 5_000; Date.now() < deadline; await sleep(50)) {
    last = (await listed(page)).sort();
    if (JSON.stringify(last) === JSON.stringify([...expected].sort())) return;
  }
  expect(last).toEqual([...expected].sort());
}

describe('scanning from the file tree', () => {
  it('reads a sub-folder and then a single note into the to-do list; both then show "✓ Scanned"', async () => {
    const shell = await harness().fresh(NOTES);
    const { page } = shell;
    await shell.openFolder();

    await shell.contextMenu('Work', sidebarTexts.MENU_SCAN);
    await waitForListed(page, ['Draft the announcement', 'Book the room']);
    await shell.contextMenu('Loose', sidebarTexts.MENU_SCAN);
    await waitForListed(page, ['Draft the announcement', 'Book the room', 'Loose task']);

    for (const label of ['Work', 'Loose']) {
      await shell.row(label).click({ button: 'right' });
      const menu = page.getByRole('menu');
      await expect(menu.getByRole('menuitem', { name: sidebarTexts.MENU_SCANNED, exact: true }).isDisabled()).resolves.toBe(true);
      expect(await menu.getByRole('menuitem', { name: sidebarTexts.MENU_SCAN, exact: true }).count()).toBe(0);
      await page.keyboard.press('Escape');
    }
    await shell.row('Other').click({ button: 'right' });
    await page.getByRole('menu').getByRole('menuitem', { name: sidebarTexts.MENU_SCAN, exact: true }).waitFor();
    await page.keyboard.press('Escape');
    // Scanning reads; it writes nothing.
    expect(await shell.disk()).toEqual(NOTES);
    expect(shell.problems).toEqual([]);
  });
});
