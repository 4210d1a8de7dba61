import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { CanvasFormatError, documentToGraph, graphToDocument, parseCanvas, serializeCanvas, type CanvasGraph } from './canvasFormat';
import { toggleGroup } from './canvasGraphEdits';
import { IdCounter } from './canvasIds';

/** What the editor writes for a canvas it read: read, map to the graph and back, write. */
const rewrite = (text: string) => serializeCanvas(graphToDocument(documentToGraph(parseCanvas(text))));

const word = fc.string({ unit: 'grapheme', maxLength: 8 });
const id = fc.oneof(fc.stringMatching(/^[0-9a-f]{16}$/), fc.string({ unit: 'grapheme', minLength: 1, maxLength: 6 }));
// Whole numbers, halves (where rounding decides) and any finite fraction, on a plane small
// enough that cards often fall inside groups.
const coordinate = fc.oneof(
  fc.integer({ min: -400, max: 400 }),
  fc.integer({ min: -800, max: 800 }).map((n) => n / 2),
  fc.double({ min: -400, max: 400, noNaN: true, noDefaultInfinity: true }),
  fc.double({ min: -1e9, max: 1e9, noNaN: true, noDefaultInfinity: true }),
  fc.double({ noNaN: true, noDefaultInfinity: true }),
);
const size = fc.oneof(fc.integer({ min: 1, max: 600 }), fc.double({ min: 0, max: 600, noNaN: true }), fc.double({ min: 0, noNaN: true, noDefaultInfinity: true }));
/** Fields another program may have written: known ones of odd types, and unknown ones. */
const stray = fc.dictionary(fc.constantFrom('text', 'file', 'url', 'label', 'color', 'subpath', 'isCollapsed', 'extra', 'meta'), fc.jsonValue({ maxDepth: 1 }), { maxKeys: 2 });
const sideField = fc.option(fc.constantFrom('top', 'right', 'bottom', 'left', 'middle'), { nil: undefined });

const node = fc.oneof(
  fc.record({ type: fc.constant('text'), text: fc.option(word, { nil: undefined }) }, { requiredKeys: ['type'] }),
  fc.record({ type: fc.constant('file'), file: word, subpath: fc.constantFrom('#Intro', '#') }, { requiredKeys: ['type'] }),
  fc.record({ type: fc.constant('link'), url: fc.constantFrom('https://example.com', '') }, { requiredKeys: ['type'] }),
  fc.record(
    {
      type: fc.constant('group'),
      label: word,
      background: fc.constant('bg.png'),
      backgroundStyle: fc.constantFrom('cover', 'ratio', 'repeat'),
      isCollapsed: fc.boolean(),
      expandedWidth: size,
      expandedHeight: size,
    },
    { requiredKeys: ['type'] },
  ),
);

const edge = fc.record(
  {
    fromSide: sideField,
    toSide: sideField,
    fromEnd: fc.constantFrom('arrow', 'none', 'both'),
    toEnd: fc.constantFrom('arrow', 'none'),
    color: fc.constantFrom('1', '6', '7', '#123456'),
    label: word,
    weight: fc.nat(),
  },
  { requiredKeys: [] },
);

/** A canvas as any JSON Canvas editor might write it, with unique ids and keys in any order. */
const canvasText = fc
  .tuple(
    fc.uniqueArray(id, { maxLength: 8 }),
    fc.array(fc.tuple(node, stray, coordinate, coordinate, size, size, fc.option(fc.constantFrom('2', '#E06C75', 'red'), { nil: undefined })), { maxLength: 8 }),
    fc.array(fc.tuple(edge, fc.nat(), fc.nat()), { maxLength: 6 }),
    fc.boolean(),
  )
  .map(([ids, cards, arrows, reversedKeys]) => {
    const nodes = cards.slice(0, ids.length).map(([fields, extra, x, y, width, height, color], i) => ({
      ...extra,
      ...fields,
      id: ids[i]!,
      x,
      y,
      width,
      height,
      ...(color === undefined ? {} : { color }),
    }));
    const edges = nodes.length === 0 ? [] : arrows.map(([fields, from, to], i) => ({
      ...fields,
      id: `e${i}`,
      fromNode: nodes[from % nodes.length]!.id,
      toNode: nodes[to % nodes.length]!.id,
    }));
    const document = reversedKeys ? { edges, nodes, version: '1.0' } : { nodes, edges };
    return { nodes, text: JSON.stringify(document) };
  });

