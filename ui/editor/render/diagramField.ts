// Which diagram blocks are drawn and which show their source: a state field over the whole
// document, brought up to date when the text, the syntax tree, a toggle or the diagram theme
// change, and never on caret moves.
import { syntaxTree } from '@codemirror/language';
import { MapMode, StateField, type Range, type Transaction } from '@codemirror/state';
import { Decoration, EditorView, type DecorationSet } from '@codemirror/view';
import { changedBlocks } from '../rich/changedBlocks';
import { diagramBlocks, type DiagramBlock } from './diagramBlocks';
import { diagramThemeField, setDiagramTheme, type DiagramTheme } from './diagramTheme';
import { DiagramSourceToggle, DiagramWidget, showDiagram, showDiagramSource } from './diagramWidget';

export interface DiagramState {
  /** Every diagram block of the parsed document, in order. */
  blocks: readonly DiagramBlock[];
  /** Starts of the blocks shown as source, mapped through every change. */
  sourceShown: readonly number[];
  decorations: DecorationSet;
}

function decorate(blocks: readonly DiagramBlock[], sourceShown: readonly number[], theme: DiagramTheme): DecorationSet {
  const shown = new Set(sourceShown);
  const ranges: Range<Decoration>[] = [];
  for (const block of blocks) {
    if (shown.has(block.from)) {
      ranges.push(Decoration.widget({ widget: new DiagramSourceToggle(block.from), side: -1 }).range(block.from));
    } else {
      const widget = new DiagramWidget(block.source, block.from, theme);
      ranges.push(Decoration.replace({ widget, block: true }).range(block.from, block.to));
    }
  }
  return Decoration.set(ranges);
}

/**
 * The diagram blocks after `tr`. Only the blocks an edit or the parser's progress can have
 * changed are looked at again: the others keep their source and move with the text, so a
 * keystroke costs the same in a long note as in a short one.
 */
function blocksAfter(blocks: readonly DiagramBlock[], tr: Transaction): readonly DiagramBlock[] {
  const spans = changedBlocks(syntaxTree(tr.startState), syntaxTree(tr.state), tr.changes, tr.state.doc);
  const touched = (from: number, to: number) => spans.some((span) => from <= span.to && to >= span.from);
  const kept: DiagramBlock[] = [];
  for (const block of blocks) {
    const from = tr.changes.mapPos(block.from, 1);
    const to = tr.changes.mapPos(block.to, -1);
    if (touched(from, to)) continue;
    kept.push(from === block.from && to === block.to ? block : { ...block, from, to });
  }
  const found = spans.flatMap((span) => diagramBlocks(tr.state, span.from, span.to));
  if (found.length === 0 && kept.length === blocks.length && !tr.docChanged) return blocks;
  const byStart = new Map<number, DiagramBlock>();
  for (const block of [...kept, ...found]) byStart.set(block.from, block);
  return [...byStart.values()].sort((a, b) => a.from - b.from);
}

export const diagramField = StateField.define<DiagramState>({
  create(state) {
    const blocks = diagramBlocks(state);
    return { blocks, sourceShown: [], decorations: decorate(blocks, [], state.field(diagramThemeField)) };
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
    const blocks = tr.docChanged || treeChanged ? blocksAfter(value.blocks, tr) : value.blocks;
    if (blocks === value.blocks && !tr.docChanged && !toggled && !themed) return value;
    return { blocks, sourceShown, decorations: decorate(blocks, sourceShown, tr.state.field(diagramThemeField)) };
  },
  provide: (field) => [
    EditorView.decorations.from(field, (value) => value.decorations),
    EditorView.atomicRanges.of((view) => view.state.field(field).decorations),
  ],
});
