import { describe, expect, it } from 'vitest';
import {
  CanvasFormatError,
  EMPTY_CANVAS_TEXT,
  documentToGraph,
  graphToDocument,
  isCanvasFile,
  parseCanvas,
  serializeCanvas,
  type CanvasGraph,
} from './canvasFormat';
import { toggleGroup } from './canvasGraphEdits';
import { IdCounter, connectionId } from './canvasIds';

const card = (fields: Record<string, unknown>) => ({ id: 'a', type: 'text', x: 0, y: 0, width: 10, height: 10, ...fields });

/** What the editor writes for `text`: read, map to the graph and back, write. */
const rewrite = (text: string) => serializeCanvas(graphToDocument(documentToGraph(parseCanvas(text))));

describe('parseCanvas', () => {
  it.each([
    ['an array root', '[]', 'Invalid canvas: root must be an object'],
    ['a string root', '"x"', 'Invalid canvas: root must be an object'],
    ['null', 'null', 'Invalid canvas: root must be an object'],
    ['nodes not an array', '{"nodes":{}}', 'Invalid canvas: nodes must be an array'],
    ['a node that is a number', '{"nodes":[1]}', 'Invalid canvas: each node must be an object'],
    ['a node that is an array', '{"nodes":[[]]}', 'Invalid canvas: each node must be an object'],
    ['a node without id', JSON.stringify({ nodes: [card({ id: undefined })] }), 'Invalid canvas: node missing id'],
    ['a node with an empty id', JSON.stringify({ nodes: [card({ id: '' })] }), 'Invalid canvas: node missing id'],
    ['a node with a numeric id', JSON.stringify({ nodes: [card({ id: 5 })] }), 'Invalid canvas: node missing id'],
    ['an image node', JSON.stringify({ nodes: [card({ type: 'image' })] }), 'Invalid canvas: node a has invalid type "image"'],
    ['a node without type', JSON.stringify({ nodes: [card({ type: undefined })] }), 'Invalid canvas: node a has invalid type "undefined"'],
    ['x as a string', JSON.stringify({ nodes: [card({ x: '10' })] }), 'Invalid canvas: node a missing x/y coordinates'],
    ['no y', JSON.stringify({ nodes: [card({ y: undefined })] }), 'Invalid canvas: node a missing x/y coordinates'],
    ['x too large to write back', '{"nodes":[{"id":"a","type":"text","x":1e999,"y":0,"width":1,"height":1}]}', 'Invalid canvas: node a missing x/y coordinates'],
    ['no width', JSON.stringify({ nodes: [card({ width: undefined })] }), 'Invalid canvas: node a missing width/height'],
    ['height null', JSON.stringify({ nodes: [card({ height: null })] }), 'Invalid canvas: node a missing width/height'],
    ['edges not an array', '{"edges":"x"}', 'Invalid canvas: edges must be an array'],
    ['an edge that is null', '{"edges":[null]}', 'Invalid canvas: each edge must be an object'],
    ['an edge without id', '{"edges":[{"fromNode":"a","toNode":"b"}]}', 'Invalid canvas: edge missing id'],
    ['an edge without fromNode', '{"edges":[{"id":"e","toNode":"b"}]}', 'Invalid canvas: edge e missing fromNode'],
    ['an edge with empty toNode', '{"edges":[{"id":"e","fromNode":"a","toNode":""}]}', 'Invalid canvas: edge e missing toNode'],
    ['a bad node before a bad edge', JSON.stringify({ edges: [{}], nodes: [card({ x: null })] }), 'Invalid canvas: node a missing x/y coordinates'],
  ])('refuses %s', (_name, text, message) => {
    expect(() => parseCanvas(text)).toThrowError(new CanvasFormatError(message));
  });

  it('passes on the JSON parser’s own message for text that is not JSON', () => {
    let parserMessage = '';
    try {
      JSON.parse('{"nodes": [');
    } catch (error) {
      parserMessage = (error as Error).message;
    }
    expect(parserMessage).not.toBe('');
    expect(() => parseCanvas('{"nodes": [')).toThrow(parserMessage);
  });

  it.each([
    ['an empty file', ''],
    ['white space only', ' \n\t '],
    ['an empty object', '{}'],
    ['the text of a new canvas', EMPTY_CANVAS_TEXT],
  ])('reads %s as an empty canvas', (_name, text) => {
    expect(parseCanvas(text)).toEqual({ nodes: [], edges: [] });
    expect(rewrite(text)).toBe('{\n  "nodes": [],\n  "edges": []\n}\n');
  });

  it('accepts duplicate ids, arrows to missing cards, unknown fields and a file without edges', () => {
    const text = JSON.stringify({
      nodes: [card({ extra: 1 }), card({ x: 50 })],
      edges: [{ id: 'e', fromNode: 'a', toNode: 'ghost', weight: 3 }],
      version: '1.0',
    });
    const document = parseCanvas(text);
    expect(document.nodes).toHaveLength(2);
    expect(document.edges[0].toNode).toBe('ghost');
    expect(parseCanvas(JSON.stringify({ nodes: [card({})] })).edges).toEqual([]);
  });
});

