// Pictures of the shell with a small folder of notes open, in both layouts and both themes,
// written to build/screenshots/ for a person to look at. The checks are the layout faults a
// picture shows: sideways overflow, clipped names, rows out of line, unreadable text.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { PREFERENCES_KEY, saveScreenshot, useShellHarness, type ShellPage } from './shellHarness';

const harness = useShellHarness();

const NOTES = {
  'Ideas.md': '# Ideas\n\nA few first thoughts about the **launch**, kept short.\n\n- [ ] Call the printer\n- [x] Book the room\n',
  'Reading list.md': '- Dune\n',
  'Weekly review.md': '- [ ] plan\n',
  'Board.canvas': '{"nodes":[],"edges":[]}',
  'A rather long note name that will not fit in the sidebar.md': 'long',
  Projects: { 'Launch plan.md': 'l', 'Roadmap.md': 'r', Drafts: { 'Letter.md': 'd' } },
  Archive: { '2023.md': 'old' },
};

interface RowBox {
  label: string;
  level: number;
  top: number;
  height: number;
  iconLeft: number;
  labelLeft: number;
  clipped: boolean;
}

interface Contrast {
  what: string;
  ratio: number;
}

/** Measures in the page what the eye checks on the picture. */
function measure(): {
  overflowX: number;
  treeOverflowX: number;
  rootNameLeft: number;
  rows: RowBox[];
  contrasts: Contrast[];
} {
  type Rgba = [number, number, number, number];
  const parse = (color: string): Rgba => {
    const parts = color.match(/[\d.]+/g)!.map(Number);
    return [parts[0], parts[1], parts[2], parts[3] ?? 1];
  };
  const over = (top: Rgba, below: Rgba): Rgba => {
    const a = top[3];
    return [0, 1, 2].map((i) => top[i] * a + below[i] * (1 - a)).concat(1) as Rgba;
  };
  /** The colour behind an element: its own background laid over every ancestor's. */
  const backdrop = (element: Element | null): Rgba => {
    const layers: Rgba[] = [];
    for (let e = element; e; e = e.parentElement) layers.push(parse(getComputedStyle(e).backgroundColor));
    return layers.reduceRight<Rgba>((below, layer) => over(layer, below), [255, 255, 255, 1]);
  };
  const luminance = ([r, g, b]: Rgba) => {
    const channel = (v: number) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const contrastOf = (element: Element) => {
    const behind = backdrop(element);
    const text = over(parse(getComputedStyle(element).color), behind);
    const [light, dark] = [luminance(text), luminance(behind)].sort((a, b) => b - a);
    return (light + 0.05) / (dark + 0.05);
  };

  const tree = document.querySelector('[data-file-tree]')!;
  const rows = Array.from(document.querySelectorAll<HTMLElement>('[data-file-tree] [role="treeitem"][data-id]')).map((row) => {
    const box = row.getBoundingClientRect();
    const label = row.querySelector<HTMLElement>('.tree-row__label')!;
    const icon = row.querySelector<HTMLElement>('.tree-row__icon')!;
    return {
      label: label.textContent ?? '',
      // Level 1 is the folder's header: its entries start at 2.
      level: Number(row.getAttribute('aria-level')) - 1,
      top: box.top,
      height: box.height,
      iconLeft: icon.getBoundingClientRect().left,
      labelLeft: label.getBoundingClientRect().left,
      clipped: label.scrollWidth > label.clientWidth,
    };
  });
  const contrasts: Contrast[] = [];
  const check = (what: string, selector: string) => {
    for (const element of document.querySelectorAll(selector)) contrasts.push({ what, ratio: contrastOf(element) });
  };
  check('row label', '[data-file-tree] .tree-row:not(.is-selected) .tree-row__label');
  check('selected row label', '[data-file-tree] .tree-row.is-selected .tree-row__label');
  check('folder name', '.root-header__name');
  check('app name', '.sidebar__app-name');
  check('status bar', '.status-bar');
  check('note text', '.note-editor .cm-line');
  check('note name', '.editor-pane__name');
  return {
    overflowX: document.documentElement.scrollWidth - document.documentElement.clientWidth,
    treeOverflowX: tree.scrollWidth - tree.clientWidth,
    rootNameLeft: document.querySelector('.root-header__name')!.getBoundingClientRect().left,
    rows,
    contrasts,
  };
}

const cases = [
  { layout: 'desktop', theme: 'dark', viewport: { width: 1280, height: 800 } },
  { layout: 'desktop', theme: 'light', viewport: { width: 1280, height: 800 } },
  { layout: 'mobile', theme: 'dark', viewport: { width: 390, height: 844 } },
  { layout: 'mobile', theme: 'light', viewport: { width: 390, height: 844 } },
] as const;

/** The mobile layout keeps the tree in its bottom sheet: raised all the way, and settled. */
async function raiseSheet(page: Page): Promise<void> {
  await page.locator('.bottom-sheet[data-detent="peek"]').waitFor();
  await page.getByRole('button', { name: 'Search notes and tasks', exact: true }).click();
  await page.locator('.bottom-sheet[data-detent="half"]').waitFor();
  await page.getByRole('button', { name: 'Expand panel', exact: true }).click();
  await page.locator('.bottom-sheet[data-detent="full"]').waitFor();
  await expect.poll(async () => (await page.locator('.bottom-sheet').boundingBox())?.y).toBe(40);
}

async function stage(layout: string, theme: string, viewport: { width: number; height: number }): Promise<ShellPage> {
  const shell = await harness().fresh(NOTES, {
    viewport,
    name: 'Notes',
    storage: { [PREFERENCES_KEY]: JSON.stringify({ state: { theme }, version: 0 }) },
  });
  await shell.page.locator(`[data-layout="${layout}"]`).waitFor();
  if (layout === 'mobile') await raiseSheet(shell.page);
  await shell.openFolder();
  await shell.row('Projects').click();
  await shell.row('Drafts').click();
  await shell.row('Letter').waitFor();
  await shell.row('Ideas').click();
  // Opening a note lowers the sheet to show it: raised again for the tree's picture.
  if (layout === 'mobile') await raiseSheet(shell.page);
  await shell.page.locator('.tree-row.is-selected').waitFor();
  if (layout === 'desktop') await shell.page.locator('.note-editor .cm-line', { hasText: 'first thoughts' }).waitFor();
  // The pointer rests outside the sidebar so no hover colour is in the picture, and the tree
  // shows its top (clicks scroll the short mobile tree).
  await shell.page.mouse.move(viewport.width - 1, viewport.height - 1);
  await shell.tree.evaluate((tree) => tree.scrollTo(0, 0));
  return shell;
}

describe.each(cases)('$layout layout, $theme theme', ({ layout, theme, viewport }) => {
  it('lays the tree out cleanly and writes its picture', async () => {
    const shell = await stage(layout, theme, viewport);
    expect(await shell.theme()).toBe(theme);
    // Written first, so a picture is there to look at when a check below fails.
    await saveScreenshot(shell.page, `${layout}-${theme}`);
    const m = await shell.page.evaluate(measure);

    expect(m.overflowX).toBe(0);
    expect(m.treeOverflowX).toBe(0);
    expect(m.rows.map((row) => row.label)).toEqual([
      'Archive',
      'Projects',
      'Drafts',
      'Letter',
      'Launch plan',
      'Roadmap',
      'A rather long note name that will not fit in the sidebar',
      'Board',
      'Ideas',
      'Reading list',
      'Weekly review',
    ]);
    // One height for every row, stacked without gaps or overlaps.
    const heights = new Set(m.rows.map((row) => row.height));
    expect(heights.size).toBe(1);
    if (layout === 'mobile') expect([...heights]).toEqual([48]);
    for (let i = 1; i < m.rows.length; i++) expect(m.rows[i].top, m.rows[i].label).toBe(m.rows[i - 1].top + m.rows[i - 1].height);
    // Rows of one level start their icon and their name at the same x; each level is 16 px in.
    const byLevel = new Map<number, RowBox[]>();
    for (const row of m.rows) byLevel.set(row.level, [...(byLevel.get(row.level) ?? []), row]);
    for (const [level, rows] of byLevel) {
      expect(new Set(rows.map((r) => r.iconLeft)).size, `icons of level ${level}`).toBe(1);
      expect(new Set(rows.map((r) => r.labelLeft)).size, `names of level ${level}`).toBe(1);
      if (level > 1) expect(rows[0].labelLeft - byLevel.get(level - 1)![0].labelLeft).toBe(16);
    }
    // The folder's name in its header starts where its entries' names start.
    expect(m.rootNameLeft).toBe(byLevel.get(1)![0].labelLeft);
    // Only the long name is cut (with an ellipsis); the others show whole.
    expect(m.rows.filter((row) => row.clipped).map((row) => row.label)).toEqual([
      'A rather long note name that will not fit in the sidebar',
    ]);
    // Names read at the contrast normal text needs; the quieter texts at the one for large text.
    for (const { what, ratio } of m.contrasts) {
      const needed = what.includes('row label') || what === 'app name' || what === 'note text' ? 4.5 : 3;
      expect(ratio, `${what} contrast`).toBeGreaterThanOrEqual(needed);
    }
    const checked = new Set(m.contrasts.map((c) => c.what));
    // The mobile layout's editor tab is not the one in the picture.
    if (layout === 'mobile') for (const what of ['note text', 'note name']) checked.delete(what);
    expect(checked).toEqual(
      new Set(['row label', 'selected row label', 'folder name', 'app name', ...(layout === 'desktop' ? ['status bar', 'note text', 'note name'] : [])]),
    );

    expect(shell.problems).toEqual([]);
  });
});
