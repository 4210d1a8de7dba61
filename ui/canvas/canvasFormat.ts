// The ".canvas" file: a JSON Canvas 1.0 document of cards and arrows, plus three fields that
// let a group fold to its title bar. This module reads and checks the text, maps the document
// to the graph the editor draws and back, and writes it in one fixed layout so that reading
// and writing an unchanged canvas gives the same bytes.
// Types only from the graph library: search reads canvases through this module, and must not
// pull the drawing code in with it.
import type { Edge, EdgeMarker, Node } from '@xyflow/react';

export { isCanvasFile } from '../services/supportedFiles';
export { EMPTY_CANVAS_TEXT } from '../workspace/workspaceState';

export const CARD_KINDS = ['text', 'file', 'link', 'group'] as const;
export type CardKind = (typeof CARD_KINDS)[number];

export const SIDES = ['top', 'right', 'bottom', 'left'] as const;
export type Side = (typeof SIDES)[number];

export type BackgroundStyle = 'cover' | 'ratio' | 'repeat';

/** A card as it stands in the file. */
export interface CanvasNodeDocument {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
  color?: string;
  type: CardKind;
  text?: string;
  file?: string;
  subpath?: string;
  url?: string;
  label?: string;
  background?: string;
  backgroundStyle?: string;
  isCollapsed?: boolean;
  expandedWidth?: number;
  expandedHeight?: number;
}

/** An arrow as it stands in the file. */
export interface CanvasEdgeDocument {
  id: string;
  fromNode: string;
  toNode: string;
  fromSide?: string;
  toSide?: string;
  fromEnd?: string;
  toEnd?: string;
  color?: string;
  label?: string;
}

export interface CanvasDocument {
  nodes: CanvasNodeDocument[];
  edges: CanvasEdgeDocument[];
}

/** What a card carries besides its place: its colour and the fields of its kind. */
export interface CardData extends Record<string, unknown> {
  /** The colour as written in the file ("1".."6", "#RRGGBB" or anything else, kept). */
  color?: string;
  /** The colour to draw with; undefined draws the default. */
  resolvedColor?: string;
  /** The size read from the file, used when no drawn size is known. */
  storedWidth: number;
  storedHeight: number;
  text?: string;
  file?: string;
  subpath?: string;
  url?: string;
  label?: string;
  background?: string;
  backgroundStyle?: string;
  isCollapsed?: boolean;
  expandedWidth?: number;
  expandedHeight?: number;
}

export interface ArrowData extends Record<string, unknown> {
  color?: string;
  resolvedColor?: string;
  label?: string;
  /** The ends as recorded in the file, when they were given. */
  fromEnd?: string;
  toEnd?: string;
}

export type CanvasCard = Node<CardData, CardKind>;
export type CanvasArrow = Edge<ArrowData, 'canvasArrow'>;

export interface CanvasGraph {
  nodes: CanvasCard[];
  edges: CanvasArrow[];
}

export const COLOR_PRESETS: Readonly<Record<string, string>> = {
  '1': '#E06C75',
  '2': '#D19A66',
  '3': '#E5C07B',
  '4': '#98C379',
  '5': '#56B6C2',
  '6': '#C678DD',
};

/** A folded group's size: its title bar. */
export const COLLAPSED_GROUP_SIZE = { width: 240, height: 42 } as const;

export const ARROWHEAD_SIZE = 16;

export function resolveColor(color: string | undefined): string | undefined {
  if (color === undefined) return undefined;
  if (color.startsWith('#')) return color;
  return COLOR_PRESETS[color];
}

export class CanvasFormatError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'CanvasFormatError';
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isNonEmptyString(value: unknown): value is string {
  return typeof value === 'string' && value.length > 0;
}

// Finite only: 1e999 parses as Infinity, which JSON cannot write back (it would become null
// and the file would no longer open).
function isNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

