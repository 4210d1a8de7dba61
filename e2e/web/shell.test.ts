// The web app's shell end to end in Debian's Chromium: the sidebar's file operations land on
// a real (origin-private) folder, the workspace and the theme survive a reload, and the frame
// resizes its panels and switches layouts as the window changes.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { formatMessage, messages } from '../../ui/shell/messages';
import { sidebarTexts } from '../../ui/shell/sidebar/sidebarTexts';
import { OPEN_DIRS_KEY, PREFERENCES_KEY, useShellHarness, type ShellPage, type TreeSpec } from './shellHarness';

const harness = useShellHarness();

const NOTES: TreeSpec = {
  'Ideas.md': '# Ideas\nfirst thoughts\n',
  'Reading list.md': '- Dune\n',
  'Board.canvas': '{"nodes":[],"edges":[]}',
  Projects: { 'Launch.md': 'launch plan', 'Roadmap.md': 'roadmap' },
  Archive: { 'Old.md': 'old' },
};

async function openNotes(tree: TreeSpec = NOTES): Promise<ShellPage> {
  const shell = await harness().fresh(tree);
  await shell.openFolder();
  return shell;
}

const toast = (page: Page, text: string) => page.locator('[data-sonner-toast]').filter({ hasText: text });

describe('opening a folder', () => {
  it('shows the empty state first, then the picked folder: folders first, labels without extension', async () => {
    const shell = await harness().fresh(NOTES);
    const { page } = shell;
    await expect(page.getByText(messages.FILE_TREE_EMPTY_TITLE).isVisible()).resolves.toBe(true);
    await shell.openFolder();

    expect(await page.evaluate(() => window.__pickerCalls)).toEqual([{ mode: 'readwrite' }]);
    expect(await shell.rootHeader.textContent()).toContain(shell.folder.toUpperCase());
    expect(await shell.rowLabels()).toEqual(['Archive', 'Projects', 'Board', 'Ideas', 'Reading list']);
    expect(await page.getByText(messages.FILE_TREE_EMPTY_TITLE).count()).toBe(0);
    // Folders start collapsed; their children appear on a click.
    await expect(shell.row('Projects').getAttribute('aria-expanded')).resolves.toBe('false');
    await shell.row('Projects').click();
    await shell.row('Launch').waitFor();
    expect(await shell.rowLabels()).toEqual(['Archive', 'Projects', 'Launch', 'Roadmap', 'Board', 'Ideas', 'Reading list']);
    expect(shell.problems).toEqual([]);
  });

  it('opening a note selects it in the tree and leaves the disk untouched', async () => {
    const shell = await openNotes();
    await shell.row('Ideas').click();
    await expect.poll(() => shell.row('Ideas').getAttribute('aria-selected')).toBe('true');
    expect(await shell.row('Reading list').getAttribute('aria-selected')).toBe('false');
    expect(await shell.disk()).toEqual(NOTES);
  });
});

