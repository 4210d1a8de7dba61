// The page bench/editor.bench.mjs drives in Chromium: each editor it compares, opened on the
// same generated notes, with the timing done inside the page. Keystrokes come from outside as
// real input events; this page only timestamps them and waits for the frame that shows them.
//
// A further column is one more entry in `editorKinds`; the script reads the list from the page.
import '../../ui/style.css';
import '../../ui/editor/editorPane.css';
import './page.css';
import { markdown } from '@codemirror/lang-markdown';
import { syntaxParserRunning, syntaxTreeAvailable } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { NoteController, type NoteServices } from '../../ui/editor/noteController';
import { outlineEnds, outlineFollows, outlineTakesBody, outlineTakesCaret } from '../../ui/navigation/outline/outlineFeed';
import OutlinePanel from '../../ui/navigation/outline/OutlinePanel';
import { preferencesStore } from '../../ui/shell/preferencesStore';
import { isOpenTask, isProse, noteOfLines, noteOfSize } from './documents';

interface BenchEditor {
  readonly view: EditorView;
  destroy(): void;
}

interface Opened {
  editor: BenchEditor;
  /** performance.now() once the view exists. */
  createdAt: number;
  /** performance.now() once the note's text is in the view and it takes typing. */
  readyAt: number;
}

interface EditorKind {
  label: string;
  open(parent: HTMLElement, text: string): Promise<Opened>;
}

// ---------------------------------------------------------------------------------------------
// The editors. Each is opened in the same host, styled by the app's own stylesheets (font,
// line height, padding), so what differs between the columns is the editor, not its page.

const editorKinds: Record<string, EditorKind> = {
  // The reference: the Markdown language as it comes (CommonMark) and line wrapping, nothing else.
  bare: {
    label: 'bare CodeMirror',
    async open(parent, text) {
      const view = new EditorView({
        parent,
        state: EditorState.create({ doc: text, extensions: [markdown(), EditorView.lineWrapping] }),
      });
      const createdAt = performance.now();
      return { editor: { view, destroy: () => view.destroy() }, createdAt, readyAt: createdAt };
    },
  },
  mirel: {
    label: 'Mirel',
    async open(parent, text) {
      const failures: string[] = [];
      const services = memoryServices(text, failures);
      // The app's default preferences (a fresh profile has no stored ones).
      const { showLineNumbers, urlImagePreview } = preferencesStore.getState();
      const controller = new NoteController({ parent, services, showLineNumbers, remoteImagePreview: urlImagePreview });
      const createdAt = performance.now();
      controller.open(`bench-note-${++noteSerial}`, 'Bench note.md');
      // The text arrives a few microtasks later; the view is read-only until it is in.
      const { view } = controller;
      await until(() => failures.length > 0 || (view.state.doc.length === text.length && !view.state.readOnly));
      if (failures.length) throw new Error(`the note did not load: ${failures.join('; ')}`);
      return { editor: { view, destroy: () => controller.dispose() }, createdAt, readyAt: performance.now() };
    },
  },
  // Mirel with the outline column open beside it, fed as the editor pane feeds it: the body
  // after each pause in typing, the caret line on every keystroke. The column sits to the
  // right of the stage, so the editor keeps the width of the other columns.
  'mirel+outline': {
    label: 'Mirel + outline',
    async open(parent, text) {
      const failures: string[] = [];
      const services = memoryServices(text, failures);
      const { showLineNumbers, urlImagePreview } = preferencesStore.getState();
      const fileId = `bench-note-${++noteSerial}`;
      const column = document.createElement('aside');
      column.className = 'bench-outline-column';
      document.body.append(column);
      const root = createRoot(column);
      root.render(createElement(OutlinePanel));
      outlineFollows(fileId);
      const controller = new NoteController({
        parent,
        services,
        showLineNumbers,
        remoteImagePreview: urlImagePreview,
        onDocChange: (body, frontMatterLines) => outlineTakesBody(fileId, body, frontMatterLines),
        onCursorLine: (line) => outlineTakesCaret(fileId, line),
      });
      const createdAt = performance.now();
      controller.open(fileId, 'Bench note.md');
      const { view } = controller;
      await until(() => failures.length > 0 || (view.state.doc.length === text.length && !view.state.readOnly));
      if (failures.length) throw new Error(`the note did not load: ${failures.join('; ')}`);
      const destroy = () => {
        controller.dispose();
        root.unmount();
        column.remove();
        outlineEnds();
      };
      return { editor: { view, destroy }, createdAt, readyAt: performance.now() };
    },
  },
};

let noteSerial = 0;

/** The app's services held in memory: the note's text to open, saves that succeed at once. */
function memoryServices(text: string, failures: string[]): NoteServices {
  const nothing = () => {};
  return {
    openFile: async () => text,
    saveFile: async () => {},
    parseFileForTodos: nothing,
    takePendingScroll: () => undefined,
    clearPendingScroll: nothing,
    setSaveStatus: nothing,
    setDirty: nothing,
    closeFile: nothing,
    registerOpenEditor: () => nothing,
    registerPendingSave: () => nothing,
    onScrollToLine: () => nothing,
    isLockedContent: () => false,
    toastError: (message) => void failures.push(message),
    toastInfo: nothing,
    now: () => Date.now(),
  };
}

