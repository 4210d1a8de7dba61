// The canvas editor in the desktop app's WebKitGTK against the real disk: a canvas is created,
// drawn on with the X server's pointer, undone, and the file read back.
import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { SCREENSHOTS } from '../support/desktopApp.mjs';
import { CONTROL_KEY, ENTER_KEY, chooseFolderWithKeyboard, chord, typeText } from '../support/desktopInput';
import { useDesktopWithNotes } from '../support/desktopNotes';
import { eventually, sidebarTree, treeRow } from '../support/desktopTree';
import type { Session } from '../support/webdriver.mjs';
import { xdotool } from '../support/x11.mjs';

const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

const FOREIGN = JSON.stringify({
  nodes: [{ id: 'n1', type: 'text', x: 0.4, y: 0, width: 250, height: 120, text: 'From *elsewhere*', extra: true }],
  edges: [],
});

const desktop = useDesktopWithNotes('canvas', { 'Readme.md': '# Readme\n', 'Other.canvas': FOREIGN });

interface SavedCanvas {
  nodes: Array<{ id: string; type: string; x: number; y: number; text?: string }>;
  edges: Array<{ fromNode: string; toNode: string; fromSide?: string; toSide?: string }>;
}

function readCanvas(file: string): SavedCanvas | null {
  try {
    return JSON.parse(readFileSync(file, 'utf8')) as SavedCanvas;
  } catch {
    return null;
  }
}

const cardCss = (index: number) => `.react-flow__node[data-id="${index.toString(16).padStart(16, '0')}"]`;

/** A point of the element in window coordinates: (fx, fy) as fractions of its box. */
async function pointIn(session: Session, css: string, fx = 0.5, fy = 0.5): Promise<[number, number]> {
  await session.waitForElement(css);
  return session.execute(
    `const box = document.querySelector(arguments[0]).getBoundingClientRect();
     return [Math.round(box.x + box.width * arguments[1]), Math.round(box.y + box.height * arguments[2])];`,
    css,
    fx,
    fy,
  );
}

function moveTo(window: string, [x, y]: [number, number]) {
  xdotool(['mousemove', '--window', window, String(x), String(y)]);
}

async function drag(window: string, from: [number, number], to: [number, number]) {
  moveTo(window, from);
  xdotool(['mousedown', '1']);
  await sleep(100);
  for (let step = 1; step <= 10; step++) {
    moveTo(window, [Math.round(from[0] + ((to[0] - from[0]) * step) / 10), Math.round(from[1] + ((to[1] - from[1]) * step) / 10)]);
    await sleep(40);
  }
  await sleep(100);
  xdotool(['mouseup', '1']);
  await sleep(200);
}

/** The empty state's "Open Folder" (its first button now makes a quick file), then the chooser. */
async function openNotes(session: Session, folder: string): Promise<void> {
  await session.waitForElement('.sidebar__empty-actions .shell-button--primary');
  await session.click(await session.findElement('.sidebar__empty-actions .shell-button--primary'));
  await chooseFolderWithKeyboard(folder);
  await eventually(async () => (await sidebarTree(session)).includes('# Notes'), true);
}

describe('a canvas in the desktop app', () => {
  it('opens a canvas written elsewhere without touching the file', async () => {
    const { app, notes } = desktop();
    const { session } = app;
    await openNotes(session, notes);
    const file = join(notes, 'Other.canvas');
    const before = statSync(file).mtimeMs;
    await session.click(await treeRow(session, 'Notes', 'Other'));
    await session.waitForElement('.react-flow__node em');
    await sleep(2500);
    expect(readFileSync(file, 'utf8')).toBe(FOREIGN);
    expect(statSync(file).mtimeMs).toBe(before);
  });

  it('creates a canvas, adds cards and an arrow, moves one, undoes, and saves it', async () => {
    const { app, notes } = desktop();
    const { session } = app;
    const window = app.window();
    await session.click(await treeRow(session, 'Notes', 'Readme'));
    await chord(session, [CONTROL_KEY, 'j']);
    await session.waitForElement('input[placeholder="filename.md"]');
    // The base name "Untitled" is selected: typing replaces it.
    await typeText(session, 'Plan');
    await typeText(session, ENTER_KEY);
    await session.waitForElement('.canvas-empty');
    const file = join(notes, 'Plan.canvas');
    await eventually(() => readFileSync(file, 'utf8'), '{"nodes":[],"edges":[]}');

    const pane = await pointIn(session, '.react-flow__pane', 0.3, 0.5);
    moveTo(window, pane);
    xdotool(['click', '--repeat', '2', '--delay', '80', '1']);
    await session.waitForElement(cardCss(0));

    // The add-card request from the M key, the focus on the plane.
    moveTo(window, await pointIn(session, '.react-flow__pane', 0.05, 0.9));
    xdotool(['click', '1']);
    await typeText(session, 'm');
    await session.waitForElement(cardCss(1));

    const first = await pointIn(session, cardCss(0), 1, 0.5);
    await drag(window, await pointIn(session, cardCss(1), 0.15, 0.5), [first[0] + 200, first[1]]);
    await drag(window, await pointIn(session, `${cardCss(0)} [data-handleid="handle-right"]`), await pointIn(session, `${cardCss(1)} [data-handleid="handle-left"]`));
    await eventually(() => readCanvas(file)?.edges.length ?? 0, 1);
    const placed = readCanvas(file)!.nodes[1];

    const top = await pointIn(session, cardCss(1), 0.5, 0.1);
    await drag(window, top, [top[0], top[1] + 160]);
    await eventually(() => (readCanvas(file)?.nodes[1].y ?? 0) > placed.y + 100, true);
    moveTo(window, await pointIn(session, '.react-flow__pane', 0.05, 0.9));
    xdotool(['click', '1']);
    await chord(session, [CONTROL_KEY, 'z']);
    await eventually(() => readCanvas(file)?.nodes[1].y, placed.y);

    const saved = readCanvas(file)!;
    expect(saved.nodes.map((n) => n.type)).toEqual(['text', 'text']);
    expect(saved.nodes[1]).toMatchObject({ x: placed.x, y: placed.y });
    expect(saved.edges).toEqual([
      { id: expect.stringMatching(/^xy-edge__/), fromNode: saved.nodes[0].id, toNode: saved.nodes[1].id, fromSide: 'right', toSide: 'left' },
    ]);
    app.screenshot(join(SCREENSHOTS, 'desktop-canvas.png'));
  });
});
