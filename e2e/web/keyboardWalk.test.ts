// The web app from the keyboard alone, in Debian's Chromium: a folder is opened, the tree is
// walked with the arrows and typed names, a note is opened with Enter and written in, the
// editor is left with Escape and Tab, the to-do list is reached and a task ticked with Space
// (the note on disk changes), and a command runs from the palette. The mouse is never used.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { messages } from '../../ui/shell/messages';
import { expectAccessible } from '../support/axe';
import { useShellHarness, type ShellPage, type TreeSpec } from './shellHarness';

const harness = useShellHarness();

const NOTES: TreeSpec = {
  'Plan.md': '# Plan\n\n- [ ] Buy milk\n',
  'Reading.md': '- [ ] Read Dune\n',
  Projects: { 'Launch.md': 'launch plan\n', 'Roadmap.md': 'roadmap\n' },
};

/** What has the focus: a tree item as "item:" and its name, or the element's tag and name. */
function focused(page: Page): Promise<string> {
  return page.evaluate(() => {
    const active = document.activeElement as HTMLElement | null;
    if (!active || active === document.body) return 'body';
    if (active.getAttribute('role') === 'treeitem') {
      // A note's path or a task's text; a folder's header has its name as its label.
      const part = active.querySelector('.todo-note__name, .todo-row__text');
      const name = part ? part.textContent : (active.getAttribute('aria-label') ?? active.textContent);
      return `item:${name ?? ''}`;
    }
    if (active.closest('.cm-content')) return 'editor';
    return `${active.tagName.toLowerCase()}:${active.getAttribute('aria-label') ?? active.textContent?.trim() ?? ''}`;
  });
}

/** Presses Tab until `reached` holds for what has the focus; fails after `limit` presses. */
async function tabUntil(page: Page, reached: (focus: string) => boolean, what: string, limit = 40): Promise<string> {
  const seen: string[] = [];
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press('Tab');
    const focus = await focused(page);
    if (reached(focus)) return focus;
    seen.push(focus);
  }
  throw new Error(`Tab never reached ${what}; it went through:\n  ${seen.join('\n  ')}`);
}

/** Inside which region the focus is: the file tree, the to-do list, or neither. */
const focusRegion = (page: Page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    if (active?.closest('[data-file-tree]')) return 'tree';
    if (active?.closest('[data-todo-list]')) return 'todo';
    return 'other';
  });

async function press(shell: ShellPage, key: string, expected: string): Promise<void> {
  await shell.page.keyboard.press(key);
  await expect.poll(() => focused(shell.page), { message: `after ${key}` }).toBe(expected);
}

