// Accessibility of the web app's screens in Debian's Chromium: axe-core's WCAG 2.x A/AA rules
// on each main screen as a user reaches it, in both themes where the screen has colours of its
// own; then the keyboard: the editor is left with Escape and Tab, and closing a dialog puts
// the focus back where it was.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { messages } from '../../ui/shell/messages';
import { sidebarTexts } from '../../ui/shell/sidebar/sidebarTexts';
import { expectAccessible } from '../support/axe';
import { PREFERENCES_KEY, useShellHarness, type ShellPage, type TreeSpec } from './shellHarness';

const harness = useShellHarness();

const PHONE = { width: 390, height: 844 };

const NOTES: TreeSpec = {
  'Plan.md': [
    '# Plan',
    '',
    'Some **bold** words, a [link](https://example.com) and `code`.',
    '',
    '## Tasks',
    '- [ ] Buy milk 📅 2025-03-05',
    '- [~] Call the printer 📅 2099-12-20',
    '- [x] Pay rent',
    '',
    '> A quote',
    '',
  ].join('\n'),
  'Reading.md': '- [ ] Read Dune\n',
  'Board.canvas': JSON.stringify({
    nodes: [
      { id: 'a', type: 'text', x: 0, y: 0, width: 240, height: 120, text: 'First **card**' },
      { id: 'b', type: 'text', x: 400, y: 0, width: 240, height: 120, text: 'Second card' },
    ],
    edges: [{ id: 'e', fromNode: 'a', toNode: 'b', fromSide: 'right', toSide: 'left' }],
  }),
  Projects: { 'Launch.md': 'launch plan' },
};

const THEMES = ['dark', 'light'] as const;

const themed = (theme: string) => ({ [PREFERENCES_KEY]: JSON.stringify({ state: { theme }, version: 0 }) });

async function opened(theme: string = 'dark', viewport?: { width: number; height: number }): Promise<ShellPage> {
  const shell = await harness().fresh(NOTES, { storage: themed(theme), viewport });
  await shell.openFolder();
  return shell;
}

async function openNote(shell: ShellPage, name: string): Promise<void> {
  await shell.row(name).click();
  await shell.page.locator('.note-editor .cm-content').waitFor();
}

const todoPanel = (page: Page) => page.locator('[data-region="todo"]');

async function scan(shell: ShellPage): Promise<void> {
  const button = todoPanel(shell.page).getByRole('button', { name: `${messages.TODO_SCAN_CTA} "${shell.folder}"`, exact: true });
  await button.click();
  await button.waitFor({ state: 'detached' });
  await todoPanel(shell.page).locator('.todo-row', { hasText: 'Buy milk' }).waitFor();
}

