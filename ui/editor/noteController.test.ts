// @vitest-environment jsdom
import { insertNewline, undo } from '@codemirror/commands';
import { runScopeHandlers } from '@codemirror/view';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SaveConflictError } from '../services/fileService';
import { messages } from '../shell/messages';
import { applyToOpenEditors, registerOpenEditor, type OpenEditorHandle } from '../workspace/openEditors';
import type { PendingSaveEntry } from '../workspace/pendingSaves';
import { WriteQueuedError } from '../workspace/savePipeline';
import type { SaveStatus } from './editorStore';
import { NoteController, SAVE_DELAY_MS, type NoteServices } from './noteController';

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

/** In-memory notes and a record of everything the controller told the app. */
function fakeApp(files: Record<string, string>) {
  const disk = { ...files };
  const writes: Array<{ id: string; text: string }> = [];
  const statuses: Array<[string, SaveStatus]> = [];
  const parsed: string[] = [];
  const errors: string[] = [];
  const infos: string[] = [];
  const closed: string[] = [];
  const handles = new Map<string, OpenEditorHandle>();
  const pendingSaves: PendingSaveEntry[] = [];
  const scrollHandlers: Array<(p: { fileId: string; lineNumber: number }) => void> = [];
  let pendingScroll: Record<string, number> = {};
  /** When set, the next writes wait for the test to settle them. */
  let heldWrites: Array<Deferred<void>> | null = null;
  /** When set, every write fails with this error. */
  let failWith: Error | null = null;
  const openGates = new Map<string, Deferred<void>>();

  const services: NoteServices = {
    async openFile(id) {
      await openGates.get(id)?.promise;
      if (!(id in disk)) throw new Error(`File not found: ${id}`);
      return disk[id];
    },
    async saveFile(id, text) {
      writes.push({ id, text });
      if (heldWrites) {
        const gate = deferred<void>();
        heldWrites.push(gate);
        await gate.promise;
      }
      if (failWith) throw failWith;
      disk[id] = text;
    },
    parseFileForTodos: (_id, _name, _folder, text) => void parsed.push(text),
    takePendingScroll: (id) => {
      const line = pendingScroll[id];
      delete pendingScroll[id];
      return line;
    },
    clearPendingScroll: (id) => void delete pendingScroll[id],
    setSaveStatus: (id, status) => void statuses.push([id, status]),
    setDirty: () => {},
    closeFile: (id) => void closed.push(id),
    registerOpenEditor: (id, handle) => {
      handles.set(id, handle);
      return () => handles.delete(id);
    },
    registerPendingSave: (entry) => {
      pendingSaves.push(entry);
      return () => pendingSaves.splice(pendingSaves.indexOf(entry), 1);
    },
    onScrollToLine: (handler) => {
      scrollHandlers.push(handler);
      return () => scrollHandlers.splice(scrollHandlers.indexOf(handler), 1);
    },
    isLockedContent: (text) => text === '__ENCRYPTED__',
    toastError: (text) => void errors.push(text),
    toastInfo: (text) => void infos.push(text),
    now: () => Date.now(),
  };

  return {
    services,
    disk,
    writes,
    parsed,
    errors,
    infos,
    closed,
    handles,
    pendingSaves,
    lastStatus: (id: string) => statuses.filter(([i]) => i === id).at(-1)?.[1],
    emitScroll: (fileId: string, lineNumber: number) => scrollHandlers.forEach((h) => h({ fileId, lineNumber })),
    setPendingScroll: (id: string, line: number) => (pendingScroll = { ...pendingScroll, [id]: line }),
    holdWrites: () => (heldWrites = []),
    heldWrites: () => heldWrites ?? [],
    failWrites: (error: Error | null) => (failWith = error),
    gateOpen: (id: string) => {
      const gate = deferred<void>();
      openGates.set(id, gate);
      return gate;
    },
  };
}

let controllers: NoteController[] = [];

function mount(app: ReturnType<typeof fakeApp>, id: string, callbacks = {}) {
  const parent = document.createElement('div');
  document.body.append(parent);
  const controller = new NoteController({
    parent,
    services: app.services,
    showLineNumbers: true,
    remoteImagePreview: false,
    ...callbacks,
  });
  controllers.push(controller);
  controller.open(id, `${id}.md`);
  return controller;
}

