// @vitest-environment jsdom
import { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { markdownSyntax } from '../rich/markdownSyntax';
import { diagramBlocks } from './diagramBlocks';
import { diagramField } from './diagramField';
import { diagramThemeField } from './diagramTheme';

// A small deterministic generator, so a failing sequence of edits can be replayed.
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

const START = [
  '# Notes',
  '',
  '```mermaid',
  'graph TD',
  '  A-->B',
  '```',
  '',
  '> ```MERMAID',
  '> pie',
  '> ```',
  '',
  '- item',
  '  ```mermaid',
  '  sequenceDiagram',
  '  ```',
  '- other',
  '',
  '```js',
  'code',
  '```',
  '',
  'end',
].join('\n');

// What typing, pasting and deleting put into a note that can change its diagrams.
const INSERTS = ['```', '```mermaid\n', '\n', '\n\n', '> ', '- ', '  ', 'x', 'graph LR', '~~~mermaid\nA\n~~~\n', '`'];

describe('the diagram field kept up to date edit by edit', () => {
  it.each([1, 2, 3, 4])('always holds what a fresh look over the whole note finds (seed %i)', (seed) => {
    const next = random(seed);
    let state = EditorState.create({ doc: START, extensions: [markdownSyntax(), diagramThemeField, diagramField] });
    for (let step = 0; step < 150; step++) {
      const length = state.doc.length;
      const from = Math.floor(next() * (length + 1));
      const change =
        next() < 0.6 || length === 0
          ? { from, insert: INSERTS[Math.floor(next() * INSERTS.length)] }
          : { from, to: Math.min(length, from + 1 + Math.floor(next() * 12)) };
      state = state.update({ changes: change }).state;
      const kept = state.field(diagramField).blocks;
      expect(kept, `after step ${step}: ${JSON.stringify(change)}`).toEqual(diagramBlocks(state));
    }
  });
});