// ---------------------------------------------------------------------------------------------
// Timing

/**
 * Resolves with performance.now() just after the next frame has been drawn. Chromium runs the
 * animation-frame callbacks, style, layout and paint of a frame in one task; a message posted
 * from the callback is delivered in the task after it, so it marks the end of the main
 * thread's part of that frame (rasterising and showing it happen off the main thread). A
 * second animation frame would add the idle time until the next vsync, up to 16.7 ms that
 * belong to neither editor.
 */
function afterNextPaint(): Promise<number> {
  return new Promise((resolve) => requestAnimationFrame(() => afterThisFrame(resolve)));
}

function afterThisFrame(resolve: (at: number) => void): void {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve(performance.now());
  channel.port2.postMessage(null);
}

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
const idle = () => new Promise<void>((resolve) => requestIdleCallback(() => resolve(), { timeout: 1000 }));
const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Polls `ready`: first between microtasks, so a promise chain is not charged a timer's delay. */
async function until(ready: () => boolean, timeoutMs = 10_000): Promise<void> {
  for (let i = 0; i < 1000; i++) {
    if (ready()) return;
    await Promise.resolve();
  }
  const deadline = performance.now() + timeoutMs;
  while (!ready()) {
    if (performance.now() > deadline) throw new Error('timed out waiting for the editor');
    await sleep(1);
  }
}

/** Lets the previous run's work and garbage go before the next measurement. */
async function quiet(): Promise<void> {
  (globalThis as { gc?: () => void }).gc?.();
  await frame();
  await frame();
  await idle();
}

/**
 * Waits until the view has settled after an open or a jump: the syntax tree reaches past the
 * view and the parser no longer works in the background, so what is measured next is typing
 * or scrolling, not the opening's leftover work.
 */
async function settled(view: EditorView): Promise<void> {
  const deadline = performance.now() + 10_000;
  while (!syntaxTreeAvailable(view.state, view.viewport.to) || syntaxParserRunning(view)) {
    if (performance.now() > deadline) break;
    await sleep(50);
  }
  await sleep(300);
  await quiet();
}

// ---------------------------------------------------------------------------------------------
// What the script calls

const params = new URLSearchParams(location.search);
const documents: Record<string, () => string> = {
  large: cached(() => noteOfSize(Number(params.get('bytes') ?? 1 << 20))),
  long: cached(() => noteOfLines(Number(params.get('lines') ?? 10_000))),
};

function cached(make: () => string): () => string {
  let text: string | undefined;
  return () => (text ??= make());
}

/** One more note to open, for a page built on this one (bench/rendering/page.ts). */
export function addDocument(name: string, make: () => string): void {
  documents[name] = cached(make);
}

const stage = document.getElementById('stage')!;
let current: BenchEditor | null = null;

function editorOf(kind: string): EditorKind {
  const editor = editorKinds[kind];
  if (!editor) throw new Error(`no editor "${kind}" in the page (it has ${Object.keys(editorKinds).join(', ')})`);
  return editor;
}

function currentView(): EditorView {
  if (!current) throw new Error('no editor is open');
  return current.view;
}

interface Keystroke {
  /** The keydown event's timestamp (when the browser took the input) → the frame showing it drawn. */
  latencyMs: number;
  /** Timestamp → the page's first keydown listener: time the input waited for the main thread. */
  queuedMs: number;
  /** Timestamp → the editor's document changed, when that happened handling the input event. */
  updatedMs: number | null;
  /** Timestamp → the start of the frame that showed it (its animation-frame callbacks). */
  toFrameMs: number;
  /** That frame's own work: the editor's measuring, style, layout and paint. */
  inFrameMs: number;
  /** Frames drawn before the one that showed the change (0 normally). */
  framesWithoutChange: number;
  changed: boolean;
}

const keystrokes: Keystroke[] = [];
const keystrokeWaiters = new Map<number, (k: Keystroke) => void>();
let timingKeys = false;
let updatedAt: number | null = null;
let docAtKeydown: unknown = null;

// The first listener the page has (capturing, on the window), so its timestamp precedes the
// editor's own handling. The keystroke counts as shown in the first frame drawn after the
// document changed; a frame drawn before the change (if the editor deferred it) is skipped.
window.addEventListener(
  'keydown',
  (event) => {
    if (!timingKeys || !current) return;
    const stampedAt = event.timeStamp;
    const handledAt = performance.now();
    const view = current.view;
    const before = view.state.doc;
    updatedAt = null;
    docAtKeydown = before;
    let framesWithoutChange = 0;
    const check = () => {
      const changed = view.state.doc !== before;
      if (!changed && performance.now() - handledAt < 1000) {
        framesWithoutChange++;
        requestAnimationFrame(check);
        return;
      }
      const frameAt = performance.now();
      afterThisFrame((paintedAt) => {
        const index = keystrokes.length;
        const result = {
          latencyMs: paintedAt - stampedAt,
          queuedMs: handledAt - stampedAt,
          updatedMs: updatedAt === null ? null : updatedAt - stampedAt,
          toFrameMs: frameAt - stampedAt,
          inFrameMs: paintedAt - frameAt,
          framesWithoutChange,
          changed,
        };
        keystrokes.push(result);
        keystrokeWaiters.get(index)?.(result);
        keystrokeWaiters.delete(index);
      });
    };
    requestAnimationFrame(check);
  },
  { capture: true },
);