/** Typing as the user does it: an input transaction at `at` (default: the end). */
function type(controller: NoteController, text: string, at?: number) {
  const pos = at ?? controller.view.state.doc.length;
  controller.view.dispatch({ changes: { from: pos, insert: text }, selection: { anchor: pos + text.length }, userEvent: 'input.type' });
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  for (const c of controllers) c.dispose();
  controllers = [];
  vi.useRealTimers();
});

describe('loading', () => {
  it('shows the body, reports the note saved and hands the full text to the to-do index', async () => {
    const app = fakeApp({ a: '---\ntitle: x\n---\nHello' });
    const bodies: string[] = [];
    const controller = mount(app, 'a', { onDocChange: (b: string) => bodies.push(b) });
    expect(controller.view.state.readOnly).toBe(true);
    await settle();
    expect(controller.view.state.doc.toString()).toBe('Hello');
    expect(controller.view.state.readOnly).toBe(false);
    expect(app.lastStatus('a')).toBe('saved');
    expect(app.parsed).toEqual(['---\ntitle: x\n---\nHello']);
    expect(bodies).toEqual(['Hello']);
    // Loading is not an edit: nothing to undo, nothing saved.
    expect(undo(controller.view)).toBe(false);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS * 2);
    expect(app.writes).toEqual([]);
  });

  it('reports a failed load, closes a missing note and stays read-only', async () => {
    const app = fakeApp({});
    const controller = mount(app, 'gone');
    await settle();
    expect(app.errors).toEqual(['Failed to load file: File not found: gone']);
    expect(app.closed).toEqual(['gone']);
    expect(controller.view.state.readOnly).toBe(true);
    await expect(app.handles.get('gone')!.apply((t) => `${t}x`)).rejects.toThrow(messages.TODO_TOGGLE_NOT_LOADED);
  });

  it('never shows or saves a locked note', async () => {
    const app = fakeApp({ locked: '__ENCRYPTED__' });
    const controller = mount(app, 'locked');
    await settle();
    expect(controller.view.state.doc.toString()).toBe('');
    expect(controller.view.state.readOnly).toBe(true);
    await controller.saveNow();
    expect(app.writes).toEqual([]);
  });

  it('drops the text of a note locked under it, and saves neither its typing nor the stand-in', async () => {
    const app = fakeApp({ secret: 'the plain text' });
    const controller = mount(app, 'secret');
    await settle();
    type(controller, ' typed');
    await app.handles.get('secret')!.show('__ENCRYPTED__');
    expect(controller.view.state.doc.toString()).toBe('');
    expect(controller.view.state.readOnly).toBe(true);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS * 2);
    await controller.saveNow();
    await controller.flush();
    expect(app.writes).toEqual([]);
    await expect(app.handles.get('secret')!.apply((t) => `${t}x`)).rejects.toThrow(messages.TODO_TOGGLE_NOT_LOADED);
  });

  it('switching notes quickly never shows the first note under the second', async () => {
    const app = fakeApp({ a: 'text of A', b: 'text of B' });
    const slowA = app.gateOpen('a');
    const controller = mount(app, 'a');
    controller.open('b', 'b.md');
    await settle();
    expect(controller.view.state.doc.toString()).toBe('text of B');
    slowA.resolve();
    await settle();
    expect(controller.view.state.doc.toString()).toBe('text of B');
  });

  it('keeps a pending scroll target that arrives while the note is still loading', async () => {
    const app = fakeApp({ a: 'one\ntwo\nthree' });
    const gate = app.gateOpen('a');
    const controller = mount(app, 'a');
    app.setPendingScroll('a', 3);
    app.emitScroll('a', 3);
    gate.resolve();
    await settle();
    const head = controller.view.state.selection.main.head;
    expect(controller.view.state.doc.lineAt(head).text).toBe('three');
    expect(controller.view.hasFocus).toBe(true);
  });

  it('moves to a pending scroll target, counting the front matter lines', async () => {
    const app = fakeApp({ a: '---\nk: v\n---\none\ntwo\nthree' });
    app.setPendingScroll('a', 5);
    const controller = mount(app, 'a');
    await settle();
    const head = controller.view.state.selection.main.head;
    expect(controller.view.state.doc.lineAt(head).text).toBe('two');
  });
});

