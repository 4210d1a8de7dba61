import { ensureSyntaxTree } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { indentGuideDecorations, tabWidthEm } from './indentGuides';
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