// Chromium changes the editable DOM and fires "input" after the mutation observers ran, so the
// editor has usually read the change into its document (and redrawn the line) by the time
// this first listener runs; a microtask covers an editor that reads it a moment later.
window.addEventListener(
  'input',
  () => {
    if (!timingKeys || !current) return;
    const view = current.view;
    const note = () => {
      if (updatedAt === null && view.state.doc !== docAtKeydown) updatedAt = performance.now();
    };
    note();
    queueMicrotask(note);
  },
  { capture: true },
);

const bench = {
  ready: true,
  loadId: params.get('load'),

  editors: () => Object.entries(editorKinds).map(([id, { label }]) => ({ id, label })),

  documents: () =>
    Object.fromEntries(
      Object.entries(documents).map(([name, text]) => [name, { chars: text().length, lines: text().split('\n').length }]),
    ),

  /** Opens `doc` in a new editor of `kind` (the previous one goes); the times are from the start. */
  async open(kind: string, doc: string) {
    const editor = editorOf(kind);
    const text = documents[doc]();
    current?.destroy();
    current = null;
    stage.replaceChildren();
    const host = document.createElement('div');
    host.className = 'note-editor';
    stage.append(host);
    await quiet();

    const startedAt = performance.now();
    const opened = await editor.open(host, text);
    const paintedAt = await afterNextPaint();
    current = opened.editor;
    return {
      createdMs: opened.createdAt - startedAt,
      readyMs: opened.readyAt - startedAt,
      paintedMs: paintedAt - startedAt,
      linesInDom: host.querySelectorAll('.cm-line').length,
    };
  },

  /**
   * Puts the caret where the next run types: in the middle of a prose line, or at the end of
   * an open task line, the first such line from `fromLine`; scrolled to the middle of the view.
   */
  async placeCaret(where: 'prose' | 'task', fromLine: number) {
    const view = currentView();
    const doc = view.state.doc;
    const fits = where === 'prose' ? isProse : isOpenTask;
    let number = fromLine;
    while (number <= doc.lines && !fits(doc.line(number).text)) number++;
    if (number > doc.lines) throw new Error(`no ${where} line from line ${fromLine}`);
    const line = doc.line(number);
    const at = where === 'prose' ? line.from + line.text.indexOf(' ', line.length >> 1) + 1 : line.to;
    view.dispatch({ selection: { anchor: at }, effects: EditorView.scrollIntoView(at, { y: 'center' }) });
    view.focus();
    await settled(view);
    return { line: number, column: at - line.from, at, hasFocus: view.hasFocus, lineStart: line.text.slice(0, 60) };
  },

  /** Keystrokes are timed from now until `stopTiming`. */
  startTiming() {
    keystrokes.length = 0;
    keystrokeWaiters.clear();
    timingKeys = true;
  },

  stopTiming() {
    timingKeys = false;
  },

  /** The `index`th timed keystroke (from 0), once the frame showing it was drawn. */
  keystroke(index: number): Promise<Keystroke> {
    if (index < keystrokes.length) return Promise.resolve(keystrokes[index]);
    return new Promise((resolve, reject) => {
      keystrokeWaiters.set(index, resolve);
      setTimeout(() => reject(new Error(`keystroke ${index} never reached the page`)), 5000);
    });
  },

  /**
   * Scrolls the open note from its top to its bottom, `stepPx` per animation frame, and returns
   * the time between consecutive frames: each is the work of one scroll step (the editor
   * measuring, decorating the lines that came into view, layout and paint). It starts 'at once'
   * (the parser may still be at work from the opening) or once the view has 'settled'.
   */
  async scrollThrough(stepPx: number, start: 'at once' | 'settled') {
    const view = currentView();
    const scroller = view.scrollDOM;
    scroller.scrollTop = 0;
    if (start === 'settled') await settled(view);
    const frames: number[] = [];
    let last = await new Promise<number>((resolve) => requestAnimationFrame(resolve));
    for (;;) {
      const atEnd = scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1;
      if (atEnd) break;
      scroller.scrollTop += stepPx;
      const now = await new Promise<number>((resolve) => requestAnimationFrame(resolve));
      frames.push(now - last);
      last = now;
      if (frames.length > 100_000) throw new Error('the note never reached its end');
    }
    return { frames, scrollHeight: scroller.scrollHeight };
  },

  textAt: (from: number, length: number) => currentView().state.sliceDoc(from, from + length),

  close() {
    current?.destroy();
    current = null;
    stage.replaceChildren();
  },
};

declare global {
  interface Window {
    mirelEditorBench: typeof bench;
  }
}

window.mirelEditorBench = bench;
