// Which diagram blocks are drawn and which show their source: a state field over the whole
// document, rebuilt when the text, the syntax tree, a toggle or the diagram theme change, and
// never on caret moves.
import { syntaxTree } from '@codemirror/language';
import { MapMode, StateField, type EditorState, type Range } from '@codemirror/state';
import { Decoration, EditorView, type DecorationSet } from '@codemirror/view';
import { diagramBlocks } from './diagramBlocks';
import { diagramThemeField, setDiagramTheme } from './diagramTheme';
import { DiagramSourceToggle, DiagramWidget, showDiagram, showDiagramSource } from './diagramWidget';

export interface DiagramState {
  /** Starts of the blocks shown as source, mapped through every change. */
  sourceShown: readonly number[];
  decorations: DecorationSet;
}

function decorate(state: EditorState, sourceShown: readonly number[]): DecorationSet {
  const theme = state.field(diagramThemeField);
  const shown = new Set(sourceShown);
  const ranges: Range<Decoration>[] = [];
  for (const block of diagramBlocks(state)) {
    if (shown.has(block.from)) {
      ranges.push(Decoration.widget({ widget: new DiagramSourceToggle(block.from), side: -1 }).range(block.from));
    } else {
      const widget = new DiagramWidget(block.source, block.from, theme);
      ranges.push(Decoration.replace({ widget, block: true }).range(block.from, block.to));
    }
  }
  return Decoration.set(ranges);
}

export const diagramField = StateField.define<DiagramState>({
  create(state) {
    return { sourceShown: [], decorations: decorate(state, []) };
  },
  update(value, tr) {
    let sourceShown = value.sourceShown;
    if (tr.docChanged && sourceShown.length > 0) {
      // A block whose opening fence lost its first character is forgotten.
      sourceShown = sourceShown.flatMap((pos) => tr.changes.mapPos(pos, 1, MapMode.TrackAfter) ?? []);
    }
    let toggled = false;
    let themed = false;
    for (const effect of tr.effects) {
      if (effect.is(showDiagramSource) && !sourceShown.includes(effect.value)) {
        sourceShown = [...sourceShown, effect.value];
        toggled = true;
      } else if (effect.is(showDiagram) && sourceShown.includes(effect.value)) {
        sourceShown = sourceShown.filter((pos) => pos !== effect.value);
        toggled = true;
      } else if (effect.is(setDiagramTheme)) {
        themed = true;
      }
    }
    const treeChanged = syntaxTree(tr.startState) !== syntaxTree(tr.state);
    if (!tr.docChanged && !treeChanged && !toggled && !themed) return value;
    return { sourceShown, decorations: decorate(tr.state, sourceShown) };
  },
  provide: (field) => [
    EditorView.decorations.from(field, (value) => value.decorations),
    EditorView.atomicRanges.of((view) => view.state.field(field).decorations),
  ],
});
