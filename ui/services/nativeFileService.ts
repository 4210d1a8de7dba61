// The local file service inside the desktop host: opaque ids over absolute paths, reached
// only through the host's folder commands and fs operations. Saves go through a temporary
// file and a rename so a crash never leaves a half-written note; folders and notes that
// refuse that (read-only folders, files owned by someone else) are written in place.
import { formatMessage, messages } from '../shell/messages';
import { isWindowsHost } from './platform';
import { STORAGE_KEYS } from '../shell/storageKeys';
import {
  copyName,
  listingOrder,
  trackedWrite,
  uniqueName,
  type FileInfo,
  type FileNode,
  type FileService,
  type RevisionToken,
  type RootFolderNode,
  type TrackedWriteOptions,
} from './fileService';
import { invoke, isHostPresent } from './hostBridge';
import { isSupportedFile } from './supportedFiles';

const REFUSAL_MEMORY_MS = 60_000;
const MAX_NAME_BYTES = 255;
const RENAME_RETRY_DELAY_MS = 75;
const TEMP_SUFFIX = '.mirel-tmp';

// Windows keeps a file busy while an indexer or antivirus scanner has it open, so a
// rename there deserves a few tries; elsewhere a refusal does not go away by waiting.
const renameAttempts = (windows: boolean) => (windows ? 4 : 1);

const OS_CODES = {
  windows: { writeRefusal: [5], renameRefusal: [5, 32, 33], missing: [2, 3] },
  other: { writeRefusal: [1, 13], renameRefusal: [1, 13], missing: [2] },
} as const;

/** The N of the first "(os error N)" in an error's text, or null. */
export function osErrorCode(error: unknown): number | null {
  const text = error instanceof Error ? error.message : String(error);
  const match = /\(os error (-?\d+)\)/.exec(text);
  return match ? Number(match[1]) : null;
}

function codeIn(error: unknown, codes: readonly number[]): boolean {
  const code = osErrorCode(error);
  return code !== null && codes.includes(code);
}

/** Whether the system refused creating the temporary file ("write") or replacing the note ("rename"). */
export function isRefusal(error: unknown, step: 'write' | 'rename', windows: boolean): boolean {
  const table = windows ? OS_CODES.windows : OS_CODES.other;
  return codeIn(error, step === 'write' ? table.writeRefusal : table.renameRefusal);
}

export function isMissing(error: unknown, windows: boolean): boolean {
  return codeIn(error, (windows ? OS_CODES.windows : OS_CODES.other).missing);
}

/** Names the host can be asked to create: no separator, no NUL, not "", "." or "..". */
export function isAcceptableName(name: string, windows: boolean): boolean {
  if (name === '' || name === '.' || name === '..') return false;
  if (name.includes('/') || name.includes('\0')) return false;
  return !(windows && name.includes('\\'));
}

const utf8 = new TextEncoder();

/**
 * The temporary file for saving `name` in `folder`: "name.<8 chars>.mirel-tmp", or just
 * "<8 chars>.mirel-tmp" when the long form would pass the 255-byte limit most file
 * systems put on a name.
 */
export function tempFilePath(folder: string, name: string, uuid: string): string {
  const tag = uuid.slice(0, 8);
  const full = `${name}.${tag}${TEMP_SUFFIX}`;
  return `${folder}/${utf8.encode(full).length > MAX_NAME_BYTES ? tag + TEMP_SUFFIX : full}`;
}

type StorageLike = Pick<Storage, 'getItem' | 'setItem'>;

/**
 * The folders the interface remembers, id → absolute path. Anything but a JSON object
 * counts as empty, and non-text values are dropped: the key outlives many versions.
 */