describe('canvas format properties', () => {
  it('reads any text or fails only with the JSON parser’s error or a canvas format error', () => {
    const jsonish = fc.oneof(
      fc.string({ unit: fc.constantFrom('{', '}', '[', ']', '"', ':', ',', 'nodes', 'edges', 'id', '1', ' ', 'null') }),
      fc.jsonValue().map((value) => JSON.stringify(value)),
      fc.dictionary(fc.constantFrom('nodes', 'edges'), fc.jsonValue({ maxDepth: 3 })).map((value) => JSON.stringify(value)),
      fc.string({ unit: 'binary' }),
      // A number JSON reads as Infinity, which it cannot write back.
      canvasText.map(({ text }) => text.replace(/"(x|height)":[^,}]+/, '"$1":1e999')),
    );
    fc.assert(
      fc.property(jsonish, (text) => {
        let document;
        try {
          document = parseCanvas(text);
        } catch (error) {
          expect(error instanceof SyntaxError || error instanceof CanvasFormatError, String(error)).toBe(true);
          if (error instanceof CanvasFormatError) expect(error.message).toMatch(/^Invalid canvas: /);
          return;
        }
        // Whatever reads also maps and writes, and what is written reads again.
        expect(() => parseCanvas(serializeCanvas(graphToDocument(documentToGraph(document))))).not.toThrow();
      }),
      { seed: 8101, numRuns: 1000 },
    );
  });

  it('writes the same bytes on every read and write after the first', () => {
    fc.assert(
      fc.property(canvasText, ({ text }) => {
        const first = rewrite(text);
        expect(rewrite(first)).toBe(first);
        expect(serializeCanvas(parseCanvas(first))).toBe(first);
        // Written straight from a document read from any editor, too.
        const direct = serializeCanvas(parseCanvas(text));
        expect(serializeCanvas(parseCanvas(direct))).toBe(direct);
      }),
      { seed: 8102, numRuns: 500 },
    );
  });

  it('keeps every card at its place, rounded, and every arrow on the first write', () => {
    fc.assert(
      fc.property(canvasText, ({ nodes, text }) => {
        // Only whole numbers are written, from a document as from the editor's graph.
        for (const card of parseCanvas(serializeCanvas(parseCanvas(text))).nodes) {
          expect([card.x, card.y, card.width, card.height].every(Number.isInteger)).toBe(true);
        }
        const written = parseCanvas(rewrite(text));
        const byId = new Map(written.nodes.map((card) => [card.id, card]));
        expect(written.nodes).toHaveLength(nodes.length);
        for (const card of nodes) {
          const out = byId.get(card.id)!;
          expect([out.x, out.y, out.width, out.height].every(Number.isInteger)).toBe(true);
          // "+ 0" writes -0 as 0, as JSON does.
          expect({ id: card.id, type: out.type, x: out.x, y: out.y }).toEqual({ id: card.id, type: card.type, x: Math.round(card.x) + 0, y: Math.round(card.y) + 0 });
        }
        expect(written.edges.map((arrow) => arrow.id)).toEqual(parseCanvas(text).edges.map((arrow) => arrow.id));
      }),
      { seed: 8103, numRuns: 500 },
    );
  });

  it('refuses a canvas with one faulty card or arrow with the message that names it', () => {
    const faults: Array<[field: string, value: unknown, message: (id: string) => string]> = [
      ['id', undefined, () => 'node missing id'],
      ['id', '', () => 'node missing id'],
      ['type', 'image', (i) => `node ${i} has invalid type "image"`],
      ['x', '10', (i) => `node ${i} missing x/y coordinates`],
      ['y', null, (i) => `node ${i} missing x/y coordinates`],
      ['width', undefined, (i) => `node ${i} missing width/height`],
      ['height', true, (i) => `node ${i} missing width/height`],
    ];
    const edgeFaults: Array<[field: string, value: unknown, message: (id: string) => string]> = [
      ['id', 7, () => 'edge missing id'],
      ['fromNode', '', (i) => `edge ${i} missing fromNode`],
      ['toNode', undefined, (i) => `edge ${i} missing toNode`],
    ];
    fc.assert(
      fc.property(canvasText, fc.nat(), fc.nat(), fc.boolean(), ({ text }, pick, which, onArrow) => {
        const document = JSON.parse(text) as { nodes: Record<string, unknown>[]; edges: Record<string, unknown>[] };
        const list = onArrow ? document.edges : document.nodes;
        fc.pre(list.length > 0);
        const [field, value, message] = (onArrow ? edgeFaults : faults)[which % (onArrow ? edgeFaults : faults).length]!;
        const target = list[pick % list.length]!;
        target[field] = value;
        expect(() => parseCanvas(JSON.stringify(document))).toThrowError(new CanvasFormatError(`Invalid canvas: ${message(String(target.id))}`));
      }),
      { seed: 8104, numRuns: 500 },
    );
  });

  it('keeps a folded group’s cards in it, hidden, when the canvas is saved and opened again', () => {
    /** Each card's group and whether it shows. */
    const membership = (graph: CanvasGraph) =>
      Object.fromEntries(graph.nodes.map((card) => [card.id, [card.parentId ?? null, card.hidden === true]]));
    fc.assert(
      fc.property(canvasText, fc.nat(), ({ text }, pick) => {
        const opened = documentToGraph(parseCanvas(rewrite(text)));
        const groups = opened.nodes.filter((card) => card.type === 'group' && card.data.isCollapsed !== true);
        fc.pre(groups.length > 0);
        const folded = toggleGroup(opened, groups[pick % groups.length]!.id);
        const reopened = documentToGraph(parseCanvas(serializeCanvas(graphToDocument(folded))));
        expect(membership(reopened)).toEqual(membership(folded));
      }),
      { seed: 8105, numRuns: 300 },
    );
  });

  it('never hands out the id of a card already in the canvas', () => {
    const hexId = fc.stringMatching(/^[0-9a-fA-F]{1,20}$/);
    const anyId = fc.oneof(
      hexId,
      fc.stringMatching(/^[0-9a-f]{16}$/),
      fc.constantFrom('fffffffffffffffe', 'fffffffffffffeff', '001fffffffffffff', '0020000000000001'),
      fc.tuple(hexId, fc.string({ maxLength: 4 })).map(([hex, rest]) => hex + rest),
      fc.string({ unit: 'grapheme', minLength: 1, maxLength: 6 }),
    );
    fc.assert(
      fc.property(fc.array(anyId, { maxLength: 8 }), fc.array(anyId, { maxLength: 3 }), (present, pasted) => {
        const counter = new IdCounter();
        counter.reset(present);
        const first = [counter.next(), counter.next()];
        // Cards that turn up later (pasted, or drawn from elsewhere) raise the counter too.
        counter.observe(pasted);
        const later = counter.next();
        const lower = (ids: string[]) => new Set(ids.map((id) => id.toLowerCase()));
        for (const id of [...first, later]) expect(id).toMatch(/^[0-9a-f]{16,}$/);
        expect(first.filter((id) => lower(present).has(id))).toEqual([]);
        expect(lower([...present, ...pasted, ...first]).has(later)).toBe(false);
        // Above every id read as a number, so that the ids to come are free as well.
        const greatest = [...present, ...pasted].reduce((top, id) => {
          const hex = /^[0-9a-f]+/i.exec(id)?.[0];
          return hex !== undefined && BigInt(`0x${hex}`) > top ? BigInt(`0x${hex}`) : top;
        }, -1n);
        expect(BigInt(`0x${later}`) > greatest).toBe(true);
      }),
      { seed: 8106, numRuns: 500 },
    );
  });
});
