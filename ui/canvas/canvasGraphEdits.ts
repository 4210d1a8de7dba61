// Changes to a canvas graph as plain functions: each takes a graph and gives a new one, so the
// editor can snapshot before and undo after, and tests can check them without drawing.
import {
  COLLAPSED_GROUP_SIZE,
  arrowhead,
  resolveColor,
  sideOf,
  type CanvasArrow,
  type CanvasCard,
  type CanvasGraph,
  type CardData,
  type CardKind,
} from './canvasFormat';
import { connectionId, type IdCounter } from './canvasIds';

export const GRID = 20;

export const CARD_SIZES: Record<CardKind, { width: number; height: number }> = {
  text: { width: 260, height: 140 },
  link: { width: 260, height: 160 },
  group: { width: 400, height: 300 },
  file: { width: 260, height: 200 },
};

export const SIZE_LIMITS: Record<CardKind, { minWidth: number; minHeight: number; maxWidth: number; maxHeight: number }> = {
  text: { minWidth: 120, minHeight: 60, maxWidth: 800, maxHeight: 600 },
  file: { minWidth: 140, minHeight: 80, maxWidth: 800, maxHeight: 600 },
  link: { minWidth: 160, minHeight: 80, maxWidth: 600, maxHeight: 400 },
  group: { minWidth: 200, minHeight: 100, maxWidth: 2000, maxHeight: 2000 },
};

/** The size a group returns to when unfolded and nothing was recorded. */
const DEFAULT_EXPANDED = { width: 400, height: 300 };
const PASTE_SHIFT = 40;

export interface Point {
  x: number;
  y: number;
}

export function snapToGrid(point: Point): Point {
  return { x: Math.round(point.x / GRID) * GRID, y: Math.round(point.y / GRID) * GRID };
}

/**
 * Where a new card's top-left corner goes for a chosen point: snapped to the grid, then either
 * centred on it (toolbar, pane menu) or 130 left and 70 above it (double-click, drop, the
 * add-card request) whatever the card's size.
 */
export function newCardCorner(point: Point, size: { width: number; height: number }, centred: boolean): Point {
  const at = snapToGrid(point);
  return centred ? { x: at.x - size.width / 2, y: at.y - size.height / 2 } : { x: at.x - 130, y: at.y - 70 };
}

export function makeCard(id: string, kind: CardKind, corner: Point, fields: Partial<CardData> = {}): CanvasCard {
  const size = CARD_SIZES[kind];
  const kindFields: Partial<CardData> =
    kind === 'text' ? { text: '' } : kind === 'link' ? { url: '' } : kind === 'file' ? { file: '' } : {};
  return {
    id,
    type: kind,
    position: corner,
    width: size.width,
    height: size.height,
    zIndex: kind === 'group' ? -1 : undefined,
    selected: false,
    data: { storedWidth: size.width, storedHeight: size.height, ...kindFields, ...fields },
  };
}

/** Adds a free card; it gets the next stacking order unless it is a group. */
export function addCard(graph: CanvasGraph, card: CanvasCard): CanvasGraph {
  const zIndex = card.type === 'group' ? -1 : highestOrder(graph) + 1;
  const placed = { ...card, zIndex: card.zIndex ?? zIndex };
  // Free cards go before the cards inside groups, parents before their children.
  const firstGrouped = graph.nodes.findIndex((n) => n.parentId !== undefined);
  const nodes = [...graph.nodes];
  nodes.splice(firstGrouped < 0 ? nodes.length : firstGrouped, 0, placed);
  return { ...graph, nodes };
}

function highestOrder(graph: CanvasGraph): number {
  return graph.nodes.reduce((max, n) => Math.max(max, n.zIndex ?? 0), -1);
}

function lowestOrder(graph: CanvasGraph): number {
  return graph.nodes.reduce((min, n) => Math.min(min, n.zIndex ?? 0), 0);
}

export function updateCardData(graph: CanvasGraph, id: string, data: Partial<CardData>): CanvasGraph {
  return { ...graph, nodes: graph.nodes.map((n) => (n.id === id ? { ...n, data: { ...n.data, ...data } } : n)) };
}

export function setCardColor(graph: CanvasGraph, id: string, color: string | undefined): CanvasGraph {
  return updateCardData(graph, id, { color, resolvedColor: resolveColor(color) });
}

export function setArrowColor(graph: CanvasGraph, id: string, color: string | undefined): CanvasGraph {
  const resolvedColor = resolveColor(color);
  return {
    ...graph,
    edges: graph.edges.map((e) =>
      e.id === id
        ? {
            ...e,
            data: { ...e.data, color, resolvedColor },
            markerStart: e.markerStart ? arrowhead(resolvedColor) : undefined,
            markerEnd: e.markerEnd ? arrowhead(resolvedColor) : undefined,
          }
        : e,
    ),
  };
}