describe('the accessible name', () => {
  const label = (controller: NoteController) => controller.view.contentDOM.getAttribute('aria-label');

  it('is the note\'s name while it loads and once loaded, follows a rename and the next note, and keeps the text', async () => {
    const app = fakeApp({ a: 'Alpha', b: 'Beta' });
    const gate = app.gateOpen('a');
    const controller = mount(app, 'a');
    expect(label(controller)).toBe('a.md');
    gate.resolve();
    await settle();
    expect(label(controller)).toBe('a.md');

    type(controller, '!');
    controller.open('a', 'Renamed.md');
    expect(label(controller)).toBe('Renamed.md');
    expect(controller.view.state.doc.toString()).toBe('Alpha!');
    // A rename is not an edit: only the typing is undone.
    expect(undo(controller.view)).toBe(true);
    expect(controller.view.state.doc.toString()).toBe('Alpha');

    controller.open('b', 'b.md');
    await settle();
    expect(label(controller)).toBe('b.md');
    expect(controller.view.state.doc.toString()).toBe('Beta');
  });
});

describe('saving', () => {
  it('saves once, a second after the last keystroke, with the front matter put back', async () => {
    const app = fakeApp({ a: '---\ntitle: x\n---\nHello' });
    const controller = mount(app, 'a');
    await settle();
    for (let i = 0; i < 30; i += 1) {
      type(controller, '!');
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(app.writes).toEqual([]);
    expect(app.lastStatus('a')).toBe('unsaved');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 100 - 1);
    expect(app.writes).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(app.writes).toEqual([{ id: 'a', text: `---\ntitle: x\n---\nHello${'!'.repeat(30)}` }]);
    expect(app.lastStatus('a')).toBe('saved');
  });

  it.each([
    ['CR LF front matter (kept as body)', '---\r\ntitle: x\r\n---\r\nHello\r\n'],
    ['a note that is only front matter', '---\ntitle: x\n---'],
    ['front matter with its line feed and nothing after', '---\ntitle: x\n---\n'],
    ['a CR LF note without front matter', 'one\r\ntwo\r\n'],
    ['mixed line ends and a lone CR', 'a\r\nb\nc\rd\r\n'],
  ])('round-trips %s byte for byte', async (_label, text) => {
    const app = fakeApp({ a: text });
    const controller = mount(app, 'a');
    await settle();
    await controller.saveNow();
    expect(app.writes).toEqual([{ id: 'a', text }]);
  });

  it('a new line typed into a CR LF note ends with CR LF', async () => {
    const app = fakeApp({ a: 'one\r\ntwo' });
    const controller = mount(app, 'a');
    await settle();
    controller.view.dispatch({ selection: { anchor: controller.view.state.doc.length } });
    insertNewline(controller.view);
    type(controller, 'three');
    await controller.saveNow();
    expect(app.disk.a).toBe('one\r\ntwo\r\nthree');
  });

  // Enter goes through the editor's key maps as a key press does: the Markdown continuation
  // for list items and quotes, the note's own for a bare checkbox line.
  it.each([
    ['a bare checkbox line', '[ ] one', '[ ] one\r\n[ ] two'],
    ['an indented bulleted task outside a list', 'text\r\n\t+ [x] one', 'text\r\n\t+ [x] one\r\n\t+ [ ] two'],
    ['a task list item', '- [ ] one', '- [ ] one\r\n- [ ] two'],
    ['a quote', '> one', '> one\r\n> two'],
    ['a plain line', 'one', 'one\r\ntwo'],
  ])('Enter after %s in a CR LF note writes only CR LF', async (_label, text, saved) => {
    const app = fakeApp({ a: `${text}\r\n` });
    const controller = mount(app, 'a');
    await settle();
    const { view } = controller;
    view.dispatch({ selection: { anchor: view.state.doc.line(view.state.doc.lines - 1).to } });
    expect(runScopeHandlers(view, new KeyboardEvent('keydown', { key: 'Enter' }), 'editor')).toBe(true);
    view.dispatch({ changes: { from: view.state.selection.main.head, insert: 'two' }, selection: { anchor: view.state.selection.main.head + 3 }, userEvent: 'input.type' });
    await controller.saveNow();
    expect(app.disk.a).toBe(`${saved}\r\n`);
    expect(view.state.doc.toString()).not.toContain('\r');
  });

  it('queues a second save when typing goes on during a save, and reports "saved" only after it', async () => {
    const app = fakeApp({ a: 'x' });
    const controller = mount(app, 'a');
    await settle();
    app.holdWrites();
    type(controller, '1');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(app.writes.map((w) => w.text)).toEqual(['x1']);
    type(controller, '2');
    app.heldWrites()[0].resolve();
    await settle();
    // The first save finished, but "x12" is not on disk yet.
    expect(app.lastStatus('a')).toBe('unsaved');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(app.writes.map((w) => w.text)).toEqual(['x1', 'x12']);
    app.heldWrites()[1].resolve();
    await settle();
    expect(app.lastStatus('a')).toBe('saved');
    expect(app.disk.a).toBe('x12');
  });

  it('keeps the text after a failed save and retries on the next edit', async () => {
    const app = fakeApp({ a: 'x' });
    const controller = mount(app, 'a');
    await settle();
    app.failWrites(new Error('disk full'));
    type(controller, 'y');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(app.lastStatus('a')).toBe('error');
    expect(app.errors).toEqual(['Could not save: disk full']);
    expect(controller.view.state.doc.toString()).toBe('xy');
    app.failWrites(null);
    type(controller, 'z');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(app.disk.a).toBe('xyz');
    expect(app.lastStatus('a')).toBe('saved');
  });

  it.each([
    ['an automatic save', false, []],
    ['Mod-s', true, [messages.STATUS_QUEUED_TOAST]],
  ])('offline, %s reports "queued" without an error', async (_label, explicit, infos) => {
    const app = fakeApp({ a: 'x' });
    const controller = mount(app, 'a');
    await settle();
    app.failWrites(new WriteQueuedError('a'));
    type(controller, 'y');
    if (explicit) await controller.saveNow();
    else await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(app.lastStatus('a')).toBe('queued');
    expect(app.errors).toEqual([]);
    expect(app.infos).toEqual(infos);
  });

  it('reports a conflict as such, without an error toast', async () => {
    const app = fakeApp({ a: 'x' });
    const controller = mount(app, 'a');
    await settle();
    app.failWrites(new SaveConflictError('a', 'a.md'));
    type(controller, 'y');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(app.lastStatus('a')).toBe('conflict');
    expect(app.errors).toEqual([]);
  });

  it('Mod-s saves at once and no second save follows for the same edits', async () => {
    const app = fakeApp({ a: 'x' });
    const controller = mount(app, 'a');
    await settle();
    type(controller, 'y');
    await controller.saveNow();
    expect(app.writes.map((w) => w.text)).toEqual(['xy']);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS * 3);
    expect(app.writes).toHaveLength(1);
  });

  it.each([
    ['closing the editor', (c: NoteController) => c.dispose()],
    ['switching to another note', (c: NoteController) => c.open('b', 'b.md')],
    ['a flush from the pending-save registry', (_c: NoteController, app: ReturnType<typeof fakeApp>) => void app.pendingSaves[0].flush()],
  ])('%s within a second of typing still writes the typed text', async (_label, act) => {
    const app = fakeApp({ a: 'x', b: 'other' });
    const controller = mount(app, 'a');
    await settle();
    type(controller, 'y');
    act(controller, app);
    await settle();
    expect(app.writes).toEqual([{ id: 'a', text: 'xy' }]);
    expect(app.disk.a).toBe('xy');
  });
});

