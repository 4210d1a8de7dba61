import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SaveConflictError } from '../services/fileService';
import { WriteQueuedError } from '../workspace/savePipeline';
import { flushPendingSaves, registerPendingSave } from '../workspace/pendingSaves';
import type { CanvasGraph } from './canvasFormat';
import { CANVAS_SAVE_DELAY_MS, CanvasSession, readGraphNow, type CanvasServices } from './canvasSession';
import { HISTORY_LIMIT } from './canvasHistory';

const STORED = JSON.stringify({ nodes: [{ id: 'a', type: 'text', text: 'Hi', x: 0, y: 0, width: 260, height: 140 }] });

function setup(stored: string | Error = STORED) {
  const disk = { text: typeof stored === 'string' ? stored : '', writes: 0 };
  const statuses: string[] = [];
  const toasts: string[] = [];
  let saveError: Error | null = null;
  const services: CanvasServices = {
    openFile: async () => {
      if (stored instanceof Error) throw stored;
      return disk.text;
    },
    saveFile: async (_id, text) => {
      if (saveError) throw saveError;
      disk.text = text;
      disk.writes += 1;
    },
    setSaveStatus: (_id, status) => statuses.push(status),
    setDirty: () => {},
    registerPendingSave,
    registerOpenEditor: () => () => {},
    isLockedContent: (text) => text === '__ENCRYPTED__',
    readGraph: async (text) => readGraphNow(text),
    toastError: (text) => toasts.push(text),
    toastInfo: (text) => toasts.push(text),
  };
  const session = new CanvasSession('board', 'board.canvas', services);
  return { session, disk, statuses, toasts, failSavesWith: (error: Error | null) => (saveError = error) };
}

const moveA = (x: number) => (graph: CanvasGraph): CanvasGraph => ({
  ...graph,
  nodes: graph.nodes.map((n) => (n.id === 'a' ? { ...n, position: { x, y: 0 } } : n)),
});

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('CanvasSession loading', () => {
  it('draws the file and writes nothing until something changes', async () => {
    const { session, disk } = setup();
    await session.load();
    expect(session.store.getState()).toMatchObject({ phase: 'loaded', canUndo: false });
    expect(session.graph.nodes.map((n) => n.id)).toEqual(['a']);
    session.setGraph({ ...session.graph }, false); // a selection or measurement only
    await vi.advanceTimersByTimeAsync(CANVAS_SAVE_DELAY_MS * 3);
    expect(disk.writes).toBe(0);
    expect(session.ids.next()).toBe('000000000000000b');
  });

  it.each([
    ['a refused document', '{"nodes":[{"id":"a","type":"image","x":0,"y":0,"width":1,"height":1}]}', 'Invalid canvas: node a has invalid type "image"'],
    ['a read failure', new Error('disk gone'), 'disk gone'],
  ])('shows and toasts %s and never saves', async (_name, stored, message) => {
    const { session, disk, toasts } = setup(stored);
    await session.load();
    expect(session.store.getState()).toMatchObject({ phase: 'failed', error: message });
    expect(toasts).toEqual([`Failed to load canvas: ${message}`]);
    session.edit(moveA(100));
    await session.saveNow();
    await vi.advanceTimersByTimeAsync(CANVAS_SAVE_DELAY_MS * 2);
    expect(disk.writes).toBe(0);
  });
});

describe('CanvasSession saving', () => {
  it('saves one second after the last change, in the fixed layout', async () => {
    const { session, disk, statuses } = setup();
    await session.load();
    session.edit(moveA(10.4));
    await vi.advanceTimersByTimeAsync(CANVAS_SAVE_DELAY_MS / 2);
    session.edit(moveA(40));
    await vi.advanceTimersByTimeAsync(CANVAS_SAVE_DELAY_MS - 1);
    expect(disk.writes).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(disk.writes).toBe(1);
    expect(JSON.parse(disk.text).nodes[0]).toEqual({ id: 'a', x: 40, y: 0, width: 260, height: 140, type: 'text', text: 'Hi' });
    expect(statuses.slice(-2)).toEqual(['saving', 'saved']);
  });

  it('writes nothing when the changes come back to what the file holds', async () => {
    const { session, disk, statuses } = setup();
    await session.load();
    session.edit(moveA(40));
    await session.saveNow();
    expect(disk.writes).toBe(1);
    session.undo();
    session.redo();
    await vi.advanceTimersByTimeAsync(CANVAS_SAVE_DELAY_MS);
    expect(disk.writes).toBe(1);
    expect(statuses.at(-1)).toBe('saved');
  });

  it.each([
    ['a conflict', new SaveConflictError('board', 'board.canvas'), 'conflict', []],
    ['an offline write', new WriteQueuedError('board'), 'queued', ['Offline — saved locally, will sync when you reconnect']],
    ['any other failure', new Error('disk full'), 'error', ['Could not save board.canvas: disk full']],
  ])('reports %s of a save by hand', async (_name, error, status, toasts) => {
    const context = setup();
    await context.session.load();
    context.failSavesWith(error);
    context.session.edit(moveA(40));
    await context.session.saveNow();
    expect(context.statuses.at(-1)).toBe(status);
    expect(context.toasts).toEqual(toasts);
  });

  it('is written by a flush of pending saves and when closed', async () => {
    const { session, disk } = setup();
    await session.load();
    session.edit(moveA(40));
    await flushPendingSaves(['board']);
    expect(disk.writes).toBe(1);
    session.edit(moveA(80));
    await session.dispose();
    expect(disk.writes).toBe(2);
    expect(JSON.parse(disk.text).nodes[0].x).toBe(80);
  });
});

describe('CanvasSession history', () => {
  it('undoes and redoes whole graphs, and a new change empties redo', async () => {
    const { session } = setup();
    await session.load();
    session.edit(moveA(20));
    session.edit(moveA(40));
    session.undo();
    expect(session.graph.nodes[0].position.x).toBe(20);
    session.undo();
    expect(session.graph.nodes[0].position.x).toBe(0);
    expect(session.store.getState()).toMatchObject({ canUndo: false, canRedo: true });
    session.redo();
    expect(session.graph.nodes[0].position.x).toBe(20);
    session.edit(moveA(60));
    expect(session.store.getState().canRedo).toBe(false);
  });

  it(`keeps the last ${HISTORY_LIMIT} steps`, async () => {
    const { session } = setup();
    await session.load();
    for (let step = 1; step <= HISTORY_LIMIT + 1; step += 1) session.edit(moveA(step));
    let undone = 0;
    while (session.store.getState().canUndo) {
      session.undo();
      undone += 1;
    }
    expect(undone).toBe(HISTORY_LIMIT);
    // The first step (from 0 to 1) was dropped: undo stops at 1.
    expect(session.graph.nodes[0].position.x).toBe(1);
  });
});
