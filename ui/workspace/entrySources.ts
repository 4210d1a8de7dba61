// Where an entry lives: the source of the opened root above it, else what was learned
// about the id earlier (cloud ids are remembered across runs, transferred ids for the run).
import type { SourceKind } from '../services/fileService';
import { readFileSources, writeFileSources } from './persistedMaps';
import { rootOf, type TreeView } from './treeLookups';

type CloudSource = Exclude<SourceKind, 'local'>;

const fileSources = readFileSources();
const transferSources = new Map<string, SourceKind>();

export function rememberCloudSource(id: string, source: CloudSource): void {
  if (fileSources.get(id) === source) return;
  fileSources.delete(id);
  fileSources.set(id, source);
  writeFileSources(fileSources);
}

/** Notes many ids of one cloud source with a single write of the record (a folder scan's listings). */
export function rememberCloudSources(ids: Iterable<string>, source: CloudSource): void {
  let changed = false;
  for (const id of ids) {
    if (fileSources.get(id) === source) continue;
    fileSources.delete(id);
    fileSources.set(id, source);
    changed = true;
  }
  if (changed) writeFileSources(fileSources);
}

/** Notes the source of an id created while copying between sources. */
export function rememberTransferSource(id: string, source: SourceKind): void {
  transferSources.set(id, source);
}

export function sourceOfEntry(state: TreeView, id: string): SourceKind {
  const root = rootOf(state, id);
  if (root) {
    if (root.source !== 'local') rememberCloudSource(id, root.source);
    return root.source;
  }
  return fileSources.get(id) ?? transferSources.get(id) ?? 'local';
}
