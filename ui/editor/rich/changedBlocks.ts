// Which stretch of a note an edit can have restyled. Every decoration of the rich presentation
// comes from one block of the syntax tree (a paragraph, heading, quote, code block, list
// item…), so an edit restyles the blocks it touches — as they were parsed before it and as
// they are parsed after it — and, in turn, every block that overlaps one of those in the other
// parse: an opened code fence swallows the blocks after it and can turn a lone fence further
// down, which ran to the end of the note, into its closing one. A tree that only grew (the
// parser went on in the background) restyles only the blocks it reached.
import type { ChangeDesc, Text } from '@codemirror/state';
import type { Tree } from '@lezer/common';
import type { Span } from './previewDecorations';

// Lists are looked into: an edit in one item leaves its siblings' decorations as they were,
// and a long list would otherwise be redone whole on every keystroke.
const LISTS = new Set(['BulletList', 'OrderedList']);

/**
 * Calls `each` with every block of `tree` that overlaps [from, to] (`touching`: or ends or
 * starts one character away from it).
 */
function eachBlock(tree: Tree, from: number, to: number, touching: boolean, each: (block: Span) => void): void {
  const slack = touching ? 1 : 0;
  tree.iterate({
    from: Math.max(0, from - slack),
    to: Math.min(tree.length, to + slack),
    enter(node) {
      if (node.name === 'Document' || LISTS.has(node.name)) return true;
      if (touching || (node.from < to && node.to > from)) each({ from: node.from, to: node.to });
      return false;
    },
  });
}

interface ChangedRange {
  fromA: number;
  toA: number;
  fromB: number;
  toB: number;
}

/**
 * The line-aligned spans of the new document whose decorations can have changed from tree
 * `before` to tree `after`, sorted and disjoint: where `changes` (empty if only the parse
 * moved on) edited the text, and where one tree reaches further than the other.
 */
export function changedBlocks(before: Tree, after: Tree, changes: ChangeDesc, doc: Text): Span[] {
  // Parsed afresh over the same text (a language came in for code blocks): all of it.
  if (changes.empty && before !== after && before.length === after.length) return [{ from: 0, to: doc.length }];
  const ranges: ChangedRange[] = [];
  changes.iterChangedRanges((fromA, toA, fromB, toB) => ranges.push({ fromA, toA, fromB, toB }));
  // The blocks open where the shorter tree ends, and all past it.
  const grownFrom = Math.min(changes.mapPos(before.length, -1), after.length);
  const grownTo = Math.max(changes.mapPos(before.length, 1), after.length);
  if (grownFrom < grownTo) {
    const back = changes.invertedDesc;
    ranges.push({ fromA: back.mapPos(grownFrom, -1), toA: back.mapPos(grownTo, 1), fromB: grownFrom, toB: grownTo });
  }
  return blocksAround(before, after, changes, ranges, doc);
}

function blocksAround(before: Tree, after: Tree, changes: ChangeDesc, ranges: readonly ChangedRange[], doc: Text): Span[] {
  const back = changes.invertedDesc;
  const spans: Span[] = [];
  for (const { fromA, toA, fromB, toB } of ranges) {
    let from = fromB;
    let to = toB;
    const widen = (block: Span) => {
      from = Math.min(from, block.from);
      to = Math.max(to, block.to);
    };
    const widenByOld = (block: Span) =>
      widen({ from: changes.mapPos(block.from, -1), to: changes.mapPos(block.to, 1) });
    // Blocks right next to the edit count too: typing into the blank line after a paragraph
    // continues the paragraph.
    eachBlock(before, fromA, toA, true, widenByOld);
    eachBlock(after, fromB, toB, true, widen);
    for (;;) {
      const was = { from, to };
      eachBlock(before, back.mapPos(from, -1), back.mapPos(to, 1), false, widenByOld);
      eachBlock(after, from, to, false, widen);
      if (from === was.from && to === was.to) break;
    }
    spans.push({ from: doc.lineAt(from).from, to: doc.lineAt(Math.min(to, doc.length)).to });
  }
  spans.sort((a, b) => a.from - b.from);
  const merged: Span[] = [];
  for (const span of spans) {
    const last = merged[merged.length - 1];
    if (last && span.from <= last.to + 1) last.to = Math.max(last.to, span.to);
    else merged.push({ ...span });
  }
  return merged;
}