describe('the keyboard alone', () => {
  it('opens a folder, walks the tree, writes a note, ticks a task and runs a command', async () => {
    const shell = await harness().fresh(NOTES);
    const { page } = shell;
    await page.getByText(messages.FILE_TREE_EMPTY_TITLE).waitFor();

    // The empty state's "Open Folder", reached with Tab.
    await tabUntil(page, (focus) => focus === `button:${messages.FILE_TREE_OPEN_FOLDER}`, 'Open Folder');
    await page.keyboard.press('Enter');
    await shell.rootHeader.waitFor();

    // Tab stops once in the tree, on its first item: the folder's header.
    await tabUntil(page, (focus) => focus.startsWith('item:'), 'the tree');
    expect(await focused(page)).toBe(`item:${shell.folder}`);
    expect(await focusRegion(page)).toBe('tree');
    await press(shell, 'ArrowRight', 'item:Projects');
    await page.keyboard.press('ArrowRight');
    await shell.row('Launch').waitFor();
    await press(shell, 'ArrowRight', 'item:Launch');
    await press(shell, 'ArrowDown', 'item:Roadmap');
    await press(shell, 'ArrowLeft', 'item:Projects');
    await expectAccessible(page, 'the tree with a folder open', { include: '[data-file-tree]' });
    await page.keyboard.press('ArrowLeft');
    await shell.row('Launch').waitFor({ state: 'detached' });
    // Typed letters jump to a name: "re" passes Plan by and lands on Reading, "p" comes back.
    await page.keyboard.type('re');
    await expect.poll(() => focused(page)).toBe('item:Reading');
    await page.keyboard.press('End');
    await page.keyboard.press('Home');
    await page.waitForTimeout(600);
    await page.keyboard.type('pl');
    await expect.poll(() => focused(page)).toBe('item:Plan');

    // Enter opens the note; the focus stays on its row, now selected.
    await page.keyboard.press('Enter');
    await page.locator('.editor-pane__name', { hasText: 'Plan.md' }).waitFor();
    await expect.poll(() => shell.row('Plan').getAttribute('aria-selected')).toBe('true');
    expect(await focused(page)).toBe('item:Plan');

    // On to the editor (its code loads on the first note), and a line typed at the end of the note.
    await page.locator('.cm-content').waitFor();
    await tabUntil(page, (focus) => focus === 'editor', 'the editor');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('- [ ] Typed task');
    await shell.waitForDisk((tree) => tree['Plan.md'], '# Plan\n\n- [ ] Buy milk\n- [ ] Typed task');

    // Escape, then Tab, leaves the editor; on to the to-do panel's scan button.
    await page.keyboard.press('Escape');
    const scan = `button:${messages.TODO_SCAN_CTA} "${shell.folder}"`;
    await tabUntil(page, (focus) => focus === scan, 'the scan button');
    await page.keyboard.press('Enter');
    await page.locator('[data-region="todo"] .todo-row', { hasText: 'Read Dune' }).waitFor();

    await expectAccessible(page, 'the to-do list', { include: '[data-region="todo"]' });
    // Tab stops once in the to-do list, on its first note (the one open in the editor, listed
    // under "/").
    await tabUntil(page, (focus) => focus.startsWith('item:'), 'the to-do list');
    expect(await focusRegion(page)).toBe('todo');
    expect(await focused(page)).toBe('item:Plan.md');
    await press(shell, 'ArrowDown', 'item:Buy milk');
    await press(shell, 'ArrowDown', 'item:Typed task');
    await press(shell, 'End', 'item:Read Dune');
    await page.keyboard.press('Space');
    await shell.waitForDisk((tree) => tree['Reading.md'], '- [~] Read Dune\n');
    expect(await page.getByRole('treeitem', { name: 'Read Dune' }).getAttribute('aria-checked')).toBe('mixed');
    // Completed, the task leaves the active list with its note: the focus goes to the row now last.
    await page.keyboard.press('Space');
    await shell.waitForDisk((tree) => tree['Reading.md'], '- [x] Read Dune\n');
    await expect.poll(() => focused(page)).toBe('item:Typed task');
    expect(await focusRegion(page)).toBe('todo');

    // The palette runs a command: the to-do panel goes away.
    const todoPanel = page.locator('[data-region="right-panel"]');
    await page.keyboard.press('Control+P');
    const palette = page.getByRole('dialog', { name: messages.CMD_PALETTE_LABEL });
    await palette.waitFor();
    await page.keyboard.type('to-do');
    const command = palette.getByRole('option', { name: messages.CMD_TOGGLE_TODO });
    await expect.poll(() => command.getAttribute('aria-selected')).toBe('true');
    await page.keyboard.press('Enter');
    await palette.waitFor({ state: 'detached' });
    await todoPanel.waitFor({ state: 'detached' });

    // Nothing else on disk changed.
    const disk = await shell.disk();
    expect(disk.Projects).toEqual(NOTES.Projects);
    expect(shell.problems).toEqual([]);
  });

  it('Shift+F10 opens a row’s menu from the keyboard; a note deleted from it hands the focus to the next row', async () => {
    const shell = await harness().fresh({ 'a.md': 'A', 'b.md': 'B', 'c.md': 'C' });
    const { page } = shell;
    await shell.openFolder();
    await shell.tree.focus();
    await press(shell, 'ArrowDown', 'item:a');
    await press(shell, 'ArrowDown', 'item:b');
    await page.keyboard.press('Shift+F10');
    const menu = page.getByRole('menu');
    await menu.waitFor();
    expect(await focused(page)).toBe('button:Rename');
    // Down to Delete, Enter; the row asks, its "No" has the focus: Shift+Tab to "Yes".
    for (let i = 0; i < 10 && (await focused(page)) !== 'button:Delete'; i++) await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await expect.poll(() => focused(page)).toBe('button:No');
    await page.keyboard.press('Shift+Tab');
    expect(await focused(page)).toBe('button:Yes');
    await page.keyboard.press('Enter');
    await shell.row('b').waitFor({ state: 'detached' });
    await expect.poll(() => focused(page)).toBe('item:c');
    expect(Object.keys(await shell.disk()).sort()).toEqual(['a.md', 'c.md']);
    expect(shell.problems).toEqual([]);
  });
});
