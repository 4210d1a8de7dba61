import { describe, expect, it } from 'vitest';
import { FIRST_SLICE, nextSliceSize, revealFirst } from './gradualReveal';

type Card = { id: string; hidden?: boolean; position: { x: number } };
type Arrow = { id: string; source: string; target: string };

const cards = (count: number): Card[] => Array.from({ length: count }, (_, i) => ({ id: `c${i}`, position: { x: i } }));
const chain = (count: number): Arrow[] => Array.from({ length: count - 1 }, (_, i) => ({ id: `a${i}`, source: `c${i}`, target: `c${i + 1}` }));

describe('revealFirst', () => {
  it('hides the cards past the slice and leaves out the arrows not yet joined at both ends', () => {
    const nodes = cards(5);
    const edges = [...chain(5), { id: 'back', source: 'c4', target: 'c0' }];
    const drawn = revealFirst(nodes, edges, 3);
    expect(drawn.nodes.map((n) => [n.id, n.hidden === true])).toEqual([
      ['c0', false],
      ['c1', false],
      ['c2', false],
      ['c3', true],
      ['c4', true],
    ]);
    // Drawn cards are handed on as they are; waiting ones keep everything but their visibility.
    expect(drawn.nodes[0]).toBe(nodes[0]);
    expect(drawn.nodes[4]).toEqual({ ...nodes[4], hidden: true });
    expect(drawn.edges.map((e) => e.id)).toEqual(['a0', 'a1']);
    // The session's cards are never touched.
    expect(nodes.every((n) => n.hidden === undefined)).toBe(true);
  });

  it('hands back the very arrays once every card is drawn', () => {
    const nodes = cards(4);
    const edges = chain(4);
    for (const shown of [4, 10, Infinity]) {
      const drawn = revealFirst(nodes, edges, shown);
      expect(drawn.nodes).toBe(nodes);
      expect(drawn.edges).toBe(edges);
    }
  });

  it('keeps a waiting card the same object from slice to slice, and keeps a card folded away hidden', () => {
    const nodes = [...cards(3), { id: 'folded', hidden: true, position: { x: 9 } }];
    const first = revealFirst(nodes, [], 1);
    const second = revealFirst(nodes, [], 2);
    expect(second.nodes[2]).toBe(first.nodes[2]);
    expect(second.nodes[3]).toBe(nodes[3]);
    // Drawn within the slice, a folded card stays hidden: only the session decides that.
    expect(revealFirst(nodes.slice().reverse(), [], 1).nodes[0]).toBe(nodes[3]);
    // A card that changed is a new object and gets a new hidden copy.
    const moved = nodes.map((n) => (n.id === 'c2' ? { ...n, position: { x: 50 } } : n));
    expect(revealFirst(moved, [], 2).nodes[2]).toEqual({ ...moved[2], hidden: true });
  });
});

describe('nextSliceSize', () => {
  it.each([
    // [last slice, frame gap in ms, expected]
    ['a frame that cost nothing doubles the slice', FIRST_SLICE, 16, 2 * FIRST_SLICE],
    ['a slow frame shrinks it to what fits the budget', 100, 16.7 + 40, 87],
    ['never below the least slice', 100, 5000, 50],
    ['never above the largest slice', 300, 17, 400],
  ])('%s', (_what, last, gap, expected) => {
    expect(nextSliceSize(last as number, gap as number)).toBe(expected);
  });
});