function fail(message: string): never {
  throw new CanvasFormatError(`Invalid canvas: ${message}`);
}

/**
 * Reads a canvas file. Empty or white-space-only text is an empty canvas. Checks only what
 * drawing needs; duplicate ids, arrows to missing cards and unknown fields pass. Throws the
 * JSON parser's own error for text that is not JSON, else a `CanvasFormatError`.
 */
export function parseCanvas(text: string): CanvasDocument {
  if (text.trim() === '') return { nodes: [], edges: [] };
  const root: unknown = JSON.parse(text);
  if (!isRecord(root)) fail('root must be an object');
  const { nodes = [], edges = [] } = root;
  if (!Array.isArray(nodes)) fail('nodes must be an array');
  for (const node of nodes as unknown[]) {
    if (!isRecord(node)) fail('each node must be an object');
    if (!isNonEmptyString(node.id)) fail('node missing id');
    if (!(CARD_KINDS as readonly unknown[]).includes(node.type)) {
      fail(`node ${node.id} has invalid type "${String(node.type)}"`);
    }
    if (!isNumber(node.x) || !isNumber(node.y)) fail(`node ${node.id} missing x/y coordinates`);
    if (!isNumber(node.width) || !isNumber(node.height)) fail(`node ${node.id} missing width/height`);
  }
  if (!Array.isArray(edges)) fail('edges must be an array');
  for (const edge of edges as unknown[]) {
    if (!isRecord(edge)) fail('each edge must be an object');
    if (!isNonEmptyString(edge.id)) fail('edge missing id');
    if (!isNonEmptyString(edge.fromNode)) fail(`edge ${edge.id} missing fromNode`);
    if (!isNonEmptyString(edge.toNode)) fail(`edge ${edge.id} missing toNode`);
  }
  return { nodes: nodes as CanvasNodeDocument[], edges: edges as CanvasEdgeDocument[] };
}