describe('creating through the inline field', () => {
  it.each<[string, string, TreeSpec]>([
    ['a name without extension gets ".md"', 'notes', { 'notes.md': '' }],
    ['a name with an extension keeps it', 'notes.txt', { 'notes.txt': '' }],
    ['a dot name is taken as it is', '.env', { '.env': '' }],
    ['an empty name creates nothing', '', {}],
  ])('file: %s', async (_label, typed, created) => {
    const shell = await openNotes({ 'Ideas.md': 'x' });
    await shell.rootButton(`${messages.FILE_TREE_CREATE_FILE_TITLE} (Ctrl+K)`);
    const field = shell.page.getByRole('textbox', { name: messages.FILE_TREE_FILENAME_PLACEHOLDER });
    await expect(field.inputValue()).resolves.toBe('Untitled');
    // The whole proposal is selected, so typing replaces it.
    await field.press('Control+a');
    await field.pressSequentially(typed);
    if (typed === '') await field.press(sidebarTexts.MENU_DELETE);
    await field.press('Enter');
    await field.waitFor({ state: 'detached' });
    await expect.poll(() => shell.disk()).toEqual({ 'Ideas.md': 'x', ...created });
    const createdNote = Object.keys(created).find((name) => !name.startsWith('.'));
    if (createdNote) {
      // A created note is opened: it shows selected.
      const label = createdNote.replace(/\.[^.]+$/, '');
      await expect.poll(() => shell.row(label).getAttribute('aria-selected')).toBe('true');
    }
    const listed = ['Ideas.md', ...(createdNote ? [createdNote] : [])].sort(new Intl.Collator().compare);
    expect(await shell.rowLabels()).toEqual(listed.map((name) => name.replace(/\.[^.]+$/, '')));
  });

  it('the proposed name is selected when the field opens, so typing replaces it', async () => {
    const shell = await openNotes({});
    await shell.rootButton(`${messages.FILE_TREE_CREATE_FILE_TITLE} (Ctrl+K)`);
    await shell.page.keyboard.type('journal');
    await shell.page.keyboard.press('Enter');
    await expect.poll(() => shell.disk()).toEqual({ 'journal.md': '' });
  });

  it('a folder, and Escape cancels without creating anything', async () => {
    const shell = await openNotes({ 'Ideas.md': 'x' });
    const folderTitle = `${messages.FILE_TREE_CREATE_FOLDER_TITLE} (Ctrl+L)`;
    const field = shell.page.getByRole('textbox', { name: messages.FILE_TREE_FOLDER_PLACEHOLDER });

    await shell.rootButton(folderTitle);
    await field.fill('Drafts');
    await field.press('Escape');
    await field.waitFor({ state: 'detached' });
    expect(await shell.disk()).toEqual({ 'Ideas.md': 'x' });

    await shell.rootButton(folderTitle);
    await field.fill('Drafts');
    await field.press('Enter');
    await shell.row('Drafts').waitFor();
    expect(await shell.disk()).toEqual({ 'Ideas.md': 'x', Drafts: {} });
    expect(await shell.rowLabels()).toEqual(['Drafts', 'Ideas']);
    // Not a file: nothing was appended and it expands like any folder.
    await expect(shell.row('Drafts').getAttribute('aria-expanded')).resolves.toBe('false');
  });

  it('"New File" of a folder creates inside that folder', async () => {
    const shell = await openNotes({ Projects: { 'Launch.md': 'l' } });
    await shell.contextMenu('Projects', messages.FILE_TREE_CREATE_FILE_TITLE);
    const field = shell.page.getByRole('textbox', { name: messages.FILE_TREE_FILENAME_PLACEHOLDER });
    await field.fill('Budget');
    await field.press('Enter');
    await expect.poll(() => shell.disk()).toEqual({ Projects: { 'Launch.md': 'l', 'Budget.md': '' } });
    expect(await shell.rowLabels()).toEqual(['Projects', 'Budget', 'Launch']);
  });
});

