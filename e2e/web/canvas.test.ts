// The canvas editor in real Chromium over a folder on the origin-private file system: a canvas
// is created, drawn on, undone and saved, and the file is read back from disk.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { saveScreenshot, sleep, useShellHarness, type ShellPage, type TreeSpec } from './shellHarness';

const harness = useShellHarness();

interface SavedCanvas {
  nodes: Array<{ id: string; type: string; x: number; y: number; width: number; height: number; text?: string }>;
  edges: Array<{ id: string; fromNode: string; toNode: string; fromSide?: string; toSide?: string }>;
}

function canvasOnDisk(tree: TreeSpec, name: string): SavedCanvas | null {
  const text = tree[name];
  if (typeof text !== 'string' || text.trim() === '') return null;
  try {
    return JSON.parse(text) as SavedCanvas;
  } catch {
    return null;
  }
}

/** The n-th card made on a new canvas (ids count up from 0). */
const card = (page: Page, index: number) => page.locator(`.react-flow__node[data-id="${index.toString(16).padStart(16, '0')}"]`);

async function cardBox(page: Page, index: number) {
  const box = await card(page, index).boundingBox();
  if (!box) throw new Error(`card ${index} is not on screen`);
  return box;
}

/** Drags with the mouse in small steps, as a hand would. */
async function drag(page: Page, from: { x: number; y: number }, to: { x: number; y: number }) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + (to.x - from.x) / 2, from.y + (to.y - from.y) / 2, { steps: 5 });
  await page.mouse.move(to.x, to.y, { steps: 5 });
  await page.mouse.up();
}

async function fileStamp(shell: ShellPage, name: string): Promise<{ text: string; modified: number }> {
  return shell.page.evaluate(
    async ({ folder, name }) => {
      const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle(folder);
      const file = await (await dir.getFileHandle(name)).getFile();
      return { text: await file.text(), modified: file.lastModified };
    },
    { folder: shell.folder, name },
  );
}

