// Embedded pictures (data URLs of thousands of characters on one line) drawn from the editor
// state. CodeMirror lays out a very long line in pieces around the visible part unless a
// decoration held in the state replaces its text: a picture drawn only by a view plug-in
// then falls into a gap of the line and never shows, and the line's height is reckoned from
// megabytes of text. Decorations given here replace the markup before the view lays it out.
import { syntaxTree } from '@codemirror/language';
import { RangeSetBuilder, StateField, type EditorState, type Text } from '@codemirror/state';
import { Decoration, EditorView, type DecorationSet } from '@codemirror/view';
import { ImageWidget, LARGE_IMAGE_SOURCE } from '../rich/imageWidget';

// "![alt](data:…)" on one line; the alt text may hold escaped characters.
const EMBEDDED_IMAGE = /!\[((?:\\.|[^\\\]\n])*)\]\((data:[^\s()]+)\)/g;

// Where image markup is only text.
const LITERAL = /^(FencedCode|CodeBlock|InlineCode|CodeText|HTMLBlock|HTMLTag|CommentBlock|Comment)$/;

/** Whether the parsed tree, where it reaches `pos`, says the markup there is code or HTML. */
function isLiteralText(state: EditorState, pos: number): boolean {
  const tree = syntaxTree(state);
  if (tree.length <= pos) return false;
  for (let node = tree.resolveInner(pos, 1); node.parent; node = node.parent) {
    if (LITERAL.test(node.name)) return true;
  }
  return false;
}

interface Found {
  from: number;
  to: number;
  decoration: Decoration;
}

/** The embedded pictures on the lines from `from` to `to`, in order. */
function findInLines(state: EditorState, doc: Text, from: number, to: number, out: Found[]): void {
  for (let pos = doc.lineAt(from).from; pos <= to; ) {
    const line = doc.lineAt(pos);
    // Only a line longer than the limit can hold a large picture; most lines stop here.
    if (line.length > LARGE_IMAGE_SOURCE) {
      for (const match of line.text.matchAll(EMBEDDED_IMAGE)) {
        if (match[0].length <= LARGE_IMAGE_SOURCE) continue;
        const start = line.from + match.index;
        if (isLiteralText(state, start)) continue;
        out.push({ from: start, to: start + match[0].length, decoration: Decoration.replace({ widget: new ImageWidget(match[2], match[1]) }) });
      }
    }
    pos = line.to + 1;
  }
}

function build(found: readonly Found[]): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  for (const { from, to, decoration } of found) builder.add(from, to, decoration);
  return builder.finish();
}

export const embeddedImages = StateField.define<DecorationSet>({
  create(state) {
    const found: Found[] = [];
    findInLines(state, state.doc, 0, state.doc.length, found);
    return build(found);
  },
  update(pictures, tr) {
    if (!tr.docChanged) {
      // Markup found before the parser reached it may turn out to be code.
      if (pictures.size === 0 || syntaxTree(tr.startState) === syntaxTree(tr.state)) return pictures;
      return pictures.update({ filter: (from) => !isLiteralText(tr.state, from) });
    }
    // Only the lines an edit touched are searched again; the rest keep their pictures.
    const doc = tr.newDoc;
    const lines: { from: number; to: number }[] = [];
    tr.changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
      const from = doc.lineAt(fromB).from;
      const to = doc.lineAt(toB).to;
      const last = lines[lines.length - 1];
      if (last && from <= last.to + 1) last.to = Math.max(last.to, to);
      else lines.push({ from, to });
    });
    const found: Found[] = [];
    for (const span of lines) findInLines(tr.state, doc, span.from, span.to, found);
    return pictures.map(tr.changes).update({
      filter: (from, to) => !lines.some((span) => to >= span.from && from <= span.to),
      add: found.map(({ from, to, decoration }) => decoration.range(from, to)),
      sort: true,
    });
  },
  provide: (field) => EditorView.decorations.from(field),
});
