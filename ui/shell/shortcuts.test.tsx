// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorStore, INITIAL_EDITOR_STATE, type EditorState } from '../editor/editorStore';
import type { RootFolderNode } from '../services/fileService';
import { useFileSystemStore } from '../workspace/fileSystemStore';
import { eventBus, type EventName } from './eventBus';
import { DEFAULT_PREFERENCES, preferencesStore, type Preferences } from './preferencesStore';
import { isTypingTarget, useGlobalShortcuts } from './shortcuts';
import type { FilledSlots } from './slots/filledSlots';

// As built: every slot empty. A case that needs a built panel fills its slot.
const slots = vi.hoisted(() => ({ search: false, outline: false, palette: false }));
vi.mock('./slots/filledSlots', () => ({ filledSlots: slots }));

const ROOTS: RootFolderNode[] = [
  { id: 'root-1', name: 'Notes', source: 'local', children: [] },
  { id: 'root-2', name: 'Work', source: 'local', children: [] },
];
const EVENTS: EventName[] = ['create-file', 'create-folder', 'add-canvas-text-node', 'focus-search-input'];

const initialPreferences = preferencesStore.getState();
const initialEditor = editorStore.getState();
const initialWorkspace = useFileSystemStore.getState();

let emitted: Array<[EventName, unknown]>;
let unsubscribe: Array<() => void>;

function Harness() {
  useGlobalShortcuts();
  return null;
}

type Place = 'body' | 'input' | 'textarea' | 'editor' | 'tree' | 'checkbox';

function placeFocus(place: Place): HTMLElement {
  document.body.innerHTML = `
    <input id="input" type="text" />
    <input id="checkbox" type="checkbox" />
    <textarea id="textarea"></textarea>
    <div id="editor" contenteditable="true"><p id="editor-line">text</p></div>
    <div id="tree" data-file-tree tabindex="0"></div>`;
  if (place === 'body') {
    (document.activeElement as HTMLElement | null)?.blur();
    return document.body;
  }
  const element = document.getElementById(place)!;
  element.focus();
  // Typing happens inside the editor's content, not on its outer element.
  return place === 'editor' ? document.getElementById('editor-line')! : element;
}

interface Press {
  key: string;
  ctrl?: boolean;
  meta?: boolean;
  shift?: boolean;
  alt?: boolean;
}

function press(target: HTMLElement, { key, ctrl, meta, shift, alt }: Press, alreadyHandled = false): KeyboardEvent {
  const event = new KeyboardEvent('keydown', {
    key,
    ctrlKey: ctrl,
    metaKey: meta,
    shiftKey: shift,
    altKey: alt,
    bubbles: true,
    cancelable: true,
  });
  if (alreadyHandled) event.preventDefault();
  target.dispatchEvent(event);
  return event;
}

beforeEach(() => {
  Object.assign(slots, { search: false, outline: false, palette: false });
  localStorage.clear();
  preferencesStore.setState(initialPreferences, true);
  editorStore.setState({ ...initialEditor, ...INITIAL_EDITOR_STATE }, true);
  useFileSystemStore.setState({ ...initialWorkspace, directories: ROOTS }, true);
  emitted = [];
  unsubscribe = EVENTS.map((name) => eventBus.on(name, (payload) => emitted.push([name, payload])));
  render(<Harness />);
});

afterEach(() => {
  for (const off of unsubscribe) off();
  cleanup();
  document.body.innerHTML = '';
});

interface Case {
  name: string;
  place: Place;
  press: Press;
  roots?: boolean;
  /** Panels built for this case. */
  filled?: Partial<FilledSlots>;
  preferences?: Partial<Preferences>;
  emits: Array<[EventName, unknown]>;
  /** Preference fields as they must be afterwards. */
  after?: Partial<Preferences>;
  prevented: boolean;
}