export function setArrowLabel(graph: CanvasGraph, id: string, label: string): CanvasGraph {
  const trimmed = label.trim();
  return {
    ...graph,
    edges: graph.edges.map((e) => (e.id === id ? { ...e, data: { ...e.data, label: trimmed === '' ? undefined : trimmed } } : e)),
  };
}

/** Swaps an arrow's cards, handles, recorded ends and arrowheads. */
export function reverseArrow(graph: CanvasGraph, id: string): CanvasGraph {
  return {
    ...graph,
    edges: graph.edges.map((e): CanvasArrow => {
      if (e.id !== id) return e;
      const data = e.data ?? {};
      return {
        ...e,
        source: e.target,
        target: e.source,
        sourceHandle: e.targetHandle,
        targetHandle: e.sourceHandle,
        markerStart: e.markerEnd,
        markerEnd: e.markerStart,
        data: { ...data, fromEnd: data.toEnd, toEnd: data.fromEnd },
      };
    }),
  };
}

/**
 * Adds the arrow drawn from one side handle to another, with an arrowhead at its end; null when
 * the same two sides of the same two cards are joined already.
 */
export function connect(
  graph: CanvasGraph,
  connection: { source: string; target: string; sourceHandle?: string | null; targetHandle?: string | null },
): CanvasGraph | null {
  const fromSide = sideOf(connection.sourceHandle);
  const toSide = sideOf(connection.targetHandle);
  if (!fromSide || !toSide || connection.source === connection.target) return null;
  const id = connectionId(connection.source, fromSide, connection.target, toSide);
  if (graph.edges.some((e) => e.id === id)) return null;
  const arrow: CanvasArrow = {
    id,
    type: 'canvasArrow',
    source: connection.source,
    target: connection.target,
    sourceHandle: `handle-${fromSide}`,
    targetHandle: `handle-${toSide}`,
    markerEnd: arrowhead(undefined),
    data: {},
  };
  return { ...graph, edges: [...graph.edges, arrow] };
}

/** Removes cards and arrows; the arrows touching a removed card go too. */
export function removeItems(graph: CanvasGraph, cardIds: ReadonlySet<string>, arrowIds: ReadonlySet<string> = new Set()): CanvasGraph {
  // A removed group's cards stay, at their place on the plane.
  const removedGroups = new Map(graph.nodes.filter((n) => cardIds.has(n.id) && n.type === 'group').map((g) => [g.id, g]));
  const nodes = graph.nodes
    .filter((n) => !cardIds.has(n.id))
    .map((n) => {
      const group = n.parentId === undefined ? undefined : removedGroups.get(n.parentId);
      if (!group) return n;
      const { parentId: _parentId, ...rest } = n;
      return { ...rest, hidden: false, position: { x: n.position.x + group.position.x, y: n.position.y + group.position.y } };
    });
  const edges = graph.edges.filter((e) => !arrowIds.has(e.id) && !cardIds.has(e.source) && !cardIds.has(e.target));
  return orderParentsFirst({ nodes, edges });
}

export function removeSelection(graph: CanvasGraph): CanvasGraph {
  return removeItems(
    graph,
    new Set(graph.nodes.filter((n) => n.selected).map((n) => n.id)),
    new Set(graph.edges.filter((e) => e.selected).map((e) => e.id)),
  );
}

export function selectAll(graph: CanvasGraph, selected = true): CanvasGraph {
  return {
    nodes: graph.nodes.map((n) => (n.selected === selected ? n : { ...n, selected })),
    edges: graph.edges.map((e) => (e.selected === selected ? e : { ...e, selected })),
  };
}

export function bringToFront(graph: CanvasGraph, id: string): CanvasGraph {
  const order = highestOrder(graph) + 1;
  return { ...graph, nodes: graph.nodes.map((n) => (n.id === id ? { ...n, zIndex: order } : n)) };
}

export function sendToBack(graph: CanvasGraph, id: string): CanvasGraph {
  const order = lowestOrder(graph) - 1;
  return { ...graph, nodes: graph.nodes.map((n) => (n.id === id ? { ...n, zIndex: order } : n)) };
}

function sizeOf(card: CanvasCard): { width: number; height: number } {
  return {
    width: card.measured?.width ?? card.width ?? card.data.storedWidth,
    height: card.measured?.height ?? card.height ?? card.data.storedHeight,
  };
}

export function absolutePosition(graph: CanvasGraph, card: CanvasCard): Point {
  if (card.parentId === undefined) return card.position;
  const parent = graph.nodes.find((n) => n.id === card.parentId);
  return parent ? { x: card.position.x + parent.position.x, y: card.position.y + parent.position.y } : card.position;
}

