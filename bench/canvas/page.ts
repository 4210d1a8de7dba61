// The page bench/canvas.bench.mjs drives: Mirel's canvas editor, on its own, over a canvas of
// `cards` text cards and `arrows` arrows held in memory (no file service), with a frame-time
// recorder the driver starts and stops around its pointer input.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import CanvasEditor from '../../ui/canvas/CanvasEditor';
import { readGraph } from '../../ui/canvas/canvasServices';
import type { CanvasServices } from '../../ui/canvas/canvasSession';

const params = new URLSearchParams(location.search);
const cards = Number(params.get('cards') ?? 0);
const arrows = Number(params.get('arrows') ?? 0);
// The whole file's size to aim at: each card's text is padded with paragraphs to reach it.
const bytes = Number(params.get('bytes') ?? 0);

/** Cards in a grid 40 wide, each 200 × 100 with 60 pixels between; arrows join neighbours. */
function canvasText(): string {
  const paragraph = 'Filler text of a large card, written to make the file long. ';
  const padding = bytes > 0 && cards > 0 ? paragraph.repeat(Math.ceil(bytes / cards / paragraph.length)) : '';
  const nodes = Array.from({ length: cards }, (_, i) => ({
    id: i.toString(16).padStart(16, '0'),
    type: 'text',
    x: (i % 40) * 260,
    y: Math.floor(i / 40) * 160,
    width: 200,
    height: 100,
    text: `Card ${i}\n\nSome **bold** text and a [link](https://example.com/${i}).${padding === '' ? '' : `\n\n${padding}`}`,
  }));
  const edges = Array.from({ length: Math.min(arrows, Math.max(0, cards - 1) * 2) }, (_, i) => {
    const from = i % Math.max(1, cards - 1);
    const to = i < cards - 1 ? from + 1 : Math.min(cards - 1, from + 40);
    return { id: `e${i}`, fromNode: nodes[from].id, toNode: nodes[to].id, fromSide: 'right', toSide: 'left' };
  });
  return JSON.stringify({ nodes, edges });
}

const text = canvasText();
const services: CanvasServices = {
  openFile: async () => text,
  saveFile: async () => {},
  setSaveStatus: () => {},
  setDirty: () => {},
  registerPendingSave: () => () => {},
  registerOpenEditor: () => () => {},
  isLockedContent: () => false,
  readGraph,
  toastError: (message) => console.error(message),
  toastInfo: () => {},
};

let frames: number[] = [];
let recording = false;
function tick(at: number) {
  if (!recording) return;
  frames.push(at);
  requestAnimationFrame(tick);
}

// The longest stretches the page's thread was busy once the editor starts, which is a task
// after the one that wrote the canvas text, so that writing is not counted.
const longTasks: number[] = [];
let opened = 0;
let firstPaint: number | null = null;
let allDrawn: number | null = null;
const expectCards = cards > 0;
const drawnCards = () => document.querySelectorAll('.react-flow__node').length;
const watchPaint = (at: number) => {
  const drawn = expectCards ? drawnCards() > 0 : document.querySelector('.canvas-empty') !== null;
  if (drawn && firstPaint === null) firstPaint = at - opened;
  // A large canvas is drawn in slices after its first paint; zoomed out to fit, every card shows.
  if (drawn && drawnCards() >= cards) allDrawn = at - opened;
  else requestAnimationFrame(watchPaint);
};

setTimeout(() => {
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) longTasks.push(entry.duration);
  }).observe({ type: 'longtask' });
  opened = performance.now();
  requestAnimationFrame(watchPaint);
  createRoot(document.getElementById('stage')!).render(createElement(CanvasEditor, { fileId: 'bench', fileName: 'bench.canvas', services }));
}, 0);

(window as unknown as { mirelEditorBench: unknown }).mirelEditorBench = {
  loadId: params.get('load'),
  chars: text.length,
  firstPaint: () => firstPaint,
  allDrawn: () => allDrawn,
  /** Where to press to drag a card: the centre of the first card drawn. */
  cardCentre: () => {
    const box = document.querySelector('.react-flow__node')?.getBoundingClientRect();
    return box ? { x: box.left + box.width / 2, y: box.top + box.height / 2 } : null;
  },
  longestTask: () => Math.max(0, ...longTasks),
  longTasks: () => longTasks.length,
  drawnCards,
  startFrames: () => {
    frames = [];
    recording = true;
    requestAnimationFrame(tick);
  },
  /** The times between frames while recording, in ms. */
  stopFrames: () => {
    recording = false;
    return frames.slice(1).map((at, i) => at - frames[i]);
  },
};
