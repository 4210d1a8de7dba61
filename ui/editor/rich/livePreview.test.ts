// @vitest-environment jsdom
import { history, undo } from '@codemirror/commands';
import { ensureSyntaxTree, indentUnit } from '@codemirror/language';
import { Compartment, EditorSelection, EditorState, type Extension } from '@codemirror/state';
import { EditorView, runScopeHandlers } from '@codemirror/view';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { codeBlockHover, codeBlockHoverField } from './codeBlock';
import { remoteImagePreview } from './imageWidget';
import { livePreview } from './livePreview';
import { markdownSyntax } from './markdownSyntax';

const views: EditorView[] = [];

afterEach(() => {
  while (views.length) views.pop()!.destroy();
  vi.unstubAllGlobals();
});

/** A view of `marked`, whose "|" is the caret, with the rich presentation. */
function viewOf(marked: string, extensions: Extension = []): EditorView {
  const caret = marked.indexOf('|');
  const parent = document.createElement('div');
  document.body.appendChild(parent);
  const view = new EditorView({
    parent,
    doc: marked.slice(0, caret) + marked.slice(caret + 1),
    selection: { anchor: caret },
    extensions: [history(), indentUnit.of('\t'), markdownSyntax(), livePreview, extensions],
  });
  ensureSyntaxTree(view.state, view.state.doc.length, 5000);
  view.dispatch({});
  views.push(view);
  return view;
}

/** The text with "|" at the caret. */
function marked(view: EditorView): string {
  const { head } = view.state.selection.main;
  const doc = view.state.doc.toString();
  return doc.slice(0, head) + '|' + doc.slice(head);
}

function press(view: EditorView, key: string): boolean {
  return runScopeHandlers(view, new KeyboardEvent('keydown', { key }), 'editor');
}

describe('checkbox widget', () => {
  it('cycles [ ] → [~] → [x] → [ ] on mouse-down, one undo step each, caret left alone', () => {
    const view = viewOf('- [ ] buy milk\n\nnotes|');
    const before = view.state.selection.main.head;
    const seen: string[] = [];
    for (let i = 0; i < 3; i++) {
      const box = view.contentDOM.querySelector<HTMLInputElement>('input.cm-lp-checkbox');
      expect(box).not.toBeNull();
      const event = new MouseEvent('mousedown', { button: 0, bubbles: true, cancelable: true });
      box!.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(true);
      seen.push(view.state.doc.line(1).text);
    }
    expect(seen).toEqual(['- [~] buy milk', '- [x] buy milk', '- [ ] buy milk']);
    expect(view.state.selection.main.head).toBe(before);
    undo(view);
    expect(view.state.doc.line(1).text).toBe('- [x] buy milk');
  });

  it('shows the state it stands for', () => {
    const view = viewOf('- [x] a\n- [~] b\n- [ ] c\n|');
    const boxes = [...view.contentDOM.querySelectorAll<HTMLInputElement>('input.cm-lp-checkbox')];
    expect(boxes.map((box) => [box.checked, box.indeterminate, box.getAttribute('aria-label')])).toEqual([
      [true, false, 'Completed task'],
      [false, true, 'In-progress task'],
      [false, false, 'Incomplete task'],
    ]);
    expect(boxes[1].classList.contains('in-progress')).toBe(true);
  });

  it('leaves a read-only note alone', () => {
    const view = viewOf('- [ ] task\n|', EditorState.readOnly.of(true));
    view.contentDOM
      .querySelector('input.cm-lp-checkbox')!
      .dispatchEvent(new MouseEvent('mousedown', { button: 0, bubbles: true, cancelable: true }));
    expect(view.state.doc.line(1).text).toBe('- [ ] task');
  });

  it('cycles a numbered task, which the line rule alone would not find', () => {
    const view = viewOf('1. [ ] first\n|');
    view.contentDOM
      .querySelector('input.cm-lp-checkbox')!
      .dispatchEvent(new MouseEvent('mousedown', { button: 0, bubbles: true, cancelable: true }));
    expect(view.state.doc.line(1).text).toBe('1. [~] first');
  });
});