/** Groups first, then free cards, then cards inside groups: the plane needs parents before children. */
function orderParentsFirst(graph: CanvasGraph): CanvasGraph {
  const free = graph.nodes.filter((n) => n.parentId === undefined);
  const grouped = graph.nodes.filter((n) => n.parentId !== undefined);
  return { ...graph, nodes: [...free, ...grouped] };
}

/**
 * After cards were dragged: each card dropped over groups joins the last of them in the list;
 * one dropped over none leaves its group. Groups never nest.
 */
export function regroupDropped(graph: CanvasGraph, droppedIds: readonly string[]): CanvasGraph {
  const dropped = new Set(droppedIds);
  const groups = graph.nodes.filter((n) => n.type === 'group' && !dropped.has(n.id));
  const nodes = graph.nodes.map((card): CanvasCard => {
    if (!dropped.has(card.id) || card.type === 'group') return card;
    const at = absolutePosition(graph, card);
    const size = sizeOf(card);
    const over = groups.filter((g) => {
      const gs = sizeOf(g);
      return at.x < g.position.x + gs.width && at.x + size.width > g.position.x && at.y < g.position.y + gs.height && at.y + size.height > g.position.y;
    });
    const target = over.at(-1);
    if (target === undefined) {
      if (card.parentId === undefined) return card;
      const { parentId: _parentId, ...rest } = card;
      return { ...rest, position: at };
    }
    if (target.id === card.parentId) return card;
    return {
      ...card,
      parentId: target.id,
      hidden: target.data.isCollapsed === true,
      position: { x: at.x - target.position.x, y: at.y - target.position.y },
    };
  });
  return orderParentsFirst({ ...graph, nodes });
}

/** Folds a group to its title bar or unfolds it, hiding or showing its cards. */
export function toggleGroup(graph: CanvasGraph, id: string): CanvasGraph {
  const group = graph.nodes.find((n) => n.id === id && n.type === 'group');
  if (!group) return graph;
  const folding = group.data.isCollapsed !== true;
  const nodes = graph.nodes.map((n): CanvasCard => {
    if (n.parentId === id) return { ...n, hidden: folding };
    if (n.id !== id) return n;
    if (folding) {
      const size = {
        width: n.measured?.width ?? n.width ?? DEFAULT_EXPANDED.width,
        height: n.measured?.height ?? n.height ?? DEFAULT_EXPANDED.height,
      };
      return {
        ...n,
        width: COLLAPSED_GROUP_SIZE.width,
        height: COLLAPSED_GROUP_SIZE.height,
        data: { ...n.data, isCollapsed: true, expandedWidth: size.width, expandedHeight: size.height },
      };
    }
    const width = n.data.expandedWidth ?? DEFAULT_EXPANDED.width;
    const height = n.data.expandedHeight ?? DEFAULT_EXPANDED.height;
    return { ...n, width, height, data: { ...n.data, isCollapsed: false } };
  });
  return { ...graph, nodes };
}

export interface CanvasClipboard {
  cards: CanvasCard[];
  arrows: CanvasArrow[];
  pasteCount: number;
}

/** The selected cards (at their absolute places) and the arrows between them; null when none is selected. */
export function copySelection(graph: CanvasGraph): CanvasClipboard | null {
  const cards = graph.nodes.filter((n) => n.selected);
  if (cards.length === 0) return null;
  const ids = new Set(cards.map((n) => n.id));
  return structuredClone({
    cards: cards.map((card) => ({ ...card, position: absolutePosition(graph, card) })),
    arrows: graph.edges.filter((e) => ids.has(e.source) && ids.has(e.target)),
    pasteCount: 0,
  });
}

/**
 * Adds copies of the clipboard's cards `shift` times 40 pixels right and down, outside any
 * group, with new ids, selected alone; the copied arrows join the copies.
 */
export function pasteCopies(graph: CanvasGraph, clipboard: CanvasClipboard, shift: number, ids: IdCounter): CanvasGraph {
  const newIds = new Map(clipboard.cards.map((card) => [card.id, ids.next()]));
  let next = selectAll(graph, false);
  for (const card of clipboard.cards) {
    const { parentId: _parentId, ...rest } = structuredClone(card);
    const copy: CanvasCard = {
      ...rest,
      id: newIds.get(card.id)!,
      hidden: false,
      selected: true,
      zIndex: undefined,
      position: { x: card.position.x + PASTE_SHIFT * shift, y: card.position.y + PASTE_SHIFT * shift },
    };
    next = addCard(next, copy);
  }
  const arrows = clipboard.arrows.map(
    (arrow): CanvasArrow => ({
      ...structuredClone(arrow),
      id: ids.next(),
      source: newIds.get(arrow.source)!,
      target: newIds.get(arrow.target)!,
      selected: false,
    }),
  );
  return { ...next, edges: [...next.edges, ...arrows] };
}
