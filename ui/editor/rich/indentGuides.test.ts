// @vitest-environment jsdom
import { ensureSyntaxTree } from '@codemirror/language';
import { Compartment, EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { indentGuideDecorations, indentGuides, tabWidthEm } from './indentGuides';
import { markdownSyntax } from './markdownSyntax';

describe('indentation metrics', () => {
  it.each([
    ['a plain number counts spaces', '4', 0.5, 16, 2],
    ['em is taken as it is', '1.5em', 0.5, 16, 1.5],
    ['px is divided by the font size', '32px', 0.5, 16, 2],
    ['anything else is four spaces', 'calc(2ch)', 0.25, 16, 1],
  ])('%s', (_name, tabSize, spaceEm, fontSize, expected) => {
    expect(tabWidthEm(tabSize, spaceEm, fontSize)).toBe(expected);
  });
});

describe('indentation guides', () => {
  function guidedLines(doc: string): { line: number; style: string }[] {
    let state = EditorState.create({ doc, extensions: markdownSyntax() });
    ensureSyntaxTree(state, state.doc.length, 5000);
    state = state.update({}).state;
    const found: { line: number; style: string }[] = [];
    indentGuideDecorations(state, [{ from: 0, to: state.doc.length }], 2).between(
      0,
      state.doc.length,
      (from, _to, decoration) => {
        const style = (decoration.spec as { attributes: { style: string } }).attributes.style;
        found.push({ line: state.doc.lineAt(from).number, style });
      },
    );
    return found;
  }

  it('guides tab-indented lines outside fenced code, one guide per tab', () => {
    const found = guidedLines('- a\n\t- b\n\t\t- c\n    - spaces\n```\n\tcode\n```\n\t- d');
    expect(found.map((f) => f.line)).toEqual([2, 3, 8]);
    const [one, two, again] = found.map((f) => f.style);
    expect(one).toContain('padding-left: calc(2em + 0.25rem)');
    expect(one).toContain('text-indent: calc(2em * -1)');
    expect(one).toContain('background-position: calc(0em + 0.25rem) 0;');
    expect(two).toContain('padding-left: calc(4em + 0.25rem)');
    expect(two).toContain('background-position: calc(0em + 0.25rem) 0, calc(2em + 0.25rem) 0;');
    expect(again).toBe(one);
  });
});

describe('indentation guides in a view', () => {
  let tabSize = '4';
  afterEach(() => {
    vi.restoreAllMocks();
    document.body.replaceChildren();
  });

  it('reads the font in the measure phase, never inside an update, and redraws when it changed', async () => {
    // A font whose space is a quarter em, and the tab size the test sets.
    const realStyle = window.getComputedStyle.bind(window);
    const styleRead = vi.spyOn(window, 'getComputedStyle').mockImplementation((element) => {
      const style = realStyle(element);
      return new Proxy(style, {
        get(target, key) {
          if (key === 'fontSize') return '16px';
          if (key === 'getPropertyValue') {
            return (name: string) => (name === 'tab-size' ? tabSize : target.getPropertyValue(name));
          }
          const value: unknown = Reflect.get(target, key, target);
          return typeof value === 'function' ? value.bind(target) : value;
        },
      });
    });
    const realRect = HTMLElement.prototype.getBoundingClientRect;
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(
      function (this: HTMLElement) {
        return this.textContent === ' '.repeat(20) ? new DOMRect(0, 0, 80, 16) : realRect.call(this);
      },
    );
    const slot = new Compartment();
    const view = new EditorView({
      parent: document.body.appendChild(document.createElement('div')),
      doc: '- a\n\t- b',
      extensions: [markdownSyntax(), indentGuides, slot.of([])],
    });
    const guide = () => view.contentDOM.querySelectorAll<HTMLElement>('.cm-line')[1].style.paddingLeft;
    expect(guide()).toBe('calc(1em + 0.25rem)');

    tabSize = '8';
    styleRead.mockClear();
    view.dispatch({ effects: slot.reconfigure(EditorView.editorAttributes.of({ class: 'wide-tabs' })) });
    expect(styleRead).not.toHaveBeenCalled();

    await new Promise((frame) => requestAnimationFrame(frame));
    expect(styleRead).toHaveBeenCalled();
    await Promise.resolve();
    expect(guide()).toBe('calc(2em + 0.25rem)');
    view.destroy();
  });
});
