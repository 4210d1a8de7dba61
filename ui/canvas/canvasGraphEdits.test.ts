import { describe, expect, it } from 'vitest';
import { documentToGraph, graphToDocument, parseCanvas, serializeCanvas, type CanvasGraph } from './canvasFormat';
import {
  connect,
  copySelection,
  newCardCorner,
  pasteCopies,
  regroupDropped,
  removeItems,
  reverseArrow,
  toggleGroup,
} from './canvasGraphEdits';
import { IdCounter } from './canvasIds';
import { hostName, normalizeLink } from './cards/links';

const graphOf = (document: object): CanvasGraph => documentToGraph(parseCanvas(JSON.stringify(document)));
/** What would be written for `graph`. */
const written = (graph: CanvasGraph) => JSON.parse(serializeCanvas(graphToDocument(graph)));
const text = (id: string, x: number, y: number) => ({ id, type: 'text', x, y, width: 100, height: 50, text: id });
const group = (id: string, x: number, y: number, width: number, height: number) => ({ id, type: 'group', x, y, width, height });

describe('placing new cards', () => {
  it.each([
    ['centred on the nearest grid point', { x: 109, y: 51 }, true, { x: -20, y: 0 }],
    ['130 left of and 70 above it', { x: 109, y: 51 }, false, { x: -30, y: -10 }],
  ])('puts a 240 × 120 card %s', (_name, point, centred, corner) => {
    expect(newCardCorner(point, { width: 240, height: 120 }, centred)).toEqual(corner);
  });
});

describe('groups', () => {
  it('folds a 500 × 400 group to its bar, hides its cards, and unfolds to 500 × 400', () => {
    const graph = graphOf({ nodes: [group('g', 0, 0, 500, 400), text('a', 10, 10)] });
    const folded = toggleGroup(graph, 'g');
    expect(folded.nodes.find((n) => n.id === 'a')?.hidden).toBe(true);
    expect(graphToDocument(folded).nodes[0]).toMatchObject({ width: 240, height: 42, isCollapsed: true, expandedWidth: 500, expandedHeight: 400 });
    const unfolded = toggleGroup(folded, 'g');
    expect(unfolded.nodes.find((n) => n.id === 'a')?.hidden).toBe(false);
    expect(graphToDocument(unfolded).nodes[0]).toMatchObject({ width: 500, height: 400, isCollapsed: false });
  });

  it.each([
    ['dropped over a group joins it, relative to it', { x: 220, y: 30 }, 'g', { x: 20, y: 30 }],
    ['dropped over two groups joins the later one', { x: 350, y: 150 }, 'h', { x: 50, y: 50 }],
    ['dropped over none is free, at its place', { x: 900, y: 900 }, undefined, { x: 900, y: 900 }],
  ])('a card %s', (_name, at, parentId, position) => {
    const graph = graphOf({ nodes: [group('g', 200, 0, 300, 300), group('h', 300, 100, 300, 300), text('a', 0, 0)] });
    const moved = { ...graph, nodes: graph.nodes.map((n) => (n.id === 'a' ? { ...n, position: at } : n)) };
    const card = regroupDropped(moved, ['a']).nodes.find((n) => n.id === 'a');
    expect(card?.parentId).toBe(parentId);
    expect(card?.position).toEqual(position);
  });

  it('leaves a group at its absolute place when dragged out', () => {
    const graph = graphOf({ nodes: [group('g', 200, 0, 300, 300), text('a', 210, 10)] });
    const moved = { ...graph, nodes: graph.nodes.map((n) => (n.id === 'a' ? { ...n, position: { x: 400, y: 500 } } : n)) };
    const card = regroupDropped(moved, ['a']).nodes.find((n) => n.id === 'a');
    expect(card?.parentId).toBeUndefined();
    expect(card?.position).toEqual({ x: 600, y: 500 });
  });

  it('keeps the cards of a deleted group where they were on the plane', () => {
    const graph = graphOf({ nodes: [group('g', 200, 100, 300, 300), text('a', 210, 110)] });
    const left = removeItems(graph, new Set(['g']));
    expect(left.nodes).toMatchObject([{ id: 'a', position: { x: 210, y: 110 } }]);
    expect(left.nodes[0].parentId).toBeUndefined();
  });
});

