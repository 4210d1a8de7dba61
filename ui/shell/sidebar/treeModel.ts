// What the tree shows, as plain data: the visible rows in order, labels, the names the
// inline fields produce, and the small rules of the sidebar that are worth testing alone.
import type { FileNode, RootFolderNode } from '../../services/fileService';
import { messages } from '../messages';

export interface VisibleRow {
  id: string;
  type: 'file' | 'folder';
  name: string;
  /** 0 for a root's direct entries. */
  depth: number;
  rootId: string;
  /** The folder the row is listed in: the root itself at depth 0. */
  parentId: string;
}

/**
 * Every root's entries depth-first, descending only into expanded folders whose children
 * have been loaded. A folder met again on its own path (a root opened inside another
 * root's tree) is shown but not descended into twice.
 */
export function visibleRows(
  directories: readonly RootFolderNode[],
  expandedFolders: ReadonlySet<string>,
  folderChildren: Readonly<Record<string, FileNode[]>>,
): VisibleRow[] {
  const rows: VisibleRow[] = [];
  for (const root of directories) {
    const path = new Set<string>([root.id]);
    const walk = (entries: readonly FileNode[], depth: number, parentId: string) => {
      for (const entry of entries) {
        rows.push({ id: entry.id, type: entry.type, name: entry.name, depth, rootId: root.id, parentId });
        if (entry.type !== 'folder' || !expandedFolders.has(entry.id) || path.has(entry.id)) continue;
        const children = folderChildren[entry.id];
        if (!children || children.length === 0) continue;
        path.add(entry.id);
        walk(children, depth + 1, entry.id);
        path.delete(entry.id);
      }
    };
    walk(root.children, 0, root.id);
  }
  return rows;
}

/** The ids of the visible files, in tree order: the list range selection spans. */
export function visibleFileIds(rows: readonly VisibleRow[]): string[] {
  return rows.filter((row) => row.type === 'file').map((row) => row.id);
}

/** Arrow-key focus over `count` rows; from nowhere or past either end it wraps. */
export function moveFocus(current: number, count: number, direction: 'next' | 'previous'): number {
  if (count <= 0) return -1;
  if (direction === 'next') return current < 0 || current >= count - 1 ? 0 : current + 1;
  return current <= 0 || current >= count ? count - 1 : current - 1;
}

/** A file's name without its last extension, unless nothing would be left. */
export function displayLabel(name: string, type: 'file' | 'folder'): string {
  if (type === 'folder') return name;
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

/** The text selected when a name field opens: the base name, or everything. */
export function nameSelection(name: string, selectBase: boolean): [start: number, end: number] {
  const dot = name.lastIndexOf('.');
  return selectBase && dot > 0 ? [0, dot] : [0, name.length];
}

/** What an inline create field commits: null for nothing, a note name gets ".md". */
export function nameToCreate(input: string, kind: 'file' | 'folder'): string | null {
  const name = input.trim();
  if (name === '') return null;
  return kind === 'file' && !name.includes('.') ? `${name}.md` : name;
}

/**
 * A click on a root's header: collapse every expanded folder below it, or, when none is,
 * expand its direct sub-folders (deeper levels keep their state).
 */
export function rootToggle(
  root: RootFolderNode,
  expandedFolders: ReadonlySet<string>,
  folderChildren: Readonly<Record<string, FileNode[]>>,
): { collapse: string[] } | { expand: string[] } {
  const loaded: string[] = [];
  const seen = new Set<string>([root.id]);
  const walk = (entries: readonly FileNode[]) => {
    for (const entry of entries) {
      if (entry.type !== 'folder' || seen.has(entry.id)) continue;
      seen.add(entry.id);
      loaded.push(entry.id);
      const children = folderChildren[entry.id];
      if (children) walk(children);
    }
  };
  walk(root.children);
  const expanded = loaded.filter((id) => expandedFolders.has(id));
  if (expanded.length > 0) return { collapse: expanded };
  return { expand: root.children.filter((entry) => entry.type === 'folder').map((entry) => entry.id) };
}

const SIZE_UNITS = ['B', 'KB', 'MB', 'GB'] as const;

/** 512 B, 1.5 KB, 2.0 MB; the largest unit is GB, also for sizes beyond it. */
export function formatFileSize(bytes: number): string {
  if (bytes === 0) return messages.FILE_INFO_ZERO_BYTES;
  let exponent = 0;
  while (exponent < SIZE_UNITS.length - 1 && bytes >= 1024 ** (exponent + 1)) exponent++;
  if (exponent === 0) return `${bytes} B`;
  return `${(bytes / 1024 ** exponent).toFixed(1)} ${SIZE_UNITS[exponent]}`;
}

/** The auto-lock time in words: "Off", "1h" or minutes such as "15m". */
export function lockTimeoutLabel(minutes: number): string {
  if (minutes === 0) return messages.ENCRYPT_AUTO_LOCK_OFF;
  return minutes === 60 ? '1h' : `${minutes}m`;
}

/** The settings button's own text: a dash while auto-lock is off. */
export function lockTimeoutButtonText(minutes: number): string {
  return minutes === 0 ? '–' : lockTimeoutLabel(minutes);
}

/** Where a row stands among its folder's entries, for assistive technology. */
export interface SiblingPosition {
  /** 1-based. */
  position: number;
  count: number;
}

/**
 * Each row's place among the entries of the folder it is listed in. An expanded folder shows
 * all its entries, so counting the visible rows gives the real numbers, drawn or not.
 */
export function siblingPositions(rows: readonly VisibleRow[]): SiblingPosition[] {
  const parentKey = (row: VisibleRow) => `${row.rootId}\u0000${row.parentId}`;
  const counts = new Map<string, number>();
  const positions = rows.map((row) => {
    const key = parentKey(row);
    const position = (counts.get(key) ?? 0) + 1;
    counts.set(key, position);
    return { position, count: 0 };
  });
  rows.forEach((row, index) => {
    positions[index].count = counts.get(parentKey(row)) ?? 0;
  });
  return positions;
}

/** How long after a typed character the next one still adds to the same search. */
export const TYPE_AHEAD_MS = 500;

/**
 * The item type-ahead lands on: the next one after `from` (wrapping) whose label starts with
 * `query`, ignoring case. A longer query may stay on `from` itself; a run of one repeated
 * character cycles through the items starting with it. -1 when none matches.
 */
export function typeAheadIndex(labels: readonly string[], from: number, query: string): number {
  if (labels.length === 0 || query === '') return -1;
  const lower = query.toLocaleLowerCase();
  const repeated = [...lower].every((char) => char === lower[0]);
  const prefix = repeated ? lower[0] : lower;
  const start = repeated || from < 0 ? from + 1 : from;
  for (let step = 0; step < labels.length; step++) {
    const index = (((start + step) % labels.length) + labels.length) % labels.length;
    if (labels[index].toLocaleLowerCase().startsWith(prefix)) return index;
  }
  return -1;
}