const cases: Case[] = [
  // Single keys: typed text inside fields and the editor, shortcuts elsewhere or with Command.
  { name: 'plain "k" in the editor is typed text', place: 'editor', press: { key: 'k' }, emits: [], prevented: false },
  { name: 'plain "k" in a text field is typed text', place: 'input', press: { key: 'k' }, emits: [], prevented: false },
  { name: 'plain "k" in a text area is typed text', place: 'textarea', press: { key: 'k' }, emits: [], prevented: false },
  { name: 'Control+K in the editor creates a file', place: 'editor', press: { key: 'k', ctrl: true }, emits: [['create-file', { dirId: 'root-1' }]], prevented: true },
  { name: 'Command+K in a text field creates a file', place: 'input', press: { key: 'k', meta: true }, emits: [['create-file', { dirId: 'root-1' }]], prevented: true },
  { name: 'plain "k" on the file tree creates a file', place: 'tree', press: { key: 'k' }, emits: [['create-file', { dirId: 'root-1' }]], prevented: true },
  { name: 'plain "k" on a checkbox creates a file', place: 'checkbox', press: { key: 'k' }, emits: [['create-file', { dirId: 'root-1' }]], prevented: true },
  { name: 'plain "k" with no root folder emits nothing', place: 'tree', press: { key: 'k' }, roots: false, emits: [], prevented: true },
  { name: 'Shift+K is left alone', place: 'tree', press: { key: 'K', shift: true }, emits: [], prevented: false },
  { name: 'Alt+K is left alone', place: 'tree', press: { key: 'k', alt: true }, emits: [], prevented: false },
  { name: 'an upper-case "K" without Shift (Caps Lock) is left alone', place: 'tree', press: { key: 'K' }, emits: [], prevented: false },
  { name: '"l" creates a folder', place: 'body', press: { key: 'l' }, emits: [['create-folder', { dirId: 'root-1' }]], prevented: true },
  { name: '"j" creates a canvas', place: 'tree', press: { key: 'j' }, emits: [['create-file', { dirId: 'root-1', defaultName: 'Untitled.canvas' }]], prevented: true },
  { name: '"m" adds a canvas card', place: 'tree', press: { key: 'm' }, emits: [['add-canvas-text-node', {}]], prevented: true },
  { name: '"]" toggles the to-do panel', place: 'tree', press: { key: ']' }, emits: [], after: { rightPanelCollapsed: true }, prevented: true },
  { name: 'Control+] toggles it from the editor', place: 'editor', press: { key: ']', ctrl: true }, preferences: { rightPanelCollapsed: true }, emits: [], after: { rightPanelCollapsed: false }, prevented: true },
  { name: '"[" toggles the left panel', place: 'tree', press: { key: '[' }, emits: [], after: { leftPanelCollapsed: true }, prevented: true },
  { name: '"[" in the editor is typed text', place: 'editor', press: { key: '[' }, emits: [], after: { leftPanelCollapsed: false }, prevented: false },
  { name: '"f" with search shown focuses its input', place: 'tree', press: { key: 'f' }, filled: { search: true }, preferences: { searchPanelOpen: true }, emits: [['focus-search-input', {}]], after: { searchPanelOpen: true }, prevented: true },
  { name: '"f" opens the collapsed left panel with search', place: 'body', press: { key: 'f' }, filled: { search: true }, preferences: { leftPanelCollapsed: true }, emits: [], after: { leftPanelCollapsed: false, searchPanelOpen: true }, prevented: true },
  { name: '"f" with search open in a collapsed panel opens the panel only', place: 'body', press: { key: 'f' }, filled: { search: true }, preferences: { leftPanelCollapsed: true, searchPanelOpen: true }, emits: [], after: { leftPanelCollapsed: false, searchPanelOpen: true }, prevented: true },
  { name: '"f" in a text field is typed text', place: 'input', press: { key: 'f' }, filled: { search: true }, emits: [], after: { searchPanelOpen: false }, prevented: false },

  // Command combinations.
  { name: 'Control+N creates a file in the first root', place: 'editor', press: { key: 'n', ctrl: true }, emits: [['create-file', { dirId: 'root-1' }]], prevented: true },
  { name: 'Control+N without a root is not taken', place: 'editor', press: { key: 'n', ctrl: true }, roots: false, emits: [], prevented: false },
  { name: 'Command+Shift+N creates a folder', place: 'input', press: { key: 'N', meta: true, shift: true }, emits: [['create-folder', { dirId: 'root-1' }]], prevented: true },
  { name: 'Control+Shift+n (Caps Lock) creates a folder', place: 'body', press: { key: 'n', ctrl: true, shift: true }, emits: [['create-folder', { dirId: 'root-1' }]], prevented: true },
  { name: 'Control+Shift+F toggles search, even in a field', place: 'input', press: { key: 'F', ctrl: true, shift: true }, filled: { search: true }, emits: [], after: { searchPanelOpen: true }, prevented: true },
  { name: 'Control+Shift+O toggles the outline', place: 'editor', press: { key: 'O', ctrl: true, shift: true }, filled: { outline: true }, emits: [], after: { tocPanelOpen: true }, prevented: true },
  { name: 'Control+O without Shift is left alone', place: 'editor', press: { key: 'o', ctrl: true }, filled: { outline: true }, emits: [], after: { tocPanelOpen: false }, prevented: false },

  // Panels not built yet: their keys open nothing and are left to the browser.
  { name: '"f" without a search panel is left alone', place: 'tree', press: { key: 'f' }, preferences: { leftPanelCollapsed: true }, emits: [], after: { leftPanelCollapsed: true, searchPanelOpen: false }, prevented: false },
  { name: 'Control+Shift+F without a search panel is left alone', place: 'body', press: { key: 'F', ctrl: true, shift: true }, filled: { outline: true, palette: true }, emits: [], after: { searchPanelOpen: false }, prevented: false },
  { name: 'Control+Shift+O without an outline is left alone', place: 'editor', press: { key: 'O', ctrl: true, shift: true }, filled: { search: true, palette: true }, emits: [], after: { tocPanelOpen: false }, prevented: false },
];