describe('Markdown key map', () => {
  it.each([
    ['continues a completed task with an open box', '- [x] done|', '- [x] done\n- [ ] |'],
    ['does not carry the in-progress marker over', '- [~] doing|', '- [~] doing\n- |'],
    ['counts an ordered list up', '1. a\n2. b\n3. c|', '1. a\n2. b\n3. c\n4. |'],
    ['continues a quote', '> quote|', '> quote\n> |'],
    ['ends the list on an empty item', '- a\n- b\n- |', '- a\n- b\n|'],
    ['moves an empty nested item out one level', '- a\n\t- b\n\t- c\n\t- |', '- a\n\t- b\n\t- c\n- |'],
    ['makes a tight list loose on an empty second item', '- a\n- |', '- a\n\n- |'],
    ['indents the continuation with tabs', '- a\n    - b|', '- a\n    - b\n\t- |'],
  ])('Enter %s', (_name, before, after) => {
    const view = viewOf(before);
    expect(press(view, 'Enter')).toBe(true);
    expect(marked(view)).toBe(after);
  });

  it('leaves Enter inside fenced code to the other bindings', () => {
    const view = viewOf('```\n- a|\n```');
    expect(press(view, 'Enter')).toBe(false);
  });

  it.each([
    ['deletes the marker of a first item', '- |', '|'],
    ['turns a later marker into spaces', '- a\n- |', '- a\n  |'],
  ])('Backspace %s', (_name, before, after) => {
    const view = viewOf(before);
    expect(press(view, 'Backspace')).toBe(true);
    expect(marked(view)).toBe(after);
  });
});

describe('live preview in a view', () => {
  it('hides marks away from the caret and shows them when the caret arrives', () => {
    const view = viewOf('**bold** text\n\nother|');
    const firstLine = () => view.contentDOM.querySelector('.cm-line')!.textContent;
    expect(firstLine()).toBe('bold text');
    view.dispatch({ selection: EditorSelection.cursor(2) });
    expect(firstLine()).toBe('**bold** text');
    expect(view.contentDOM.querySelectorAll('.cm-lp-syntax')).toHaveLength(2);
  });

  it('draws remote pictures only while the preview setting is on', () => {
    const preview = new Compartment();
    const view = viewOf('![cat](https://h.io/cat.png)\n|', preview.of(remoteImagePreview.of(false)));
    expect(view.contentDOM.querySelector('img.cm-lp-image')).toBeNull();
    view.dispatch({ effects: preview.reconfigure(remoteImagePreview.of(true)) });
    const img = view.contentDOM.querySelector<HTMLImageElement>('img.cm-lp-image');
    expect(img?.getAttribute('src')).toBe('https://h.io/cat.png');
    expect(view.contentDOM.querySelector('.cm-lp-image-skeleton')).not.toBeNull();
  });

  it('replaces a picture that fails to load by its alt text', () => {
    const view = viewOf('![a cat](missing.png)\n|');
    view.contentDOM.querySelector('img.cm-lp-image')!.dispatchEvent(new Event('error'));
    expect(view.contentDOM.querySelector('.cm-lp-image-error')?.textContent).toBe('a cat');
  });
});

describe('code blocks', () => {
  const block = 'intro\n\n```js\nlet a = 1;\n```\n\nafter|';

  it('tracks the block under the mouse and marks its first line', () => {
    const view = viewOf(block, codeBlockHover);
    const lines = () => [...view.contentDOM.querySelectorAll('.cm-line')];
    lines()[3].dispatchEvent(new MouseEvent('mousemove', { bubbles: true }));
    expect(view.state.field(codeBlockHoverField)).toBe(view.state.doc.line(3).from);
    expect(lines()[2].classList.contains('cm-code-block-hovered')).toBe(true);
    lines()[0].dispatchEvent(new MouseEvent('mousemove', { bubbles: true }));
    expect(view.state.field(codeBlockHoverField)).toBe(-1);
    expect(view.contentDOM.querySelector('.cm-code-block-hovered')).toBeNull();
  });

  it('copies the code and shows that it did', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    const view = viewOf(block);
    const button = view.contentDOM.querySelector<HTMLButtonElement>('.cm-code-block-copy-btn')!;
    expect(button.getAttribute('aria-label')).toBe('Copy block');
    button.click();
    await vi.waitFor(() => expect(button.classList.contains('copied')).toBe(true));
    expect(writeText).toHaveBeenCalledWith('let a = 1;');
  });

  it('does not claim a copy the clipboard refused', async () => {
    const writeText = vi.fn(() => Promise.reject(new Error('denied')));
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = viewOf(block);
    const button = view.contentDOM.querySelector<HTMLButtonElement>('.cm-code-block-copy-btn')!;
    button.click();
    await vi.waitFor(() => expect(logged).toHaveBeenCalled());
    expect(button.classList.contains('copied')).toBe(false);
  });
});