function optionalString(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

function optionalNumber(value: unknown): number | undefined {
  return isNumber(value) ? value : undefined;
}

export function handleOf(side: string | undefined): string | undefined {
  return side !== undefined && (SIDES as readonly string[]).includes(side) ? `handle-${side}` : undefined;
}

export function sideOf(handle: string | null | undefined): Side | undefined {
  if (!handle || !handle.startsWith('handle-')) return undefined;
  const side = handle.slice('handle-'.length);
  return (SIDES as readonly string[]).includes(side) ? (side as Side) : undefined;
}

export function arrowhead(color: string | undefined): EdgeMarker {
  return { type: 'arrowclosed', width: ARROWHEAD_SIZE, height: ARROWHEAD_SIZE, color };
}

/** The fields of a card's kind, taken from a file card or written to one. */
function kindData(node: CanvasNodeDocument): Partial<CardData> {
  switch (node.type) {
    case 'text':
      return { text: optionalString(node.text) ?? '' };
    case 'file':
      return { file: optionalString(node.file) ?? '', subpath: optionalString(node.subpath) };
    case 'link':
      return { url: optionalString(node.url) ?? '' };
    case 'group':
      return {
        label: optionalString(node.label),
        background: optionalString(node.background),
        backgroundStyle: optionalString(node.backgroundStyle),
        isCollapsed: typeof node.isCollapsed === 'boolean' ? node.isCollapsed : undefined,
        expandedWidth: optionalNumber(node.expandedWidth),
        expandedHeight: optionalNumber(node.expandedHeight),
      };
  }
}

/** Drops undefined fields so that snapshots and comparisons see only what is set. */
function defined<T extends Record<string, unknown>>(record: T): T {
  for (const key of Object.keys(record)) if (record[key] === undefined) delete record[key];
  return record;
}

/**
 * The index of the smallest group whose rectangle holds (x, y), left and top edges inclusive,
 * right and bottom exclusive; -1 when none does.
 */
export function containingGroup(
  groups: ReadonlyArray<{ x: number; y: number; width: number; height: number }>,
  x: number,
  y: number,
): number {
  let best = -1;
  let bestArea = Infinity;
  groups.forEach((group, index) => {
    const inside = x >= group.x && y >= group.y && x < group.x + group.width && y < group.y + group.height;
    const area = group.width * group.height;
    if (inside && area < bestArea) {
      best = index;
      bestArea = area;
    }
  });
  return best;
}

/**
 * The rectangle a group holds its cards in. A folded group is written with its title bar's
 * size, but its cards still lie where its unfolded rectangle reaches.
 */
function groupArea(group: CanvasNodeDocument): { x: number; y: number; width: number; height: number } {
  if (group.isCollapsed !== true) return group;
  return {
    x: group.x,
    y: group.y,
    width: optionalNumber(group.expandedWidth) ?? group.width,
    height: optionalNumber(group.expandedHeight) ?? group.height,
  };
}

export function documentToGraph(document: CanvasDocument): CanvasGraph {
  const groups = document.nodes.filter((node) => node.type === 'group');
  const areas = groups.map(groupArea);
  const free: CanvasCard[] = [];
  const grouped: CanvasCard[] = [];
  document.nodes.forEach((node, index) => {
    const color = optionalString(node.color);
    const card: CanvasCard = {
      id: node.id,
      type: node.type,
      position: { x: node.x, y: node.y },
      width: node.width,
      height: node.height,
      zIndex: node.type === 'group' ? -1 : index,
      data: defined({
        color,
        resolvedColor: resolveColor(color),
        storedWidth: node.width,
        storedHeight: node.height,
        ...kindData(node),
      }),
    };
    if (node.type === 'group') {
      free.push(card);
      return;
    }
    const at = containingGroup(areas, node.x, node.y);
    if (at < 0) {
      free.push(card);
      return;
    }
    const group = groups[at];
    card.parentId = group.id;
    card.position = { x: node.x - group.x, y: node.y - group.y };
    if (group.isCollapsed === true) card.hidden = true;
    grouped.push(card);
  });
  const edges = document.edges.map((edge): CanvasArrow => {
    const color = optionalString(edge.color);
    const resolvedColor = resolveColor(color);
    const fromEnd = optionalString(edge.fromEnd);
    const toEnd = optionalString(edge.toEnd);
    const label = optionalString(edge.label);
    return defined({
      id: edge.id,
      type: 'canvasArrow' as const,
      source: edge.fromNode,
      target: edge.toNode,
      sourceHandle: handleOf(optionalString(edge.fromSide)),
      targetHandle: handleOf(optionalString(edge.toSide)),
      markerStart: fromEnd !== undefined && fromEnd !== 'none' ? arrowhead(resolvedColor) : undefined,
      markerEnd: toEnd !== 'none' ? arrowhead(resolvedColor) : undefined,
      data: defined({ color, resolvedColor, label, fromEnd, toEnd }),
    });
  });
  return { nodes: [...free, ...grouped], edges };
}

function drawnSize(card: CanvasCard): { width: number; height: number } {
  return {
    width: card.width ?? card.data.storedWidth,
    height: card.height ?? card.data.storedHeight,
  };
}

export function graphToDocument(graph: CanvasGraph): CanvasDocument {
  const byId = new Map(graph.nodes.map((card) => [card.id, card]));
  // A stable sort: cards with the same stacking order keep their order.
  const ordered = graph.nodes
    .map((card, index) => ({ card, index }))
    .sort((a, b) => (a.card.zIndex ?? 0) - (b.card.zIndex ?? 0) || a.index - b.index)
    .map(({ card }) => card);
  const nodes = ordered.map((card): CanvasNodeDocument => {
    const parent = card.parentId === undefined ? undefined : byId.get(card.parentId);
    const x = card.position.x + (parent?.position.x ?? 0);
    const y = card.position.y + (parent?.position.y ?? 0);
    const folded = card.type === 'group' && card.data.isCollapsed === true;
    const size = folded ? COLLAPSED_GROUP_SIZE : drawnSize(card);
    const { data } = card;
    return {
      id: card.id,
      x: Math.round(x),
      y: Math.round(y),
      width: Math.round(size.width),
      height: Math.round(size.height),
      color: data.color,
      type: card.type ?? 'text',
      text: data.text,
      file: data.file,
      subpath: data.subpath,
      url: data.url,
      label: data.label,
      background: data.background,
      backgroundStyle: data.backgroundStyle,
      isCollapsed: data.isCollapsed,
      expandedWidth: data.expandedWidth,
      expandedHeight: data.expandedHeight,
    };
  });
  const edges = graph.edges.map((arrow): CanvasEdgeDocument => {
    const data = arrow.data ?? {};
    return {
      id: arrow.id,
      fromNode: arrow.source,
      toNode: arrow.target,
      fromSide: sideOf(arrow.sourceHandle),
      toSide: sideOf(arrow.targetHandle),
      fromEnd: data.fromEnd ?? (arrow.markerStart ? 'arrow' : 'none'),
      toEnd: data.toEnd ?? (arrow.markerEnd ? 'arrow' : 'none'),
      color: data.color,
      label: data.label,
    };
  });
  return { nodes, edges };
}

function whole(value: number): number {
  return Math.round(value);
}

/** A card with exactly the written fields, in the written order. */
function writtenNode(node: CanvasNodeDocument): Record<string, unknown> {
  const out: Record<string, unknown> = {
    id: node.id,
    x: whole(node.x),
    y: whole(node.y),
    width: whole(node.width),
    height: whole(node.height),
  };
  if (typeof node.color === 'string') out.color = node.color;
  out.type = node.type;
  switch (node.type) {
    case 'text':
      out.text = typeof node.text === 'string' ? node.text : '';
      break;
    case 'file':
      out.file = typeof node.file === 'string' ? node.file : '';
      if (typeof node.subpath === 'string') out.subpath = node.subpath;
      break;
    case 'link':
      out.url = typeof node.url === 'string' ? node.url : '';
      break;
    case 'group':
      if (typeof node.label === 'string' && node.label !== '') out.label = node.label;
      if (typeof node.background === 'string') out.background = node.background;
      if (typeof node.backgroundStyle === 'string') out.backgroundStyle = node.backgroundStyle;
      if (typeof node.isCollapsed === 'boolean') out.isCollapsed = node.isCollapsed;
      if (isNumber(node.expandedWidth)) out.expandedWidth = whole(node.expandedWidth);
      if (isNumber(node.expandedHeight)) out.expandedHeight = whole(node.expandedHeight);
      break;
  }
  return out;
}

function writtenEdge(edge: CanvasEdgeDocument): Record<string, unknown> {
  const out: Record<string, unknown> = { id: edge.id, fromNode: edge.fromNode, toNode: edge.toNode };
  if (handleOf(edge.fromSide)) out.fromSide = edge.fromSide;
  if (handleOf(edge.toSide)) out.toSide = edge.toSide;
  if (typeof edge.fromEnd === 'string' && edge.fromEnd !== 'none') out.fromEnd = edge.fromEnd;
  if (typeof edge.toEnd === 'string' && edge.toEnd !== 'arrow') out.toEnd = edge.toEnd;
  if (typeof edge.color === 'string') out.color = edge.color;
  if (typeof edge.label === 'string' && edge.label !== '') out.label = edge.label;
  return out;
}

/** Two-space JSON, keys in the fixed order, whole numbers, one final line feed. */
export function serializeCanvas(document: CanvasDocument): string {
  const written = { nodes: document.nodes.map(writtenNode), edges: document.edges.map(writtenEdge) };
  return `${JSON.stringify(written, null, 2)}\n`;
}