describe('keyboard shortcuts', () => {
  it.each(cases)('$name', ({ place, press: keys, roots = true, filled = {}, preferences = {}, emits, after = {}, prevented }) => {
    Object.assign(slots, filled);
    if (!roots) useFileSystemStore.setState({ directories: [] });
    preferencesStore.setState(preferences);
    const event = press(placeFocus(place), keys);
    expect(emitted).toEqual(emits);
    expect(event.defaultPrevented).toBe(prevented);
    const state = preferencesStore.getState();
    for (const [field, value] of Object.entries(after)) expect(state[field as keyof Preferences], field).toEqual(value);
  });

  it('Control+1 moves focus to the file tree', () => {
    const event = press(placeFocus('editor'), { key: '1', ctrl: true });
    expect(event.defaultPrevented).toBe(true);
    expect(document.activeElement?.id).toBe('tree');
  });

  it('a key another part already handled is left to it', () => {
    const event = press(placeFocus('tree'), { key: 'k' }, true);
    expect(emitted).toEqual([]);
    expect(event.defaultPrevented).toBe(true);
  });

  it('stops listening when unmounted', () => {
    cleanup();
    press(placeFocus('tree'), { key: 'k' });
    expect(emitted).toEqual([]);
  });
});

describe('Escape', () => {
  const open = (patch: Partial<EditorState>) =>
    editorStore.setState({ primaryFileId: 'a', primaryFileName: 'a.md', fileStatus: { a: { dirty: false, saveStatus: 'saved' } }, ...patch });

  it('leaves zen mode first, whatever has focus', () => {
    open({});
    preferencesStore.setState({ zenMode: true });
    const event = press(placeFocus('input'), { key: 'Escape' });
    expect(preferencesStore.getState().zenMode).toBe(false);
    expect(editorStore.getState().primaryFileId).toBe('a');
    expect(event.defaultPrevented).toBe(true);
  });

  it('belongs to a text field that has focus', () => {
    open({ splitMode: true, secondaryFileId: 'b', secondaryFileName: 'b.md' });
    const event = press(placeFocus('textarea'), { key: 'Escape' });
    expect(editorStore.getState()).toMatchObject({ splitMode: true, primaryFileId: 'a', secondaryFileId: 'b' });
    expect(event.defaultPrevented).toBe(false);
  });

  it('closes the split view and keeps the primary note', () => {
    open({ splitMode: true, secondaryFileId: 'b', secondaryFileName: 'b.md' });
    press(placeFocus('editor'), { key: 'Escape' });
    expect(editorStore.getState()).toMatchObject({ splitMode: false, primaryFileId: 'a', secondaryFileId: null });
  });

  it('closes the primary note and moves focus to the file tree', () => {
    open({});
    const event = press(placeFocus('editor'), { key: 'Escape' });
    expect(editorStore.getState().primaryFileId).toBeNull();
    expect(editorStore.getState().fileStatus).toEqual({});
    expect(document.activeElement?.id).toBe('tree');
    expect(event.defaultPrevented).toBe(true);
  });

  it('does nothing with nothing open', () => {
    const event = press(placeFocus('tree'), { key: 'Escape' });
    expect(event.defaultPrevented).toBe(false);
    expect(preferencesStore.getState()).toMatchObject({ zenMode: DEFAULT_PREFERENCES.zenMode });
  });

  it('is left alone when a dialog already closed on it', () => {
    open({});
    press(placeFocus('body'), { key: 'Escape' }, true);
    expect(editorStore.getState().primaryFileId).toBe('a');
  });
});

describe('isTypingTarget', () => {
  it.each<[string, string, boolean]>([
    ['a text input', '<input id="t" />', true],
    ['a search input', '<input id="t" type="search" />', true],
    ['a checkbox', '<input id="t" type="checkbox" />', false],
    ['a text area', '<textarea id="t"></textarea>', true],
    ['a paragraph inside editable content', '<div contenteditable="true"><p id="t">x</p></div>', true],
    ['plaintext-only content', '<div id="t" contenteditable="plaintext-only"></div>', true],
    ['a non-editable island inside editable content', '<div contenteditable><span contenteditable="false"><b id="t">x</b></span></div>', false],
    ['a button', '<button id="t">x</button>', false],
  ])('%s → %s', (_what, html, expected) => {
    document.body.innerHTML = html;
    expect(isTypingTarget(document.getElementById('t'))).toBe(expected);
  });
});