describe('writing', () => {
  // A file as another JSON Canvas 1.0 editor writes it: other key order, fractions, unknown keys.
  const foreign = JSON.stringify({
    edges: [
      { toNode: 'b', fromSide: 'right', id: 'e1', fromNode: 'g', toSide: 'left', toEnd: 'arrow', fromEnd: 'none', extra: true },
      { id: 'e2', fromNode: 'b', toNode: 'g', fromEnd: 'arrow', toEnd: 'none', color: '#112233', label: 'back' },
      { id: 'e3', fromNode: 'b', toNode: 'g', fromSide: 'middle', label: '' },
    ],
    nodes: [
      { type: 'text', text: 'Hello', id: 'b', x: 10.6, y: 10, width: 250.4, height: 60, color: '7', meta: {} },
      { id: 'g', type: 'group', x: 0, y: 0, width: 100, height: 100, label: 'G', backgroundStyle: 'ratio' },
      { id: 'f', type: 'file', x: 300, y: 0, width: 260, height: 200, file: 'notes/a.md', subpath: '#Intro' },
      { id: 'l', type: 'link', x: 300, y: 300, width: 260, height: 160, url: 'https://example.com', color: '3' },
    ],
    ignored: 'root key',
  });

  it('writes the fixed key order, whole numbers and only the known fields', () => {
    const written = rewrite(foreign);
    const document = JSON.parse(written);
    expect(Object.keys(document)).toEqual(['nodes', 'edges']);
    expect(document.nodes).toEqual([
      { id: 'g', x: 0, y: 0, width: 100, height: 100, type: 'group', label: 'G', backgroundStyle: 'ratio' },
      { id: 'b', x: 11, y: 10, width: 250, height: 60, color: '7', type: 'text', text: 'Hello' },
      { id: 'f', x: 300, y: 0, width: 260, height: 200, type: 'file', file: 'notes/a.md', subpath: '#Intro' },
      { id: 'l', x: 300, y: 300, width: 260, height: 160, color: '3', type: 'link', url: 'https://example.com' },
    ]);
    expect(document.nodes.map((n: object) => Object.keys(n))[1]).toEqual(['id', 'x', 'y', 'width', 'height', 'color', 'type', 'text']);
    expect(document.edges).toEqual([
      { id: 'e1', fromNode: 'g', toNode: 'b', fromSide: 'right', toSide: 'left' },
      { id: 'e2', fromNode: 'b', toNode: 'g', fromEnd: 'arrow', toEnd: 'none', color: '#112233', label: 'back' },
      { id: 'e3', fromNode: 'b', toNode: 'g' },
    ]);
    expect(Object.keys(document.edges[1])).toEqual(['id', 'fromNode', 'toNode', 'fromEnd', 'toEnd', 'color', 'label']);
    expect(written.endsWith('}\n')).toBe(true);
    expect(written).toContain('\n  "nodes": [\n    {\n      "id": "g"');
  });

  it('gives the same bytes on every read and write after the first', () => {
    const first = rewrite(foreign);
    expect(rewrite(first)).toBe(first);
    expect(rewrite(rewrite(first))).toBe(first);
  });

  it('keeps a folded group’s title-bar size and the size to unfold to', () => {
    const text = JSON.stringify({
      nodes: [
        { id: 'g', type: 'group', x: 0, y: 0, width: 240, height: 42, isCollapsed: true, expandedWidth: 500, expandedHeight: 400 },
        card({ id: 'c', x: 5, y: 5 }),
        { id: 'h', type: 'group', x: 1000, y: 0, width: 300, height: 300, isCollapsed: false },
      ],
    });
    const graph = documentToGraph(parseCanvas(text));
    expect(graph.nodes.find((n) => n.id === 'c')?.hidden).toBe(true);
    const nodes = JSON.parse(rewrite(text)).nodes;
    expect(nodes[0]).toEqual({ id: 'g', x: 0, y: 0, width: 240, height: 42, type: 'group', isCollapsed: true, expandedWidth: 500, expandedHeight: 400 });
    expect(nodes[1]).toEqual({ id: 'h', x: 1000, y: 0, width: 300, height: 300, type: 'group', isCollapsed: false });
  });
});