describe('edits from elsewhere', () => {
  it('keeps unsaved typing, saves once and cannot be undone', async () => {
    const app = fakeApp({ a: '---\nk: v\n---\n- [ ] task\nnotes' });
    const controller = mount(app, 'a');
    await settle();
    type(controller, ' typed');
    controller.view.dispatch({ selection: { anchor: controller.view.state.doc.length } });
    const result = await app.handles.get('a')!.apply((text) => text.replace('- [ ]', '- [x]'));
    expect(result).toBe('---\nk: v\n---\n- [x] task\nnotes typed');
    expect(app.writes.map((w) => w.text)).toEqual([result]);
    // The caret stays where it was: the change lies elsewhere.
    expect(controller.view.state.selection.main.head).toBe(controller.view.state.doc.length);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS * 2);
    expect(app.writes).toHaveLength(1);
    // Undo takes back the typing, not the ticked checkbox.
    undo(controller.view);
    expect(controller.view.state.doc.toString()).toBe('- [x] task\nnotes');
  });

  it('waits for a load under way before applying', async () => {
    const app = fakeApp({ a: '- [ ] t' });
    const gate = app.gateOpen('a');
    mount(app, 'a');
    const applied = app.handles.get('a')!.apply((text) => text.replace('[ ]', '[~]'));
    gate.resolve();
    await expect(applied).resolves.toBe('- [~] t');
    expect(app.disk.a).toBe('- [~] t');
  });

  it('shows text produced elsewhere without saving it', async () => {
    const app = fakeApp({ a: 'old' });
    const bodies: Array<[string, number]> = [];
    const controller = mount(app, 'a', { onDocChange: (b: string, frontMatterLines: number) => bodies.push([b, frontMatterLines]) });
    await settle();
    await app.handles.get('a')!.show('---\nk: v\n---\nnew');
    expect(controller.view.state.doc.toString()).toBe('new');
    expect(controller.fullText()).toBe('---\nk: v\n---\nnew');
    // The body with the number of front-matter lines above it, which the view does not hold.
    expect(bodies).toEqual([['old', 0], ['new', 3]]);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS * 2);
    expect(app.writes).toEqual([]);
  });
});