describe.each(THEMES)('%s theme', (theme) => {
  it('the empty start, before any folder is open', async () => {
    const shell = await harness().fresh(NOTES, { storage: themed(theme) });
    await shell.page.getByText(messages.FILE_TREE_EMPTY_TITLE).waitFor();
    await expectAccessible(shell.page, `the empty start (${theme})`);
  });

  it('a note open beside the to-do panel, its filters and its settings', async () => {
    const shell = await opened(theme);
    const { page } = shell;
    await openNote(shell, 'Plan');
    await scan(shell);
    await expectAccessible(page, `a note open with the to-do list (${theme})`);
    await page.getByRole('button', { name: messages.SIDEBAR_SETTINGS, exact: true }).click();
    await expectAccessible(page, `the sidebar's settings (${theme})`);
  });

  it('the command palette', async () => {
    const shell = await opened(theme);
    const { page } = shell;
    await openNote(shell, 'Plan');
    await page.locator('[data-palette="closed"]').waitFor({ state: 'attached' });
    await page.keyboard.press('Control+P');
    await page.getByRole('dialog', { name: messages.CMD_PALETTE_LABEL }).waitFor();
    await page.keyboard.type('plan');
    await page.getByRole('option').first().waitFor();
    await expectAccessible(page, `the command palette (${theme})`);
  });

  it('the canvas', async () => {
    const shell = await opened(theme);
    const { page } = shell;
    await shell.row('Board').click();
    await page.locator('.react-flow__node').nth(1).waitFor();
    await page.locator('.react-flow__edge').first().waitFor({ state: 'attached' });
    await expectAccessible(page, `the canvas (${theme})`);
  });

  it('the confirmations: deleting a note in the tree, removing a folder, and the password dialog', async () => {
    const shell = await opened(theme);
    const { page } = shell;
    await shell.row('Reading').click({ button: 'right' });
    const menu = page.getByRole('menu');
    await menu.waitFor();
    await expectAccessible(page, `a note's context menu (${theme})`);
    await menu.getByRole('menuitem', { name: sidebarTexts.MENU_DELETE, exact: true }).click();
    await page.getByRole('button', { name: sidebarTexts.DELETE_YES, exact: true }).waitFor();
    await expectAccessible(page, `the delete confirmation (${theme})`);
    await page.keyboard.press('Escape');

    await shell.rootButton(messages.FILE_TREE_REMOVE_DIR);
    await page.getByRole('dialog', { name: messages.FILE_TREE_REMOVE_DIR_CONFIRM_TITLE }).waitFor();
    await expectAccessible(page, `the remove-folder dialog (${theme})`);
    await page.keyboard.press('Escape');

    await shell.contextMenu('Plan', messages.ENCRYPT_LOCK_FILE);
    const dialog = page.getByRole('dialog', { name: messages.ENCRYPT_PROMPT_LOCK_TITLE });
    await dialog.waitFor();
    await expectAccessible(page, `the password dialog (${theme})`);
    await dialog.getByLabel(messages.ENCRYPT_PASSWORD_LABEL, { exact: true }).fill('one');
    await dialog.getByLabel(messages.ENCRYPT_CONFIRM_LABEL, { exact: true }).fill('two');
    await dialog.getByLabel(messages.ENCRYPT_CONFIRM_LABEL, { exact: true }).press('Enter');
    await dialog.getByRole('alert').waitFor();
    await expectAccessible(page, `the password dialog with its error (${theme})`);
  });

  it('the mobile layout on a phone', async () => {
    const shell = await harness().fresh(NOTES, { storage: themed(theme), viewport: PHONE });
    const { page } = shell;
    await page.locator('[data-layout="mobile"]').waitFor();
    await expectAccessible(page, `the mobile layout (${theme})`);
  });
});

describe('panels and dialogs', () => {
  it('search with results, then the outline of a note', async () => {
    const shell = await opened();
    const { page } = shell;
    await openNote(shell, 'Plan');
    await shell.tree.focus();
    await page.keyboard.press('Control+Shift+F');
    await page.getByRole('textbox', { name: messages.SEARCH_PLACEHOLDER, exact: true }).fill('milk');
    await page.locator('.search-panel .search-result').first().waitFor();
    await expectAccessible(page, 'the search panel');
    await page.keyboard.press('Escape');
    await shell.tree.waitFor();

    await page.getByRole('button', { name: 'Outline', exact: true }).click();
    await page.getByRole('navigation', { name: 'Document outline' }).getByRole('button', { name: 'Tasks' }).waitFor();
    await expectAccessible(page, 'the outline');
  });
});

