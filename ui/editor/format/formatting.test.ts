// @vitest-environment jsdom
import { history, undo } from '@codemirror/commands';
import { EditorSelection, EditorState } from '@codemirror/state';
import { EditorView, runScopeHandlers } from '@codemirror/view';
import { afterEach, describe, expect, it } from 'vitest';
import { heading1 } from './formatCommands';
import { formatting, runFormat } from './formatting';

const views: EditorView[] = [];
afterEach(() => views.splice(0).forEach((view) => view.destroy()));

function viewOf(doc: string, from: number, to: number, readOnly = false): EditorView {
  const view = new EditorView({
    parent: document.body,
    state: EditorState.create({
      doc,
      selection: EditorSelection.single(from, to),
      extensions: [formatting, history(), EditorState.readOnly.of(readOnly)],
    }),
  });
  views.push(view);
  return view;
}

function press(view: EditorView, key: string, shift = false): boolean {
  // The key code is what a browser gives along; shifted letters are matched through it.
  const keyCode = key.toUpperCase().charCodeAt(0);
  const event = new KeyboardEvent('keydown', { key, keyCode, ctrlKey: true, shiftKey: shift, bubbles: true, cancelable: true });
  return runScopeHandlers(view, event, 'editor');
}

describe('formatting keys', () => {
  it.each([
    ['b', false, '**word**'],
    ['i', false, '*word*'],
    ['X', true, '~~word~~'],
    ['H', true, '==word=='],
    ['e', false, '`word`'],
  ])('Ctrl+%s (shift %s) wraps the selection', (key, shift, expected) => {
    const view = viewOf('word', 0, 4);
    expect(press(view, key, shift)).toBe(true);
    expect(view.state.doc.toString()).toBe(expected);
    expect(view.state.sliceDoc(view.state.selection.main.from, view.state.selection.main.to)).toBe('word');
    undo(view);
    expect(view.state.doc.toString()).toBe('word');
  });

  it('a read-only note is left unchanged, and the key is still taken', () => {
    const view = viewOf('word', 0, 4, true);
    expect(press(view, 'b')).toBe(true);
    expect(runFormat(view, heading1)).toBe(true);
    expect(view.state.doc.toString()).toBe('word');
  });

  it('running a command gives the view the focus', () => {
    const view = viewOf('word', 0, 0);
    expect(view.hasFocus).toBe(false);
    runFormat(view, heading1);
    expect(view.state.doc.toString()).toBe('# word');
    expect(view.hasFocus).toBe(true);
  });
});