describe('grouping', () => {
  const group = (id: string, x: number, y: number, w: number, h: number) => ({ id, type: 'group', x, y, width: w, height: h });

  // A folded group is written with its title bar's size; its cards lie where it unfolds to.
  it.each([
    ['below the title bar stays in it, hidden', group('g', 0, 0, 500, 400), card({ x: 10, y: 200 }), 'g', true],
    ['beside a group smaller than the title bar stays out of it', group('g', 0, 0, 100, 20), card({ x: 10, y: 30 }), undefined, undefined],
  ])('a card %s after folding, saving and opening again', (_name, member, other, parentId, hidden) => {
    const folded = toggleGroup(documentToGraph(parseCanvas(JSON.stringify({ nodes: [member, other] }))), 'g');
    const reopened = documentToGraph(parseCanvas(serializeCanvas(graphToDocument(folded)))).nodes.find((n) => n.id === 'a');
    expect([reopened?.parentId, reopened?.hidden]).toEqual([parentId, hidden]);
  });

  it.each([
    ['inside a group, relative to it', [group('g', 0, 0, 100, 100)], card({ x: 10, y: 10 }), 'g', { x: 10, y: 10 }],
    ['on the left/top edge', [group('g', 20, 20, 100, 100)], card({ x: 20, y: 20 }), 'g', { x: 0, y: 0 }],
    ['on the right edge: outside', [group('g', 0, 0, 100, 100)], card({ x: 100, y: 10 }), undefined, { x: 100, y: 10 }],
    ['on the bottom edge: outside', [group('g', 0, 0, 100, 100)], card({ x: 10, y: 100 }), undefined, { x: 10, y: 100 }],
    ['in two nested groups: the smaller', [group('big', 0, 0, 500, 500), group('small', 50, 50, 100, 100)], card({ x: 60, y: 70 }), 'small', { x: 10, y: 20 }],
  ])('places a card %s', (_name, groups, member, parentId, position) => {
    const graph = documentToGraph(parseCanvas(JSON.stringify({ nodes: [member, ...groups] })));
    const placed = graph.nodes.find((n) => n.id === 'a');
    expect(placed?.parentId).toBe(parentId);
    expect(placed?.position).toEqual(position);
    // Groups come before the cards inside them, as the plane needs parents first.
    if (parentId) expect(graph.nodes.findIndex((n) => n.id === parentId)).toBeLessThan(graph.nodes.indexOf(placed!));
    expect(JSON.parse(rewrite(JSON.stringify({ nodes: [member, ...groups] }))).nodes.find((n: { id: string }) => n.id === 'a')).toMatchObject({
      x: member.x,
      y: member.y,
    });
  });

  it('writes a moved group’s cards at their new absolute place', () => {
    const graph = documentToGraph(parseCanvas(JSON.stringify({ nodes: [group('g', 0, 0, 100, 100), card({ x: 10, y: 10 })] })));
    const moved: CanvasGraph = {
      ...graph,
      nodes: graph.nodes.map((n) => (n.id === 'g' ? { ...n, position: { x: 200, y: 300 } } : n)),
    };
    expect(graphToDocument(moved).nodes.find((n) => n.id === 'a')).toMatchObject({ x: 210, y: 310 });
  });
});