describe('the keyboard', () => {
  it('Tab indents in the editor; Escape leaves it for the file tree, and Tab goes on from there', async () => {
    const shell = await opened();
    const { page } = shell;
    await openNote(shell, 'Plan');
    const content = page.locator('.note-editor .cm-content');
    await page.locator('.note-editor .cm-line', { hasText: 'A quote' }).click();
    await page.keyboard.press('Home');
    await page.keyboard.press('Tab');
    await page.locator('.note-editor .cm-line', { hasText: 'A quote' }).waitFor();
    expect(await content.evaluate((el) => el.contains(document.activeElement))).toBe(true);
    await expect.poll(async () => (await shell.disk())['Plan.md'], { timeout: 5_000 }).toContain('\t> A quote');

    await page.keyboard.press('Escape');
    await expect.poll(() => shell.tree.evaluate((tree) => tree.contains(document.activeElement))).toBe(true);
    await page.keyboard.press('Tab');
    const after = await page.evaluate(() => ({
      inTree: document.querySelector('[data-file-tree]')?.contains(document.activeElement) ?? false,
      inEditor: document.activeElement?.closest('.cm-editor') != null,
      onBody: document.activeElement === document.body,
    }));
    expect(after).toEqual({ inTree: false, inEditor: false, onBody: false });
  });

  it.each<[string, (shell: ShellPage) => Promise<{ opener: Locator; dialog: Locator }>]>([
    [
      'the command palette, opened by its key',
      async ({ page }) => {
        const opener = page.getByRole('button', { name: messages.SIDEBAR_SETTINGS, exact: true });
        await opener.focus();
        await page.locator('[data-palette="closed"]').waitFor({ state: 'attached' });
        await page.keyboard.press('Control+P');
        return { opener, dialog: page.getByRole('dialog', { name: messages.CMD_PALETTE_LABEL }) };
      },
    ],
    [
      'the command palette, opened by the sidebar\'s button',
      async ({ page }) => {
        const opener = page.locator('.sidebar__palette-button');
        await page.locator('[data-palette="closed"]').waitFor({ state: 'attached' });
        await opener.focus();
        await page.keyboard.press('Enter');
        return { opener, dialog: page.getByRole('dialog', { name: messages.CMD_PALETTE_LABEL }) };
      },
    ],
    [
      'the remove-folder dialog, opened from its button',
      async (shell) => {
        await shell.rootHeader.hover();
        const opener = shell.rootHeader.getByRole('button', { name: messages.FILE_TREE_REMOVE_DIR, exact: true });
        await opener.focus();
        await shell.page.keyboard.press('Enter');
        return { opener, dialog: shell.page.getByRole('dialog', { name: messages.FILE_TREE_REMOVE_DIR_CONFIRM_TITLE }) };
      },
    ],
  ])('%s: Escape closes it and gives the focus back to what opened it', async (_label, open) => {
    const shell = await opened();
    const { opener, dialog } = await open(shell);
    await dialog.waitFor();
    await expect.poll(() => dialog.evaluate((element) => element.contains(document.activeElement))).toBe(true);
    await shell.page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => opener.evaluate((element) => element === document.activeElement)).toBe(true);
  });
});

describe('less motion', () => {
  it.each<['reduce' | 'no-preference', boolean]>([
    ['reduce', false],
    ['no-preference', true],
  ])('motion preference "%s": the dialog and the buttons move: %s', async (reducedMotion, moving) => {
    const shell = await harness().fresh(NOTES);
    const { page } = shell;
    await page.emulateMedia({ reducedMotion });
    await shell.openFolder();
    await shell.rootButton(messages.FILE_TREE_REMOVE_DIR);
    await page.getByRole('dialog', { name: messages.FILE_TREE_REMOVE_DIR_CONFIRM_TITLE }).waitFor();
    // The longest transition or animation of the dialog, its backdrop and the panels' buttons, in ms.
    const longest = await page.evaluate(() => {
      const ms = (list: string) => Math.max(...list.split(',').map((part) => parseFloat(part) * (part.trim().endsWith('ms') ? 1 : 1000)));
      return Math.max(
        ...[...document.querySelectorAll('.dialog, .dialog-overlay, .icon-button, .shell-button')].flatMap((element) => {
          const style = getComputedStyle(element);
          return [ms(style.transitionDuration), ms(style.animationDuration)];
        }),
      );
    });
    expect(longest > 1).toBe(moving);
  });
});
