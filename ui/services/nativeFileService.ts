// The local file service inside the desktop host: opaque ids over absolute paths, reached
// only through the host's folder commands and fs operations. The host does the careful
// parts in one call each: a save replaces the note atomically (or in place where that is
// refused) keeping its mode and links, checking the revision in the same call; creating
// never opens an existing entry; renames and moves never replace one.
import { formatMessage, messages } from '../shell/messages';
import { isWindowsHost } from './platform';
import { STORAGE_KEYS } from '../shell/storageKeys';
import { base64ToBytes, bytesToBase64 } from './base64';
import {
  copyName,
  EntryExistsError,
  MoveNeedsCopyError,
  listingOrder,
  uniqueName,
  WriteConflictError,
  type FileInfo,
  type FileNode,
  type FileService,
  type RevisionToken,
  type RootFolderNode,
  type TrackedWriteOptions,
} from './fileService';
import { invoke, isHostPresent } from './hostBridge';
import { isSupportedFile } from './supportedFiles';

const OS_CODES = {
  windows: { missing: [2, 3], exists: [80, 183], otherDrive: [17] },
  other: { missing: [2], exists: [17], otherDrive: [18] },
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

export function isMissing(error: unknown, windows: boolean): boolean {
  return codeIn(error, (windows ? OS_CODES.windows : OS_CODES.other).missing);
}

/** A rename refused because the two places lie on different drives. */
export function isOtherDrive(error: unknown, windows: boolean): boolean {
  return codeIn(error, (windows ? OS_CODES.windows : OS_CODES.other).otherDrive);
}

/** The host refused to create, rename or move onto a name another entry holds. */
export function isEntryExists(error: unknown, windows: boolean): boolean {
  return codeIn(error, (windows ? OS_CODES.windows : OS_CODES.other).exists);
}

function revisionOf(mtime: number | null): RevisionToken {
  return mtime === null ? null : `mtime:${mtime}`;
}

/**
 * The modification time a revision token stands for: a number, null for "no file", or
 * undefined for a token no file of this service can be at (another service's, say).
 */
function expectedMtime(token: RevisionToken): number | null | undefined {
  if (token === null) return null;
  if (!token.startsWith('mtime:')) return undefined;
  const mtime = Number(token.slice('mtime:'.length));
  return Number.isFinite(mtime) && revisionOf(mtime) === token ? mtime : undefined;
}

/** Names the host can be asked to create: no separator, no NUL, not "", "." or "..". */
export function isAcceptableName(name: string, windows: boolean): boolean {
  if (name === '' || name === '.' || name === '..') return false;
  if (name.includes('/') || name.includes('\0')) return false;
  return !(windows && name.includes('\\'));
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

const MAX_NAME_BYTES = 255;

/** The name of a temporary file beside the entry `name`: the name, 8 random characters and ".mirel-tmp", or without the name where that is too long. */
export function temporaryName(name: string, uuid: string): string {
  const tag = `${uuid.slice(0, 8)}.mirel-tmp`;
  const full = `${name}.${tag}`;
  return new TextEncoder().encode(full).length > MAX_NAME_BYTES ? tag : full;
}

/** The folder's own name; a picked path may end in a separator. */
function folderName(path: string, windows: boolean): string {
  const trimmed = path.replace(windows ? /[/\\]+$/ : /\/+$/, '');
  const cut = Math.max(trimmed.lastIndexOf('/'), windows ? trimmed.lastIndexOf('\\') : -1);
  return trimmed.slice(cut + 1) || path;
}

export interface NativeFileServiceOptions {
  randomUUID?: () => string;
  /** Where "nolvik:hostDirPaths" lives. */
  storage?: StorageLike | null;
}

export class NativeFileService implements FileService {
  private readonly paths = new Map<string, string>();
  private readonly pathIds = new Map<string, string>();
  private readonly randomUUID: () => string;
  private readonly storage: StorageLike | undefined | null;

  constructor(options: NativeFileServiceOptions = {}) {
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
    // Ids still recorded at the new place belong to entries gone from it before the rename.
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

  /** The folder's entries with their kinds; the host reports a symbolic link as what it leads to. */
  private async entriesOf(folder: string): Promise<{ name: string; type: FileNode['type'] }[]> {
    const entries = await invoke('fs.read_dir', { path: folder });
    return entries.map((e) => ({ name: e.name, type: e.isDirectory ? 'folder' : 'file' }));
  }

  private nodesOf(folderId: string, folder: string, entries: { name: string; type: FileNode['type'] }[]): FileNode[] {
    return entries.map((e) => ({ id: this.idForPath(`${folder}/${e.name}`), name: e.name, type: e.type, parentId: folderId }));
  }

  async listDirectory(folderId: string): Promise<FileNode[]> {
    const folder = this.pathOf(folderId, 'Directory not found: ');
    return this.nodesOf(folderId, folder, listingOrder(await this.entriesOf(folder), isSupportedFile));
  }

  async listAllEntries(folderId: string): Promise<FileNode[]> {
    const folder = this.pathOf(folderId, 'Directory not found: ');
    return this.nodesOf(folderId, folder, await this.entriesOf(folder));
  }

  async readFile(id: string): Promise<string> {
    return invoke('fs.read_text_file', { path: this.pathOf(id, 'File not found: ') });
  }

  async readBytes(id: string): Promise<Uint8Array> {
    return base64ToBytes(await invoke('fs.read_file', { path: this.pathOf(id, 'File not found: ') }));
  }

  async writeBytes(id: string, bytes: Uint8Array): Promise<void> {
    await invoke('fs.write_file', { path: this.pathOf(id, 'File not found: '), base64: bytesToBase64(bytes) });
  }

  async writeFile(id: string, text: string): Promise<void> {
    await invoke('fs.save_text_file', { path: this.pathOf(id, 'File not found: '), text });
  }

  async writeFileTracked(id: string, text: string, options: TrackedWriteOptions = {}): Promise<{ revision: RevisionToken }> {
    const path = this.pathOf(id, 'File not found: ');
    const { ifMatch } = options;
    if (ifMatch === undefined) {
      const answer = await invoke('fs.save_text_file', { path, text });
      return { revision: 'conflict' in answer ? null : revisionOf(answer.mtime) };
    }
    const expected = expectedMtime(ifMatch);
    if (expected === undefined) throw new WriteConflictError(id, ifMatch, await this.currentRevision(id));
    const answer = await invoke('fs.save_text_file', { path, text, expectedMtime: expected });
    if ('conflict' in answer) throw new WriteConflictError(id, ifMatch, revisionOf(answer.conflict.mtime));
    return { revision: revisionOf(answer.mtime) };
  }

  /** The revision, null when the file is missing. */
  private async currentRevision(id: string): Promise<RevisionToken> {
    try {
      return await this.getRevision(id);
    } catch (error) {
      if (isMissing(error, isWindowsHost())) return null;
      throw error;
    }
  }

  async getRevision(id: string): Promise<RevisionToken> {
    const { lastModified } = await this.getFileInfo(id);
    return revisionOf(lastModified ?? null);
  }

  async getFileInfo(id: string): Promise<FileInfo> {
    const path = this.pathOf(id, 'Path not found: ');
    const stat = await invoke('fs.stat', { path });
    const info: FileInfo = { name: nameOf(path), type: stat.isDirectory ? 'folder' : 'file', path };
    if (!stat.isDirectory) info.size = stat.size;
    if (stat.mtime !== null) info.lastModified = stat.mtime;
    return info;
  }

  /** Runs a host call that must not touch an existing entry, telling that refusal apart. */
  private async refusingExisting<T>(name: string, call: () => Promise<T>): Promise<T> {
    try {
      return await call();
    } catch (error) {
      if (isEntryExists(error, isWindowsHost())) throw new EntryExistsError(name);
      throw error;
    }
  }

  async createFile(folderId: string, name: string): Promise<FileNode> {
    const folder = this.pathOf(folderId, 'Parent not found: ');
    this.checkName(name);
    const path = `${folder}/${name}`;
    await this.refusingExisting(name, () => invoke('fs.write_text_file', { path, text: '', createNew: true }));
    return { id: this.idForPath(path), name, type: 'file', parentId: folderId };
  }

  async createFileWithBytes(folderId: string, name: string, bytes: Uint8Array): Promise<FileNode> {
    const folder = this.pathOf(folderId, 'Parent not found: ');
    this.checkName(name);
    const path = `${folder}/${name}`;
    await this.writeNewFile(path, bytesToBase64(bytes));
    return { id: this.idForPath(path), name, type: 'file', parentId: folderId };
  }

  /**
   * Creates `path` holding `base64`'s bytes, never over an existing entry (EntryExistsError).
   * Written beside it under a temporary name first and then renamed without replacing, so
   * that a crash part way leaves a temporary file, never a short one under the name.
   */
  private async writeNewFile(path: string, base64: string): Promise<void> {
    const temp = `${parentOf(path)}/${temporaryName(nameOf(path), this.randomUUID())}`;
    await invoke('fs.write_file', { path: temp, base64, createNew: true });
    try {
      await this.refusingExisting(nameOf(path), () => invoke('fs.rename', { from: temp, to: path, noReplace: true }));
    } catch (error) {
      await invoke('fs.remove', { path: temp, recursive: false }).catch((cleanup: unknown) =>
        console.warn('[nativeFileService] could not remove', temp, cleanup),
      );
      throw error;
    }
  }

  async createFolder(folderId: string, name: string): Promise<FileNode> {
    const folder = this.pathOf(folderId, 'Parent not found: ');
    this.checkName(name);
    const path = `${folder}/${name}`;
    await this.refusingExisting(name, () => invoke('fs.mkdir', { path }));
    return { id: this.idForPath(path), name, type: 'folder', parentId: folderId };
  }

  async duplicateFile(id: string): Promise<FileNode> {
    const path = this.pathOf(id, 'File not found: ');
    const bytes = await invoke('fs.read_file', { path });
    const folder = parentOf(path);
    const folderId = this.pathIds.get(folder) ?? [...this.paths].find(([, p]) => p === folder)?.[0];
    if (folderId === undefined) throw new Error('Parent not found for: ' + id);
    // A free name against what is on disk now, hidden and unlisted files included, ignoring
    // case for disks that do; one taken meanwhile moves the copy on to the next.
    const taken = (await invoke('fs.read_dir', { path: folder })).map((e) => e.name);
    for (;;) {
      const name = uniqueName(copyName(nameOf(path)), taken);
      const copy = `${folder}/${name}`;
      try {
        await this.writeNewFile(copy, bytes);
        return { id: this.idForPath(copy), name, type: 'file', parentId: folderId };
      } catch (error) {
        if (!(error instanceof EntryExistsError)) throw error;
        taken.push(name);
      }
    }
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
    if (target !== path) {
      await this.refusingExisting(newName, () => invoke('fs.rename', { from: path, to: target, noReplace: true }));
      this.repath(id, path, target);
    }
    return { id, name: newName, type: 'file' };
  }

  async moveFile(id: string, folderId: string): Promise<FileNode> {
    const path = this.paths.get(id);
    const folder = this.paths.get(folderId);
    if (path === undefined || folder === undefined) throw new Error(formatMessage(messages.ERR_MOVE_PATH_NOT_FOUND));
    const name = nameOf(path);
    const target = `${folder}/${name}`;
    if (target !== path) {
      try {
        await this.refusingExisting(name, () => invoke('fs.rename', { from: path, to: target, noReplace: true }));
      } catch (error) {
        if (isOtherDrive(error, isWindowsHost())) throw new MoveNeedsCopyError(name);
        throw error;
      }
      this.repath(id, path, target);
    }
    return { id, name, type: 'file', parentId: folderId };
  }

  isSupportedFile(name: string): boolean {
    return isSupportedFile(name);
  }
}