describe('the same note in both columns', () => {
  function splitApp() {
    const app = fakeApp({ a: '---\nk: v\n---\n- [ ] task\nbody' });
    app.services.registerOpenEditor = registerOpenEditor;
    return app;
  }

  it('stays in step while either side types, and only the side typed in saves', async () => {
    const app = splitApp();
    const left = mount(app, 'a');
    const right = mount(app, 'a');
    await settle();
    type(left, ' left');
    expect(right.view.state.doc.toString()).toBe('- [ ] task\nbody left');
    type(right, ' right');
    expect(left.view.state.doc.toString()).toBe('- [ ] task\nbody left right');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(app.writes).toEqual([{ id: 'a', text: '---\nk: v\n---\n- [ ] task\nbody left right' }]);
  });

  it('a column opened beside unsaved typing starts from that typing', async () => {
    const app = splitApp();
    const left = mount(app, 'a');
    await settle();
    type(left, ' unsaved');
    const right = mount(app, 'a');
    await settle();
    expect(right.view.state.doc.toString()).toBe('- [ ] task\nbody unsaved');
  });

  it('a tick goes through the view edited last, shows in both and saves once', async () => {
    const app = splitApp();
    const left = mount(app, 'a');
    const right = mount(app, 'a');
    await settle();
    type(right, '!');
    await applyToOpenEditors('a', (text) => text.replace('[ ]', '[x]'));
    for (const view of [left.view, right.view]) expect(view.state.doc.toString()).toBe('- [x] task\nbody!');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS * 2);
    expect(app.writes).toEqual([{ id: 'a', text: '---\nk: v\n---\n- [x] task\nbody!' }]);
  });
});

describe('scroll-to-line', () => {
  it.each([
    ['a line of the body', 5, 'two'],
    ['a line inside the front matter goes to the top', 2, 'one'],
    ['line 0 is ignored', 0, null],
    ['a line past the end is ignored', 6, null],
  ])('%s', async (_label, lineNumber, expected) => {
    const app = fakeApp({ a: '---\nk\n---\none\ntwo', b: 'other' });
    const controller = mount(app, 'a');
    await settle();
    controller.view.dispatch({ selection: { anchor: 1 } });
    app.emitScroll('b', 4);
    app.emitScroll('a', lineNumber);
    const head = controller.view.state.selection.main.head;
    if (expected === null) expect(head).toBe(1);
    else expect(controller.view.state.doc.lineAt(head).text).toBe(expected);
  });
});