export function readHostDirPaths(storage: StorageLike | undefined | null): Record<string, string> {
  let parsed: unknown;
  try {
    const text = storage?.getItem(STORAGE_KEYS.HOST_DIR_PATHS);
    if (text == null) return {};
    parsed = JSON.parse(text);
  } catch {
    return {};
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {};
  const result: Record<string, string> = {};
  for (const [id, path] of Object.entries(parsed)) {
    if (typeof path === 'string') result[id] = path;
  }
  return result;
}

function writeHostDirPaths(storage: StorageLike | undefined | null, map: Record<string, string>): void {
  try {
    storage?.setItem(STORAGE_KEYS.HOST_DIR_PATHS, JSON.stringify(map));
  } catch {
    // A full or blocked storage only costs re-opening the folder by hand next run.
  }
}

function defaultStorage(): StorageLike | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

/**
 * Hands the folders remembered from runs before the host kept its own record to the
 * host, which takes them over only as its first folder command. Outside the host: false.
 */
export async function handOverStoredFolders(storage: StorageLike | undefined | null = defaultStorage()): Promise<boolean> {
  if (!isHostPresent()) return false;
  return invoke('adopt_folders', { paths: Object.values(readHostDirPaths(storage)) });
}

function parentOf(path: string): string {
  return path.slice(0, path.lastIndexOf('/'));
}

function nameOf(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

/** The folder's own name; a picked path may end in a separator. */
function folderName(path: string, windows: boolean): string {
  const trimmed = path.replace(windows ? /[/\\]+$/ : /\/+$/, '');
  const cut = Math.max(trimmed.lastIndexOf('/'), windows ? trimmed.lastIndexOf('\\') : -1);
  return trimmed.slice(cut + 1) || path;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Paths that recently refused an atomic save, so the next saves skip straight to writing in place. */
class RefusalMemory {
  private readonly refusedUntil = new Map<string, number>();
  constructor(private readonly now: () => number) {}

  remember(path: string): void {
    this.refusedUntil.set(path, this.now() + REFUSAL_MEMORY_MS);
  }

  refusedRecently(path: string): boolean {
    const until = this.refusedUntil.get(path);
    if (until === undefined) return false;
    if (this.now() < until) return true;
    this.refusedUntil.delete(path);
    return false;
  }
}

export interface NativeFileServiceOptions {
  /** Milliseconds since 1970; the refusal memory runs on it. */
  now?: () => number;
  randomUUID?: () => string;
  /** Where "nolvik:hostDirPaths" lives. */
  storage?: StorageLike | null;
}

export class NativeFileService implements FileService {
  private readonly paths = new Map<string, string>();
  private readonly pathIds = new Map<string, string>();
  private readonly refusals: RefusalMemory;
  private readonly randomUUID: () => string;
  private readonly storage: StorageLike | undefined | null;

  constructor(options: NativeFileServiceOptions = {}) {
    this.refusals = new RefusalMemory(options.now ?? Date.now);
    this.randomUUID = options.randomUUID ?? (() => crypto.randomUUID());
    this.storage = options.storage === undefined ? defaultStorage() : options.storage;
  }

  // --- ids and paths -------------------------------------------------------------

  private idForPath(path: string): string {
    let id = this.pathIds.get(path);
    if (id === undefined) {
      id = this.randomUUID();
      this.pathIds.set(path, id);
      this.paths.set(id, path);
    }
    return id;
  }

  /** Paths of `path` and of everything below it, with their ids. */
  private entriesAt(path: string): [string, string][] {
    const below = path + '/';
    return [...this.pathIds].filter(([p]) => p === path || p.startsWith(below));
  }

  private forget(path: string): void {
    for (const [p, id] of this.entriesAt(path)) {
      this.pathIds.delete(p);
      if (this.paths.get(id) === p) this.paths.delete(id);
    }
  }

  private repath(id: string, oldPath: string, newPath: string): void {
    const moving = this.entriesAt(oldPath);
    // Whatever the rename replaced at the new place is gone.
    this.forget(newPath);
    for (const [p] of moving) this.pathIds.delete(p);
    for (const [p, movingId] of moving) {
      const moved = newPath + p.slice(oldPath.length);
      this.pathIds.set(moved, movingId);
      this.paths.set(movingId, moved);
    }
    this.paths.set(id, newPath);
    this.pathIds.set(newPath, id);
  }

  private pathOf(id: string, notFound: string): string {
    const path = this.paths.get(id);
    if (path === undefined) throw new Error(notFound + id);
    return path;
  }

  private checkName(name: string): void {
    if (!isAcceptableName(name, isWindowsHost())) {
      throw new Error(formatMessage(messages.ERR_NAME_HAS_SEPARATOR, { name }));
    }
  }

  // --- folders of the workspace -------------------------------------------------------

  private remember(id: string, path: string): void {
    this.paths.set(id, path);
    if (!this.pathIds.has(path)) this.pathIds.set(path, id);
  }

  private dropId(id: string): void {
    const path = this.paths.get(id);
    this.paths.delete(id);
    if (path === undefined || this.pathIds.get(path) !== id) return;
    // Another opened root may share the path; entries below keep resolving through it.
    const other = [...this.paths].find(([, p]) => p === path);
    if (other) this.pathIds.set(path, other[0]);
    else this.pathIds.delete(path);
  }

  private async rootNode(id: string, path: string): Promise<RootFolderNode> {
    const children = await this.listDirectory(id);
    return { id, name: folderName(path, isWindowsHost()), source: 'local', children };
  }

  async addDirectory(): Promise<RootFolderNode> {
    const path = await invoke('pick_folder');
    if (path === null) throw new Error(formatMessage(messages.ERR_NO_DIR_SELECTED));
    const id = this.randomUUID();
    this.remember(id, path);
    writeHostDirPaths(this.storage, { ...readHostDirPaths(this.storage), [id]: path });
    return this.rootNode(id, path);
  }

  async restoreDirectory(folderId: string): Promise<RootFolderNode | null> {
    const path = readHostDirPaths(this.storage)[folderId];
    if (path === undefined) return null;
    try {
      await invoke('allow_directory', { path });
      this.remember(folderId, path);
      return await this.rootNode(folderId, path);
    } catch {
      // The folder may be on a drive that is not mounted today: keep it for the next run.
      this.dropId(folderId);
      return null;
    }
  }

  async forgetDirectory(folderId: string): Promise<void> {
    const stored = readHostDirPaths(this.storage);
    const path = this.paths.get(folderId) ?? stored[folderId];
    this.dropId(folderId);
    delete stored[folderId];
    writeHostDirPaths(this.storage, stored);
    if (path !== undefined && !Object.values(stored).includes(path)) {
      await invoke('forget_folder', { path });
    }
  }

  // --- entries -----------------------------------------------------------------------

  async listDirectory(folderId: string): Promise<FileNode[]> {
    const folder = this.pathOf(folderId, 'Directory not found: ');
    const entries = await invoke('fs.read_dir', { path: folder });
    const listed = listingOrder(
      entries.map((e) => ({ name: e.name, type: e.isDirectory ? ('folder' as const) : ('file' as const) })),
      isSupportedFile,
    );
    return listed.map((e) => ({
      id: this.idForPath(`${folder}/${e.name}`),
      name: e.name,
      type: e.type,
      parentId: folderId,
    }));
  }

  async readFile(id: string): Promise<string> {
    return invoke('fs.read_text_file', { path: this.pathOf(id, 'File not found: ') });
  }

  async writeFile(id: string, text: string): Promise<void> {
    const path = this.pathOf(id, 'File not found: ');
    const folder = parentOf(path);
    const windows = isWindowsHost();
    if (this.refusals.refusedRecently(folder) || this.refusals.refusedRecently(path)) {
      await invoke('fs.write_text_file', { path, text });
      return;
    }

    const temp = tempFilePath(folder, nameOf(path), this.randomUUID());
    try {
      await invoke('fs.write_text_file', { path: temp, text });
    } catch (error) {
      if (!isRefusal(error, 'write', windows)) {
        await this.removeTemp(temp);
        throw error;
      }
      if (await this.tempExists(temp)) await this.removeTemp(temp);
      return this.saveInPlace(folder, 'folder refuses new files', error, path, text);
    }

    let failure: unknown;
    for (let attempt = 1; ; attempt++) {
      try {
        await invoke('fs.rename', { from: temp, to: path });
        return;
      } catch (error) {
        failure = error;
        if (!isRefusal(error, 'rename', windows) || attempt >= renameAttempts(windows)) break;
        await sleep(RENAME_RETRY_DELAY_MS);
      }
    }
    await this.removeTemp(temp);
    if (!isRefusal(failure, 'rename', windows)) throw failure;
    return this.saveInPlace(path, 'the note refuses being replaced', failure, path, text);
  }

  private async saveInPlace(refusing: string, reason: string, error: unknown, path: string, text: string) {
    console.warn(`[nativeFileService] ${reason}; saving in place, not atomically:`, refusing, error);
    this.refusals.remember(refusing);
    await invoke('fs.write_text_file', { path, text });
  }

  private async removeTemp(temp: string): Promise<void> {
    try {
      await invoke('fs.remove', { path: temp });
    } catch (error) {
      console.warn('[nativeFileService] could not remove', temp, error);
    }
  }

  private async tempExists(temp: string): Promise<boolean> {
    try {
      return await invoke('fs.exists', { path: temp });
    } catch (error) {
      console.warn('[nativeFileService] could not check for', temp, error);
      return false;
    }
  }

  async writeFileTracked(id: string, text: string, options?: TrackedWriteOptions): Promise<{ revision: RevisionToken }> {
    return trackedWrite(this, (error) => isMissing(error, isWindowsHost()), id, text, options);
  }

  async getRevision(id: string): Promise<RevisionToken> {
    const { lastModified } = await this.getFileInfo(id);
    return lastModified === undefined ? null : `mtime:${lastModified}`;
  }

  async getFileInfo(id: string): Promise<FileInfo> {
    const path = this.pathOf(id, 'Path not found: ');
    const stat = await invoke('fs.stat', { path });
    const info: FileInfo = { name: nameOf(path), type: stat.isDirectory ? 'folder' : 'file', path };
    if (!stat.isDirectory) info.size = stat.size;
    if (stat.mtime !== null) info.lastModified = stat.mtime;
    return info;
  }

  async createFile(folderId: string, name: string): Promise<FileNode> {
    const folder = this.pathOf(folderId, 'Parent not found: ');
    this.checkName(name);
    const path = `${folder}/${name}`;
    await invoke('fs.write_text_file', { path, text: '' });
    return { id: this.idForPath(path), name, type: 'file', parentId: folderId };
  }

  async createFolder(folderId: string, name: string): Promise<FileNode> {
    const folder = this.pathOf(folderId, 'Parent not found: ');
    this.checkName(name);
    const path = `${folder}/${name}`;
    await invoke('fs.mkdir', { path });
    return { id: this.idForPath(path), name, type: 'folder', parentId: folderId };
  }

  async duplicateFile(id: string): Promise<FileNode> {
    const path = this.pathOf(id, 'File not found: ');
    const text = await this.readFile(id);
    const folder = parentOf(path);
    const folderId = this.pathIds.get(folder) ?? [...this.paths].find(([, p]) => p === folder)?.[0];
    if (folderId === undefined) throw new Error('Parent not found for: ' + id);
    // Never empty an existing entry: take a free name against what is on disk now,
    // hidden and unlisted files included, ignoring case for case-insensitive disks.
    const present = (await invoke('fs.read_dir', { path: folder })).map((e) => e.name);
    const copy = await this.createFile(folderId, uniqueName(copyName(nameOf(path)), present));
    await this.writeFile(copy.id, text);
    return copy;
  }

  async deleteFile(id: string): Promise<void> {
    const path = this.pathOf(id, 'File not found: ');
    await invoke('fs.remove', { path, recursive: true });
    this.forget(path);
    this.paths.delete(id);
  }

  async renameFile(id: string, newName: string): Promise<FileNode> {
    const path = this.pathOf(id, 'File not found: ');
    this.checkName(newName);
    const target = `${parentOf(path)}/${newName}`;
    await invoke('fs.rename', { from: path, to: target });
    this.repath(id, path, target);
    return { id, name: newName, type: 'file' };
  }

  async moveFile(id: string, folderId: string): Promise<FileNode> {
    const path = this.paths.get(id);
    const folder = this.paths.get(folderId);
    if (path === undefined || folder === undefined) throw new Error(formatMessage(messages.ERR_MOVE_PATH_NOT_FOUND));
    const name = nameOf(path);
    const target = `${folder}/${name}`;
    await invoke('fs.rename', { from: path, to: target });
    this.repath(id, path, target);
    return { id, name, type: 'file', parentId: folderId };
  }

  isSupportedFile(name: string): boolean {
    return isSupportedFile(name);
  }
}
