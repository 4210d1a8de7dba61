// The workspace's small records in browser storage: opened folders, where cloud ids
// live, and the revisions of cloud files. Reading is forgiving (the keys outlive many
// versions); writing failures only cost what the record would have saved.
import type { RevisionToken, SourceKind } from '../services/fileService';
import { STORAGE_KEYS } from '../shell/storageKeys';

export interface OpenDirRecord {
  id: string;
  name: string;
  source: SourceKind;
}

type CloudSource = Exclude<SourceKind, 'local'>;

export const MAX_FILE_SOURCES = 2000;
export const MAX_STORED_REVISIONS = 2000;

export function storage(): Storage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

/** The value stored under `key`; undefined when it is missing or not JSON. */
export function readJson(key: string): unknown {
  try {
    const text = storage()?.getItem(key);
    return text == null ? undefined : JSON.parse(text);
  } catch {
    return undefined;
  }
}

function writeJson(key: string, value: unknown): void {
  try {
    storage()?.setItem(key, JSON.stringify(value));
  } catch (error) {
    console.warn(`[fileSystemStore] could not write ${key}:`, error);
  }
}

const isSource = (value: unknown): value is SourceKind =>
  value === 'local' || value === 'google-drive' || value === 'onedrive';
const isCloudSource = (value: unknown): value is CloudSource => value === 'google-drive' || value === 'onedrive';

export function readOpenDirs(): OpenDirRecord[] {
  const value = readJson(STORAGE_KEYS.OPEN_DIRS);
  if (!Array.isArray(value)) return [];
  return value.filter(
    (r): r is OpenDirRecord =>
      typeof r === 'object' && r !== null && typeof r.id === 'string' && typeof r.name === 'string' && isSource(r.source),
  );
}

/** Adding moves the folder's record to the end. */
export function recordOpenDir(record: OpenDirRecord): void {
  writeJson(STORAGE_KEYS.OPEN_DIRS, [...readOpenDirs().filter((r) => r.id !== record.id), record]);
}

export function forgetOpenDir(id: string): void {
  writeJson(STORAGE_KEYS.OPEN_DIRS, readOpenDirs().filter((r) => r.id !== id));
}

/** Cloud ids and their source, oldest first; local ids are never recorded. */
export function readFileSources(): Map<string, CloudSource> {
  const value = readJson(STORAGE_KEYS.FILE_SOURCES);
  const map = new Map<string, CloudSource>();
  if (!Array.isArray(value)) return map;
  for (const pair of value) {
    if (Array.isArray(pair) && pair.length === 2 && typeof pair[0] === 'string' && isCloudSource(pair[1])) {
      map.delete(pair[0]);
      map.set(pair[0], pair[1]);
    }
  }
  return map;
}

export function writeFileSources(map: Map<string, CloudSource>): void {
  writeJson(STORAGE_KEYS.FILE_SOURCES, [...map].slice(-MAX_FILE_SOURCES));
}

export function readFileRevisions(): Record<string, string> {
  const value = readJson(STORAGE_KEYS.FILE_REVISIONS);
  const result: Record<string, string> = {};
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return result;
  for (const [id, token] of Object.entries(value)) if (typeof token === 'string') result[id] = token;
  return result;
}

/** Local files' "mtime:" revisions are worth nothing after the run and stay out. */
export function writeFileRevisions(revisions: Record<string, RevisionToken>): void {
  const kept = Object.entries(revisions).filter(
    (entry): entry is [string, string] => typeof entry[1] === 'string' && !entry[1].startsWith('mtime:'),
  );
  writeJson(STORAGE_KEYS.FILE_REVISIONS, Object.fromEntries(kept.slice(-MAX_STORED_REVISIONS)));
}
