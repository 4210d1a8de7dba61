// Which fenced blocks of a note are diagrams, and the source each one holds.
import { syntaxTree } from '@codemirror/language';
import type { EditorState, Text } from '@codemirror/state';
import type { SyntaxNode } from '@lezer/common';
import { isDiagramInfo } from '../rich/diagramInfo';

export interface DiagramBlock {
  /** Where the block starts: its opening fence. */
  from: number;
  to: number;
  /** The code lines, each ended by a line feed, trimmed. */
  source: string;
}

/**
 * The diagram blocks of the parsed part of the document that overlap [from, to], in order.
 * Block quotes and lists are looked into; other blocks cannot hold a fenced block.
 */
export function diagramBlocks(state: EditorState, from = 0, to = state.doc.length): DiagramBlock[] {
  const blocks: DiagramBlock[] = [];
  syntaxTree(state).iterate({
    from,
    to,
    enter(node) {
      switch (node.name) {
        case 'Document':
        case 'Blockquote':
        case 'BulletList':
        case 'OrderedList':
        case 'ListItem':
          return true;
        case 'FencedCode': {
          const block = diagramBlock(state.doc, node.node);
          if (block) blocks.push(block);
          return false;
        }
        default:
          return false;
      }
    },
  });
  return blocks;
}

function diagramBlock(doc: Text, block: SyntaxNode): DiagramBlock | null {
  const opening = block.firstChild;
  if (!opening || opening.name !== 'CodeMark') return null;
  const first = doc.lineAt(block.from);
  if (!isDiagramInfo(doc.sliceString(opening.to, first.to))) return null;

  const closing = block.lastChild;
  const closed = closing !== null && closing !== opening && closing.name === 'CodeMark';
  const lastCodeLine = closed ? doc.lineAt(closing.from).number - 1 : doc.lineAt(block.to).number;
  // The parser's code text leaves out quote marks and the list item's indentation.
  const lines = new Map<number, string>();
  for (let text = block.getChild('CodeText'); text; text = text.nextSibling) {
    if (text.name !== 'CodeText') continue;
    for (let pos = text.from; pos < text.to; ) {
      const line = doc.lineAt(pos);
      const end = Math.min(text.to, line.to);
      lines.set(line.number, (lines.get(line.number) ?? '') + doc.sliceString(pos, end));
      pos = line.to + 1;
    }
  }
  let source = '';
  for (let number = first.number + 1; number <= lastCodeLine; number++) source += `${lines.get(number) ?? ''}\n`;
  return { from: block.from, to: block.to, source: source.trim() };
}