describe('canvas editor', () => {
  it('creates a canvas, adds cards and an arrow, moves one, undoes, and saves it all', async () => {
    const shell = await harness().fresh({ 'Notes.md': '# Notes\n' });
    const { page } = shell;
    await shell.openFolder();
    await page.keyboard.press('Control+j');
    const name = page.getByPlaceholder('filename.md');
    await name.fill('Plan.canvas');
    await name.press('Enter');
    await page.getByText('Empty canvas', { exact: true }).waitFor();
    await shell.waitForDisk((tree) => tree['Plan.canvas'], '{"nodes":[],"edges":[]}');

    // A double-click on the empty plane adds a text card; a double-click on the card edits it.
    const pane = page.locator('.react-flow__pane');
    const paneBox = (await pane.boundingBox())!;
    await page.mouse.dblclick(paneBox.x + paneBox.width * 0.3, paneBox.y + paneBox.height * 0.5);
    await card(page, 0).waitFor();
    await card(page, 0).dblclick();
    await page.keyboard.type('Hello **world**');
    await page.keyboard.press('Escape');
    await page.locator('.react-flow__node strong', { hasText: 'world' }).waitFor();

    // A second card from the add-card request (the M key, focus outside any field).
    await pane.click({ position: { x: 10, y: 10 } });
    await page.keyboard.press('m');
    await expect.poll(() => page.locator('.react-flow__node').count()).toBe(2);

    // The second card is placed at the middle of the area; put it to the right of the first.
    let first = await cardBox(page, 0);
    let second = await cardBox(page, 1);
    await drag(page, { x: second.x + 40, y: second.y + second.height / 2 }, { x: first.x + first.width + 200, y: first.y + first.height / 2 });
    first = await cardBox(page, 0);
    second = await cardBox(page, 1);

    // An arrow from the first card's right side to the second card's left side.
    await card(page, 0).hover();
    const from = (await card(page, 0).locator('[data-handleid="handle-right"]').boundingBox())!;
    await card(page, 1).hover();
    const to = (await card(page, 1).locator('[data-handleid="handle-left"]').boundingBox())!;
    await drag(page, { x: from.x + from.width / 2, y: from.y + from.height / 2 }, { x: to.x + to.width / 2, y: to.y + to.height / 2 });
    await expect.poll(() => page.locator('.react-flow__edge').count()).toBe(1);

    await shell.waitForDisk((tree) => canvasOnDisk(tree, 'Plan.canvas')?.edges.length ?? 0, 1);
    const before = canvasOnDisk(await shell.disk(), 'Plan.canvas')!;
    const moved = before.nodes[1];

    // Move the second card down, then undo the move.
    second = await cardBox(page, 1);
    await drag(page, { x: second.x + 40, y: second.y + 10 }, { x: second.x + 40, y: second.y + 170 });
    // Snapping to the 20-pixel grid decides the exact place: well below where it was.
    await shell.waitForDisk((tree) => (canvasOnDisk(tree, 'Plan.canvas')?.nodes[1].y ?? 0) > moved.y + 100, true);
    await pane.click({ position: { x: 10, y: 10 } });
    await page.keyboard.press('Control+z');
    await shell.waitForDisk((tree) => canvasOnDisk(tree, 'Plan.canvas')?.nodes[1].y, moved.y);
    await sleep(1500);

    const saved = canvasOnDisk(await shell.disk(), 'Plan.canvas')!;
    expect(saved.nodes.map((n) => [n.type, n.text])).toEqual([
      ['text', 'Hello **world**'],
      ['text', ''],
    ]);
    expect(saved.nodes.every((n) => [n.x, n.y, n.width, n.height].every(Number.isInteger))).toBe(true);
    expect(saved.nodes[1]).toMatchObject({ x: moved.x, y: moved.y });
    expect(saved.edges).toEqual([
      {
        id: `xy-edge__${saved.nodes[0].id}handle-right-${saved.nodes[1].id}handle-left`,
        fromNode: saved.nodes[0].id,
        toNode: saved.nodes[1].id,
        fromSide: 'right',
        toSide: 'left',
      },
    ]);
    expect((await fileStamp(shell, 'Plan.canvas')).text.endsWith('}\n')).toBe(true);
    await saveScreenshot(page, 'canvas-web');
    expect(shell.problems).toEqual([]);
  });

  it('opens a canvas from another editor without writing it, and never writes one it refused', async () => {
    const foreign = JSON.stringify({
      nodes: [
        { id: 'g', type: 'group', x: 0, y: 0, width: 500, height: 300, label: 'Group' },
        { id: 'a', type: 'text', x: 20.5, y: 60, width: 200, height: 100, text: 'Inside **group**', extra: 1 },
        { id: 'l', type: 'link', x: 600, y: 0, width: 260, height: 160, url: 'https://example.com' },
      ],
      edges: [{ id: 'e', fromNode: 'a', toNode: 'l', toSide: 'left' }, { id: 'x', fromNode: 'a', toNode: 'missing' }],
      version: 1,
    });
    const refused = '{"nodes":[{"id":"p","type":"image","x":0,"y":0,"width":1,"height":1}]}';
    const shell = await harness().fresh({ 'Board.canvas': foreign, 'Bad.canvas': refused });
    const { page } = shell;
    await shell.openFolder();
    const board = await fileStamp(shell, 'Board.canvas');
    await shell.row('Board').click();
    await page.locator('.react-flow__node strong', { hasText: 'group' }).waitFor();
    await page.getByText('example.com').first().waitFor();
    // Selecting a card changes nothing in the file.
    await page.locator('.react-flow__node', { hasText: 'Inside' }).click();
    await sleep(2500);
    expect(await fileStamp(shell, 'Board.canvas')).toEqual(board);

    await shell.row('Bad').click();
    await page.getByText('Failed to load canvas', { exact: true }).waitFor();
    await page.getByText('Invalid canvas: node p has invalid type "image"').first().waitFor();
    await page.keyboard.press('Control+s');
    await sleep(1500);
    expect((await shell.disk())['Bad.canvas']).toBe(refused);
  });

  it('keeps a folded group’s cards folded away when the canvas is opened again, and unfolds them', async () => {
    const board = JSON.stringify({
      nodes: [
        { id: 'g', type: 'group', x: 0, y: 0, width: 500, height: 400, label: 'Errands' },
        { id: 'a', type: 'text', x: 20, y: 200, width: 200, height: 100, text: 'Below the bar' },
      ],
    });
    const shell = await harness().fresh({ 'Board.canvas': board });
    const { page } = shell;
    const below = page.locator('.react-flow__node', { hasText: 'Below the bar' });
    const folded = (tree: TreeSpec) => (canvasOnDisk(tree, 'Board.canvas')?.nodes[0] as { isCollapsed?: boolean } | undefined)?.isCollapsed;
    await shell.openFolder();
    await shell.row('Board').click();
    await below.waitFor();

    await page.getByRole('button', { name: 'Collapse Group', exact: true }).click();
    await below.waitFor({ state: 'detached' });
    await shell.waitForDisk(folded, true, 10_000);

    // Written with its title bar's size, the group still holds the card lying below the bar.
    await page.reload();
    await page.getByRole('button', { name: 'Expand Group', exact: true }).waitFor();
    expect(await below.count()).toBe(0);

    await page.getByRole('button', { name: 'Expand Group', exact: true }).click();
    // Opened on the folded group alone, the view shows only its bar: fit the unfolded one.
    await page.getByRole('button', { name: 'Fit view (⇧1)', exact: true }).click();
    await below.waitFor();
    await shell.waitForDisk(folded, false, 10_000);
    expect(canvasOnDisk(await shell.disk(), 'Board.canvas')?.nodes.map(({ id, x, y, width, height }) => ({ id, x, y, width, height }))).toEqual([
      { id: 'g', x: 0, y: 0, width: 500, height: 400 },
      { id: 'a', x: 20, y: 200, width: 200, height: 100 },
    ]);
    expect(shell.problems).toEqual([]);
  });

  it('opens a canvas of hundreds of cards whole: every card and arrow drawn, all in view, a folded card kept away, the file untouched', async () => {
    // Cards in a grid 20 wide, an arrow from each to the next; a folded group far right.
    const count = 400;
    const id = (i: number) => `c${i}`;
    const nodes: object[] = Array.from({ length: count }, (_, i) => ({
      id: id(i),
      type: 'text',
      x: (i % 20) * 260,
      y: Math.floor(i / 20) * 160,
      width: 200,
      height: 100,
      text: i === 0 ? `A first line far too long for its card to hold, ${'word '.repeat(12)}\nsecond` : `Card ${i}`,
    }));
    nodes.push(
      { id: 'g', type: 'group', x: 5400, y: 0, width: 500, height: 400, label: 'Folded', isCollapsed: true },
      { id: 'hid', type: 'text', x: 5420, y: 200, width: 200, height: 100, text: 'Folded away' },
    );
    const edges = Array.from({ length: count - 1 }, (_, i) => ({ id: `e${i}`, fromNode: id(i), toNode: id(i + 1) }));
    const shell = await harness().fresh({ 'Big.canvas': JSON.stringify({ nodes, edges }) });
    const { page } = shell;
    await shell.openFolder();
    const before = await fileStamp(shell, 'Big.canvas');
    await shell.row('Big').click();
    await page.locator(`.react-flow__node[data-id="${id(count - 1)}"]`).waitFor();
    await page.waitForFunction((expected) => document.querySelectorAll('.react-flow__node').length === expected, count + 1);
    await page.waitForFunction((expected) => document.querySelectorAll('.react-flow__edge').length === expected, count - 1);
    expect(await page.locator('.react-flow__node', { hasText: 'Folded away' }).count()).toBe(0);

    // Fitted to the whole canvas on opening, not to the first cards drawn.
    const pane = await page.locator('.react-flow').boundingBox();
    if (!pane) throw new Error('no canvas on screen');
    for (const corner of [id(0), id(count - 1), 'g']) {
      const box = await page.locator(`.react-flow__node[data-id="${corner}"]`).boundingBox();
      if (!box) throw new Error(`${corner} is not on screen`);
      expect(box.x).toBeGreaterThanOrEqual(pane.x);
      expect(box.y).toBeGreaterThanOrEqual(pane.y);
      expect(box.x + box.width).toBeLessThanOrEqual(pane.x + pane.width);
      expect(box.y + box.height).toBeLessThanOrEqual(pane.y + pane.height);
    }

    // Zoomed this far out, a card shows its first line cut to fit inside it, with no clip.
    const outline = await page.locator(`.react-flow__node[data-id="${id(0)}"] .canvas-card__outline`).evaluate((element) => {
      const range = document.createRange();
      range.selectNodeContents(element);
      const text = range.getBoundingClientRect();
      const frame = element.closest('.canvas-card') as HTMLElement;
      const box = frame.getBoundingClientRect();
      return { text: element.textContent, inside: text.left >= box.left && text.right <= box.right, overflow: getComputedStyle(frame).overflow };
    });
    expect(outline.text).toMatch(/^A first line far.*…$/);
    expect(outline).toMatchObject({ inside: true, overflow: 'visible' });

    await sleep(2500);
    expect(await fileStamp(shell, 'Big.canvas')).toEqual(before);
    expect(shell.problems).toEqual([]);
  });
});