describe('the context menu', () => {
  it('Rename: the name before the extension is selected; Enter renames on disk, content kept', async () => {
    const shell = await openNotes();
    await shell.contextMenu('Ideas', sidebarTexts.MENU_RENAME);
    const field = shell.page.getByRole('textbox', { name: sidebarTexts.MENU_RENAME });
    await expect(field.inputValue()).resolves.toBe('Ideas.md');
    await shell.page.keyboard.type('Thoughts');
    await shell.page.keyboard.press('Enter');
    await shell.row('Thoughts').waitFor();

    const disk = await shell.disk();
    expect(disk['Thoughts.md']).toBe(NOTES['Ideas.md']);
    expect(disk).not.toHaveProperty('Ideas.md');
    expect(Object.keys(disk).sort()).toEqual(Object.keys(NOTES).map((n) => (n === 'Ideas.md' ? 'Thoughts.md' : n)).sort());
    expect(await shell.rowLabels()).toEqual(['Archive', 'Projects', 'Board', 'Reading list', 'Thoughts']);
  });

  it('Rename of a folder keeps what is inside', async () => {
    const shell = await openNotes();
    await shell.contextMenu('Projects', sidebarTexts.MENU_RENAME);
    const field = shell.page.getByRole('textbox', { name: sidebarTexts.MENU_RENAME });
    await field.fill('Work');
    await field.press('Enter');
    await shell.row('Work').waitFor();
    const disk = await shell.disk();
    expect(disk.Work).toEqual(NOTES.Projects);
    expect(disk).not.toHaveProperty('Projects');
  });

  it('Duplicate writes "name (copy).md" with the same text and opens the copy', async () => {
    const shell = await openNotes();
    await shell.contextMenu('Ideas', sidebarTexts.MENU_DUPLICATE);
    await shell.row('Ideas (copy)').waitFor();
    await expect.poll(() => shell.row('Ideas (copy)').getAttribute('aria-selected')).toBe('true');
    expect(await shell.disk()).toEqual({ ...NOTES, 'Ideas (copy).md': NOTES['Ideas.md'] });
    // Listed in the locale's order of the full names: "Ideas (copy).md" sorts before "Ideas.md".
    expect(await shell.rowLabels()).toEqual(['Archive', 'Projects', 'Board', 'Ideas (copy)', 'Ideas', 'Reading list']);
  });

  it.each<[string, string, boolean]>([
    ['"No" keeps the note', sidebarTexts.DELETE_NO, false],
    ['"Yes" deletes it from disk', sidebarTexts.DELETE_YES, true],
  ])('Delete asks inline: %s', async (_label, answer, deleted) => {
    const shell = await openNotes();
    await shell.contextMenu('Reading list', sidebarTexts.MENU_DELETE);
    const question = shell.page.getByText(formatMessage(sidebarTexts.DELETE_CONFIRM, { name: 'Reading list.md' }), { exact: true });
    await question.waitFor();
    await shell.page.getByRole('button', { name: answer, exact: true }).click();
    await question.waitFor({ state: 'detached' });

    const { ['Reading list.md']: _gone, ...rest } = NOTES;
    await expect.poll(() => shell.disk()).toEqual(deleted ? rest : NOTES);
    const labels = ['Archive', 'Projects', 'Board', 'Ideas', ...(deleted ? [] : ['Reading list'])];
    await expect.poll(() => shell.rowLabels()).toEqual(labels);
  });

  it('Delete of a folder removes everything in it', async () => {
    const shell = await openNotes();
    await shell.contextMenu('Projects', sidebarTexts.MENU_DELETE);
    await shell.page.getByRole('button', { name: sidebarTexts.DELETE_YES, exact: true }).click();
    const { Projects: _gone, ...rest } = NOTES;
    await expect.poll(() => shell.disk()).toEqual(rest);
  });
});

