// @vitest-environment jsdom
import { history } from '@codemirror/commands';
import { EditorSelection, EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import FormatBar from './FormatBar';
import { itemTitle } from './formatBarItems';

const views: EditorView[] = [];
afterEach(() => {
  cleanup();
  views.splice(0).forEach((view) => view.destroy());
  vi.unstubAllGlobals();
});

function viewOf(doc: string, caret: number): EditorView {
  const view = new EditorView({
    parent: document.body,
    state: EditorState.create({ doc, selection: EditorSelection.cursor(caret), extensions: [history()] }),
  });
  views.push(view);
  return view;
}

const buttonIds = () => [...document.querySelectorAll<HTMLElement>('[data-format]')].map((b) => b.dataset.format);

describe('FormatBar', () => {
  it('shows nothing without a view', () => {
    render(<FormatBar view={null} narrow={false} />);
    expect(document.querySelector('[data-format-bar]')).toBeNull();
  });

  it('runs a button’s command on the view and gives it the focus', () => {
    const view = viewOf('Title', 2);
    render(<FormatBar view={view} narrow={false} />);
    fireEvent.click(screen.getByRole('button', { name: 'Heading 2' }));
    expect(view.state.doc.toString()).toBe('## Title');
    expect(view.hasFocus).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Insert Table (3×3)' }));
    expect(view.state.doc.line(3).text).toBe('| Header 1 | Header 2 | Header 3 |');
  });

  it('wide: every command in table order, the two table edits disabled', () => {
    render(<FormatBar view={viewOf('', 0)} narrow={false} />);
    expect(buttonIds()).toEqual([
      'bold', 'italic', 'strikethrough', 'highlight', 'inline-code', 'link',
      'heading-1', 'heading-2', 'heading-3', 'bullet-list', 'ordered-list', 'task-list',
      'blockquote', 'code-block', 'horizontal-rule', 'indent', 'outdent', 'insert-table', 'add-row', 'add-column',
    ]);
    expect(document.querySelectorAll('.format-bar__divider')).toHaveLength(5);
    const disabled = [...document.querySelectorAll<HTMLButtonElement>('[data-format]:disabled')].map((b) => b.dataset.format);
    expect(disabled).toEqual(['add-row', 'add-column']);
  });

  it('narrow: history, then the primary commands, then the other enabled ones; the editor keeps the focus', () => {
    const view = viewOf('x', 1);
    render(<FormatBar view={view} narrow />);
    expect(buttonIds()).toEqual([
      'undo', 'redo',
      'bold', 'italic', 'heading-1', 'bullet-list', 'task-list', 'inline-code', 'link',
      'strikethrough', 'highlight', 'heading-2', 'heading-3', 'ordered-list', 'blockquote', 'code-block',
      'horizontal-rule', 'indent', 'outdent', 'insert-table',
    ]);
    const bold = screen.getByRole('button', { name: 'Bold (Ctrl+B)' });
    expect(fireEvent.mouseDown(bold)).toBe(false);
    fireEvent.click(bold);
    expect(view.state.doc.toString()).toBe('x****');
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    expect(view.state.doc.toString()).toBe('x');
    fireEvent.click(screen.getByRole('button', { name: 'Redo' }));
    expect(view.state.doc.toString()).toBe('x****');
  });

  it('narrow: hidden while an on-screen keyboard covers more than 80 px', () => {
    const listeners: Array<() => void> = [];
    const viewport = { height: 700, offsetTop: 0, addEventListener: (_: string, f: () => void) => listeners.push(f), removeEventListener() {} };
    vi.stubGlobal('visualViewport', viewport);
    vi.stubGlobal('innerHeight', 780);
    render(<FormatBar view={viewOf('', 0)} narrow />);
    expect(document.querySelector('[data-format-bar]')).not.toBeNull();
    act(() => {
      viewport.height = 699;
      listeners.forEach((f) => f());
    });
    expect(document.querySelector('[data-format-bar]')).toBeNull();
  });

  it('lights Task List while the focused caret is on a task line, and not after the focus leaves', () => {
    const view = viewOf('plain\n- [~] task', 0);
    render(<FormatBar view={view} narrow={false} />);
    const task = screen.getByRole('button', { name: 'Task List' });
    view.focus();
    act(() => {
      view.dispatch({ selection: { anchor: 10 } });
      view.contentDOM.dispatchEvent(new KeyboardEvent('keyup', { bubbles: true }));
    });
    expect(task.getAttribute('aria-pressed')).toBe('true');
    act(() => view.contentDOM.blur());
    expect(task.getAttribute('aria-pressed')).toBe('false');
    view.focus();
    act(() => {
      view.dispatch({ selection: { anchor: 1 } });
      view.contentDOM.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
    });
    expect(task.getAttribute('aria-pressed')).toBe('false');
  });
});

describe('itemTitle', () => {
  it.each([
    ['Bold', 'B', true, 'Bold (⌘B)'],
    ['Strikethrough', '⇧X', false, 'Strikethrough (Ctrl+⇧X)'],
    ['Link', undefined, true, 'Link'],
  ] as const)('%s %s mac=%s → %s', (label, hint, mac, title) => {
    expect(itemTitle(label, hint, mac)).toBe(title);
  });
});