describe('arrows', () => {
  const two = graphOf({ nodes: [text('a', 0, 0), text('b', 300, 0)], edges: [] });
  const joined = connect(two, { source: 'a', sourceHandle: 'handle-right', target: 'b', targetHandle: 'handle-left' })!;

  it('joins two sides once, with the id of its cards and sides and an arrowhead at the end', () => {
    expect(joined.edges).toHaveLength(1);
    expect(written(joined).edges).toEqual([{ id: 'xy-edge__ahandle-right-bhandle-left', fromNode: 'a', toNode: 'b', fromSide: 'right', toSide: 'left' }]);
    expect(connect(joined, { source: 'a', sourceHandle: 'handle-right', target: 'b', targetHandle: 'handle-left' })).toBeNull();
    expect(connect(joined, { source: 'a', sourceHandle: 'handle-top', target: 'b', targetHandle: 'handle-left' })?.edges).toHaveLength(2);
  });

  it('reverses cards, sides and ends', () => {
    const withStart = graphOf({ nodes: [], edges: [{ id: 'e', fromNode: 'a', toNode: 'b', fromSide: 'top', fromEnd: 'arrow', toEnd: 'none' }] });
    const reversed = reverseArrow(withStart, 'e');
    // The start arrowhead is now at the end: both ends are back to their defaults.
    expect(written(reversed).edges[0]).toEqual({ id: 'e', fromNode: 'b', toNode: 'a', toSide: 'top' });
    expect([Boolean(reversed.edges[0].markerStart), Boolean(reversed.edges[0].markerEnd)]).toEqual([false, true]);
  });

  it('goes with either of its cards', () => {
    expect(removeItems(joined, new Set(['b'])).edges).toEqual([]);
  });
});

describe('copy and paste', () => {
  it('pastes 40, then 80 pixels away with new ids, outside groups, selected alone, arrows joined to the copies', () => {
    let graph = graphOf({ nodes: [group('g', 0, 0, 500, 500), text('a', 10, 10), text('b', 200, 10)], edges: [{ id: 'e', fromNode: 'a', toNode: 'b' }] });
    graph = { ...graph, nodes: graph.nodes.map((n) => ({ ...n, selected: n.id !== 'g' })) };
    const clipboard = copySelection(graph)!;
    const ids = new IdCounter();
    ids.reset(graph.nodes.map((n) => n.id));
    const once = pasteCopies(graph, clipboard, 1, ids);
    const twice = pasteCopies(once, clipboard, 2, ids);
    const document = graphToDocument(twice);
    expect(document.nodes.filter((n) => n.type === 'text').map((n) => [n.x, n.y])).toEqual([
      [10, 10], [200, 10], [50, 50], [240, 50], [90, 90], [280, 90],
    ]);
    const copies = twice.nodes.filter((n) => !['g', 'a', 'b'].includes(n.id));
    expect(copies.map((n) => n.parentId)).toEqual([undefined, undefined, undefined, undefined]);
    expect(new Set(copies.map((n) => n.id)).size).toBe(4);
    expect(twice.nodes.filter((n) => n.selected).map((n) => n.id)).toEqual(copies.slice(2).map((n) => n.id));
    const arrows = twice.edges.filter((e) => e.id !== 'e');
    expect(arrows.map((e) => [e.source, e.target])).toEqual([
      [copies[0].id, copies[1].id],
      [copies[2].id, copies[3].id],
    ]);
  });

  it('copies nothing when no card is selected', () => {
    expect(copySelection(graphOf({ nodes: [text('a', 0, 0)] }))).toBeNull();
  });
});

describe('link addresses', () => {
  it.each([
    ['example.com/x', 'https://example.com/x'],
    ['  http://a.b  ', 'http://a.b'],
    ['MAILTO:me@x.org', 'MAILTO:me@x.org'],
    ['tel:+123', 'tel:+123'],
    ['ftp://files', 'ftp://files'],
  ])('normalises %s', (typed, stored) => {
    expect(normalizeLink(typed)).toBe(stored);
  });

  it('names the host of a valid address only', () => {
    expect([hostName('https://www.example.com/a'), hostName('not a url'), hostName('')]).toEqual(['www.example.com', null, null]);
  });
});