describe('File Info', () => {
  const infoRows = (page: Page) =>
    page.getByRole('dialog').evaluate((dialog) =>
      Array.from(dialog.querySelectorAll('dt')).map((dt) => [dt.textContent, dt.nextElementSibling?.textContent]),
    );

  it.each<[string, string, string, number | null]>([
    ['a note: its name, type and byte size', 'Reading list', 'Reading list.md', new TextEncoder().encode(NOTES['Reading list.md'] as string).length],
    ['a folder: name and type only', 'Projects', 'Projects', null],
  ])('%s', async (_label, row, name, bytes) => {
    const shell = await openNotes();
    const { page } = shell;
    await shell.contextMenu(row, messages.FILE_INFO_TITLE);
    const dialog = page.getByRole('dialog', { name: messages.FILE_INFO_TITLE });
    await dialog.waitFor();
    const rows = await infoRows(page);
    expect(rows.slice(0, 2)).toEqual([
      [messages.FILE_INFO_LABEL_NAME, name],
      [messages.FILE_INFO_LABEL_TYPE, bytes === null ? messages.FILE_INFO_TYPE_FOLDER : messages.FILE_INFO_TYPE_FILE],
    ]);
    if (bytes !== null) {
      expect(rows[2]).toEqual([messages.FILE_INFO_LABEL_SIZE, `${bytes} B`]);
      expect(rows[3][0]).toBe(messages.FILE_INFO_LABEL_MODIFIED);
    } else {
      expect(rows).toHaveLength(2);
    }
    // A compact dialog: the sidebar's dialogs are narrower than the shell's wide ones.
    expect((await dialog.boundingBox())!.width).toBeLessThanOrEqual(400);
    await page.getByRole('button', { name: messages.FILE_INFO_CLOSE, exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
  });
});

describe('moving by drag and drop', () => {
  it('a note dropped on a folder lands in it on disk; the folder opens and the toast says so', async () => {
    const shell = await openNotes();
    const { page } = shell;
    await page.dragAndDrop('[role="treeitem"]:has-text("Ideas")', '[role="treeitem"]:has-text("Projects")');

    await toast(page, formatMessage(messages.FILE_TREE_MOVED, { name: 'Ideas.md', target: 'Projects' })).waitFor();
    const { ['Ideas.md']: moved, ...rest } = NOTES;
    expect(await shell.disk()).toEqual({ ...rest, Projects: { ...(NOTES.Projects as TreeSpec), 'Ideas.md': moved } });
    await expect.poll(() => shell.rowLabels()).toEqual(['Archive', 'Projects', 'Ideas', 'Launch', 'Roadmap', 'Board', 'Reading list']);
    expect(await shell.row('Projects').getAttribute('aria-expanded')).toBe('true');
  });

  it('a folder dropped on another folder moves with its content', async () => {
    const shell = await openNotes();
    await shell.page.dragAndDrop('[role="treeitem"]:has-text("Archive")', '[role="treeitem"]:has-text("Projects")');
    await toast(shell.page, formatMessage(messages.FILE_TREE_MOVED, { name: 'Archive', target: 'Projects' })).waitFor();
    const { Archive, ...rest } = NOTES;
    expect(await shell.disk()).toEqual({ ...rest, Projects: { ...(NOTES.Projects as TreeSpec), Archive } });
  });

  it('a note dropped on the folder it is already in stays, with no toast', async () => {
    const shell = await openNotes();
    const { page } = shell;
    await shell.row('Projects').click();
    await shell.row('Launch').waitFor();
    await page.dragAndDrop('[role="treeitem"]:has-text("Launch")', '[role="treeitem"]:has-text("Projects")');
    // A real move into another folder afterwards proves the first drop was handled by then.
    await page.dragAndDrop('[role="treeitem"]:has-text("Ideas")', '[role="treeitem"]:has-text("Archive")');
    await toast(page, formatMessage(messages.FILE_TREE_MOVED, { name: 'Ideas.md', target: 'Archive' })).waitFor();
    expect(await page.locator('[data-sonner-toast]').count()).toBe(1);
    const disk = await shell.disk();
    expect(disk.Projects).toEqual(NOTES.Projects);
  });

  it('a note dragged out of a folder onto the root header moves to the top level', async () => {
    const shell = await openNotes();
    await shell.row('Projects').click();
    await shell.row('Launch').waitFor();
    await shell.page.dragAndDrop('[role="treeitem"]:has-text("Launch")', '[data-root-id]');
    await toast(shell.page, formatMessage(messages.FILE_TREE_MOVED_TO_ROOT, { name: 'Launch.md' })).waitFor();
    const disk = await shell.disk();
    expect(disk['Launch.md']).toBe('launch plan');
    expect(disk.Projects).toEqual({ 'Roadmap.md': 'roadmap' });
  });
});

describe('keyboard navigation in the tree', () => {
  /** The row with the keyboard focus, or the folder's header ("root"). */
  const focusedLabel = (shell: ShellPage) =>
    shell.page.evaluate(() => {
      const active = document.activeElement as HTMLElement | null;
      if (active?.getAttribute('role') !== 'treeitem') return null;
      return active.dataset.rootId !== undefined ? 'root' : active.textContent;
    });

  // Each step: the key, then the item with keyboard focus and the rows on screen.
  const steps: [string, string, string[]][] = [
    ['ArrowDown', 'Archive', ['Archive', 'Projects', 'Ideas']],
    ['ArrowDown', 'Projects', ['Archive', 'Projects', 'Ideas']],
    ['ArrowRight', 'Projects', ['Archive', 'Projects', 'Launch', 'Roadmap', 'Ideas']],
    ['ArrowDown', 'Launch', ['Archive', 'Projects', 'Launch', 'Roadmap', 'Ideas']],
    ['ArrowUp', 'Projects', ['Archive', 'Projects', 'Launch', 'Roadmap', 'Ideas']],
    ['ArrowLeft', 'Projects', ['Archive', 'Projects', 'Ideas']],
    ['Enter', 'Projects', ['Archive', 'Projects', 'Launch', 'Roadmap', 'Ideas']],
    ['Enter', 'Projects', ['Archive', 'Projects', 'Ideas']],
    ['ArrowUp', 'Archive', ['Archive', 'Projects', 'Ideas']],
    ['ArrowUp', 'root', ['Archive', 'Projects', 'Ideas']],
    // From the first item up wraps to the last, and from the last down to the first.
    ['ArrowUp', 'Ideas', ['Archive', 'Projects', 'Ideas']],
    ['ArrowDown', 'root', ['Archive', 'Projects', 'Ideas']],
    ['ArrowDown', 'Archive', ['Archive', 'Projects', 'Ideas']],
    ['ArrowRight', 'Archive', ['Archive', 'Old', 'Projects', 'Ideas']],
    // Right on an expanded folder goes to its first entry, Left from there back up.
    ['ArrowRight', 'Old', ['Archive', 'Old', 'Projects', 'Ideas']],
    ['ArrowLeft', 'Archive', ['Archive', 'Old', 'Projects', 'Ideas']],
    ['ArrowLeft', 'Archive', ['Archive', 'Projects', 'Ideas']],
    // Left on a collapsed folder goes to the folder's header, and no further.
    ['ArrowLeft', 'root', ['Archive', 'Projects', 'Ideas']],
    ['ArrowLeft', 'root', ['Archive', 'Projects', 'Ideas']],
    ['End', 'Ideas', ['Archive', 'Projects', 'Ideas']],
    ['Home', 'root', ['Archive', 'Projects', 'Ideas']],
  ];

  it('Arrow keys move the focus with wrap-around; Right, Left and Enter open and close folders', async () => {
    const shell = await openNotes({
      Archive: { 'Old.md': 'o' },
      Projects: { 'Launch.md': 'l', 'Roadmap.md': 'r' },
      'Ideas.md': 'i',
    });
    // The shell's focus key lands on the folder's header, the first item.
    await shell.tree.focus();
    expect(await focusedLabel(shell)).toBe('root');
    for (const [index, [key, focused, visible]] of steps.entries()) {
      await shell.page.keyboard.press(key);
      const step = `step ${index + 1}: ${key}`;
      await expect.poll(() => shell.rowLabels(), { message: step }).toEqual(visible);
      await expect.poll(() => focusedLabel(shell), { message: step }).toBe(focused);
      const ring = await shell.page.locator('.tree-row.is-focused, .root-header.is-focused').count();
      expect(ring, step).toBe(1);
    }
    // The focused folder reports its state to assistive technology too.
    expect(await shell.row('Archive').getAttribute('aria-expanded')).toBe('false');
  });

  it('Enter on a note opens it', async () => {
    const shell = await openNotes({ 'a.md': 'A', 'b.md': 'B' });
    await shell.tree.focus();
    await shell.page.keyboard.press('End');
    await shell.page.keyboard.press('Enter');
    await expect.poll(() => shell.row('b').getAttribute('aria-selected')).toBe('true');
    expect(await shell.row('a').getAttribute('aria-selected')).toBe('false');
  });
});

describe('after a reload', () => {
  it('the opened folder is back without the picker, and the last note is open again', async () => {
    const shell = await openNotes();
    const { page } = shell;
    await shell.row('Reading list').click();
    await expect.poll(() => shell.row('Reading list').getAttribute('aria-selected')).toBe('true');
    const openDirs = await shell.storedJson<unknown[]>(OPEN_DIRS_KEY);
    expect(openDirs).toHaveLength(1);

    await page.reload();
    await shell.rootHeader.waitFor();
    expect(await page.evaluate(() => window.__pickerCalls)).toEqual([]);
    expect(await shell.rootHeader.textContent()).toContain(shell.folder.toUpperCase());
    expect(await shell.rowLabels()).toEqual(['Archive', 'Projects', 'Board', 'Ideas', 'Reading list']);
    await expect.poll(() => shell.row('Reading list').getAttribute('aria-selected')).toBe('true');
    expect(await shell.storedJson(OPEN_DIRS_KEY)).toEqual(openDirs);
    // Still the same folder: an operation after the reload reaches the disk.
    await shell.contextMenu('Ideas', sidebarTexts.MENU_DUPLICATE);
    await expect.poll(async () => Object.keys(await shell.disk())).toContain('Ideas (copy).md');
  });
});

describe('the theme', () => {
  const background = (page: Page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  const lightness = (rgb: string) => {
    const [r, g, b] = rgb.match(/\d+/g)!.map(Number);
    return (Math.max(r, g, b) + Math.min(r, g, b)) / 2;
  };

  it('the settings toggle switches the root class and the colours, and the choice survives a reload', async () => {
    const shell = await harness().fresh({});
    const { page } = shell;
    expect(await shell.theme()).toBe('dark');
    const darkBackground = await background(page);

    await page.getByRole('button', { name: messages.SIDEBAR_SETTINGS, exact: true }).click();
    await page.getByRole('button', { name: messages.THEME_TOGGLE_LIGHT, exact: true }).click();
    expect(await shell.theme()).toBe('light');
    const lightBackground = await background(page);
    expect(lightness(lightBackground)).toBeGreaterThan(lightness(darkBackground) + 100);
    expect((await shell.storedJson<{ state: { theme: string } }>(PREFERENCES_KEY))?.state.theme).toBe('light');

    await page.reload();
    await page.locator('[data-layout]').waitFor();
    expect(await shell.theme()).toBe('light');
    expect(await background(page)).toBe(lightBackground);

    await page.getByRole('button', { name: messages.SIDEBAR_SETTINGS, exact: true }).click();
    await page.getByRole('button', { name: messages.THEME_TOGGLE_DARK, exact: true }).click();
    expect(await shell.theme()).toBe('dark');
    await page.reload();
    await page.locator('[data-layout]').waitFor();
    expect(await shell.theme()).toBe('dark');
    expect(await background(page)).toBe(darkBackground);
  });
});

describe('resizing the side panels', () => {
  // Each drag goes far past the limit in both directions; the width stops at the limit.
  const cases = [
    { region: 'left-panel', side: 'left', widest: 400, narrowest: 160, key: 'leftPanelWidth' },
    { region: 'right-panel', side: 'right', widest: 440, narrowest: 200, key: 'rightPanelWidth' },
  ] as const;

  it.each(cases)('$region: dragged far out stops at $widest px, far in at $narrowest px', async (c) => {
    const shell = await openNotes();
    const { page } = shell;
    const panel = page.locator(`[data-region="${c.region}"]`).first();
    const handle = panel.locator(':scope > [role="separator"]');
    const width = async () => (await panel.boundingBox())!.width;
    const stored = async () => (await shell.storedJson<{ state: Record<string, number> }>(PREFERENCES_KEY))?.state[c.key];
    const cursor = () => page.evaluate(() => getComputedStyle(document.body).cursor);

    const box = (await handle.boundingBox())!;
    expect(box.width).toBe(4);
    const y = box.y + box.height / 2;
    const viewport = page.viewportSize()!;
    const outward = c.side === 'left' ? viewport.width - 5 : 5;
    const inward = c.side === 'left' ? 5 : viewport.width - 5;

    await page.mouse.move(box.x + box.width / 2, y);
    await page.mouse.down();
    await page.mouse.move(outward, y, { steps: 8 });
    expect(await width()).toBe(c.widest);
    expect(await cursor()).toBe('col-resize');
    expect(await page.evaluate(() => getComputedStyle(document.body).userSelect)).toBe('none');
    await page.mouse.move(inward, y, { steps: 8 });
    expect(await width()).toBe(c.narrowest);
    await page.mouse.up();

    expect(await cursor()).not.toBe('col-resize');
    expect(await handle.getAttribute('aria-valuenow')).toBe(String(c.narrowest));
    await expect.poll(stored).toBe(c.narrowest);
    // Still usable at its narrowest: rows keep their place and the editor column fills the rest.
    expect(await shell.row('Ideas').isVisible()).toBe(true);
    await page.reload();
    await shell.rootHeader.waitFor();
    expect(await width()).toBe(c.narrowest);
  });

  it('a drag inside the limits follows the pointer exactly', async () => {
    const shell = await openNotes();
    const { page } = shell;
    const panel = page.locator('[data-region="left-panel"]').first();
    const handle = panel.locator(':scope > [role="separator"]');
    const before = (await panel.boundingBox())!.width;
    const box = (await handle.boundingBox())!;
    const x = box.x + box.width / 2;
    const y = box.y + 200;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 37, y, { steps: 4 });
    await page.mouse.up();
    expect((await panel.boundingBox())!.width).toBe(before + 37);
  });
});

describe('the layout follows the window width', () => {
  it.each([
    [1280, 'desktop'],
    [769, 'desktop'],
    [768, 'mobile'],
    [390, 'mobile'],
  ] as const)('%i px wide: %s', async (width, layout) => {
    const shell = await openNotes();
    const { page } = shell;
    await page.setViewportSize({ width, height: 800 });
    await page.locator(`[data-layout="${layout}"]`).waitFor();
    expect(await page.locator('[data-layout]').count()).toBe(1);
    // Either way the workspace stays on screen and usable; the mobile layout holds the tree
    // in its bottom sheet, raised from its resting height by its search pill.
    if (layout === 'mobile') await page.getByRole('button', { name: 'Search notes and tasks', exact: true }).click();
    await shell.row('Ideas').waitFor();
    const resizable = await page.locator('[role="separator"]').count();
    expect(resizable).toBe(layout === 'desktop' ? 2 : 0);
    if (layout === 'mobile') expect((await shell.row('Ideas').boundingBox())!.height).toBe(48);
  });

  it('switches live both ways at the 768 px boundary', async () => {
    const shell = await openNotes();
    const { page } = shell;
    for (const [width, layout] of [
      [768, 'mobile'],
      [769, 'desktop'],
      [768, 'mobile'],
    ] as const) {
      await page.setViewportSize({ width, height: 700 });
      await page.locator(`[data-layout="${layout}"]`).waitFor();
    }
    // The opened folder is the same workspace in both layouts.
    await page.getByRole('button', { name: 'Search notes and tasks', exact: true }).click();
    await shell.row('Ideas').waitFor();
    expect(await shell.rowLabels()).toEqual(['Archive', 'Projects', 'Board', 'Ideas', 'Reading list']);
  });
});