describe('colours and arrowheads', () => {
  it.each([
    ['a preset', '4', '#98C379'],
    ['a hex colour', '#123456', '#123456'],
    ['an unknown preset', '7', undefined],
  ])('resolves %s', (_name, color, resolved) => {
    const graph = documentToGraph(parseCanvas(JSON.stringify({ nodes: [card({ color })] })));
    expect(graph.nodes[0].data.resolvedColor).toBe(resolved);
    expect(JSON.parse(rewrite(JSON.stringify({ nodes: [card({ color })] }))).nodes[0].color).toBe(color);
  });

  it.each([
    ['defaults', {}, false, true],
    ['a start arrow', { fromEnd: 'arrow' }, true, true],
    ['no end arrow', { toEnd: 'none' }, false, false],
  ])('draws arrowheads for %s', (_name, ends, start, end) => {
    const graph = documentToGraph(parseCanvas(JSON.stringify({ edges: [{ id: 'e', fromNode: 'a', toNode: 'b', color: '1', ...ends }] })));
    expect(Boolean(graph.edges[0].markerStart)).toBe(start);
    expect(Boolean(graph.edges[0].markerEnd)).toBe(end);
    if (end) expect(graph.edges[0].markerEnd).toMatchObject({ type: 'arrowclosed', color: '#E06C75' });
  });

  it('writes the ends of an arrow made in the editor from its arrowheads', () => {
    const graph = documentToGraph(parseCanvas(JSON.stringify({ edges: [{ id: 'e', fromNode: 'a', toNode: 'b' }] })));
    const drawn: CanvasGraph = { nodes: [], edges: [{ ...graph.edges[0], data: {}, markerStart: graph.edges[0].markerEnd, markerEnd: undefined }] };
    expect(graphToDocument(drawn).edges[0]).toMatchObject({ fromEnd: 'arrow', toEnd: 'none' });
  });
});

describe('ids', () => {
  it('continues above the greatest id with exact arithmetic', () => {
    const counter = new IdCounter();
    counter.reset(['f'.repeat(14) + '00', 'zz-not-hex', '12abc-suffix']);
    expect(counter.next()).toBe('f'.repeat(14) + '01');
    expect(counter.next()).toBe('f'.repeat(14) + '02');
  });

  it('starts at zero on an empty canvas and never goes back down', () => {
    const counter = new IdCounter();
    counter.reset([]);
    expect(counter.next()).toBe('0000000000000000');
    counter.observe(['0000000000000009']);
    expect(counter.next()).toBe('000000000000000a');
    counter.observe(['0000000000000001']);
    expect(counter.next()).toBe('000000000000000b');
  });

  it('names a connection by its cards and sides', () => {
    expect(connectionId('0000000000000001', 'right', '0000000000000002', 'left')).toBe(
      'xy-edge__0000000000000001handle-right-0000000000000002handle-left',
    );
  });
});

it('recognises canvas files by name in any case', () => {
  expect(['a.canvas', 'B.CANVAS', 'c.canvas.md'].map(isCanvasFile)).toEqual([true, true, false]);
});
