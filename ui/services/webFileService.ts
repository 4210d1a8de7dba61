// The local file service in a plain browser tab: folders come through the browser's
// file-system access interface. Root handles survive reloads in the key-value database;
// every other handle lives in memory and is reached again by listing.
import { del, get, set } from 'idb-keyval';
import { formatMessage, messages } from '../shell/messages';
import {
  copyName,
  EntryExistsError,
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
import { isSupportedFile } from './supportedFiles';

// The parts of the file-system access interface that TypeScript's DOM library leaves out.
type PermissionMode = { mode: 'read' | 'readwrite' };
interface PermissionedHandle {
  queryPermission?(descriptor: PermissionMode): Promise<PermissionState>;
  requestPermission?(descriptor: PermissionMode): Promise<PermissionState>;
}
interface DirectoryPickerWindow {
  showDirectoryPicker(options: PermissionMode): Promise<FileSystemDirectoryHandle>;
}

type EntryHandle = FileSystemDirectoryHandle | FileSystemFileHandle;

interface Known {
  handle: EntryHandle;
  /** The folder it was listed or created in; null for a root. */
  parentId: string | null;
}

const DIR_KEY_PREFIX = 'mirel:dir:';
const READ_WRITE: PermissionMode = { mode: 'readwrite' };

function isNotFound(error: unknown): boolean {
  return error instanceof Error && error.name === 'NotFoundError';
}

/** The same refusal as the desktop service, before anything is touched. */
function checkName(name: string): void {
  if (name === '' || name === '.' || name === '..' || name.includes('/') || name.includes('\0')) {
    throw new Error(formatMessage(messages.ERR_NAME_HAS_SEPARATOR, { name }));
  }
}

function nodeType(handle: EntryHandle): FileNode['type'] {
  return handle.kind === 'directory' ? 'folder' : 'file';
}

async function writeContent(handle: FileSystemFileHandle, content: string | Blob | Uint8Array<ArrayBuffer>): Promise<void> {
  const stream = await handle.createWritable();
  try {
    await stream.write(content);
  } catch (error) {
    // Leave the file as it was rather than half written.
    await stream.abort().catch(() => {});
    throw error;
  }
  await stream.close();
}

/** The entry called `name` in `folder`, of either kind, or null when there is none. */
async function entryNamed(folder: FileSystemDirectoryHandle, name: string): Promise<EntryHandle | null> {
  try {
    return await folder.getFileHandle(name);
  } catch (error) {
    if (!(error instanceof Error)) throw error;
    if (error.name === 'TypeMismatchError') return folder.getDirectoryHandle(name);
    if (error.name === 'NotFoundError') return null;
    throw error;
  }
}

async function namesIn(folder: FileSystemDirectoryHandle): Promise<string[]> {
  const names: string[] = [];
  for await (const name of folder.keys()) names.push(name);
  return names;
}

/**
 * Makes a new entry `name` in `folder`. The browser only offers "open or create", so the
 * name is looked up first: an entry already there, listed or not, is never opened for
 * writing. A lookup also finds names that differ only in case on disks that ignore case.
 */
async function claim(folder: FileSystemDirectoryHandle, name: string, kind: EntryHandle['kind']): Promise<EntryHandle> {
  if ((await entryNamed(folder, name)) !== null) throw new EntryExistsError(name);
  return kind === 'file' ? folder.getFileHandle(name, { create: true }) : folder.getDirectoryHandle(name, { create: true });
}

/** Each copied entry by its path below the copy's top ("" for the top itself). */
type Copies = Map<string, EntryHandle>;

/** Fills `copy` from `source`, folders depth first. Bytes, not text: folders hold images and more. */
async function fill(source: EntryHandle, copy: EntryHandle, copies: Copies, path: string): Promise<void> {
  copies.set(path, copy);
  if (source.kind === 'file') {
    await writeContent(copy as FileSystemFileHandle, await source.getFile());
    return;
  }
  const folder = copy as FileSystemDirectoryHandle;
  for await (const [name, child] of source.entries()) {
    const childCopy =
      child.kind === 'file' ? await folder.getFileHandle(name, { create: true }) : await folder.getDirectoryHandle(name, { create: true });
    await fill(child, childCopy, copies, path === '' ? name : `${path}/${name}`);
  }
}

/**
 * Copies `source` whole into `target` as the new entry `name`. Fails with EntryExistsError
 * before making anything when the name is taken; any other failure removes the partial copy.
 */
async function copyWhole(source: EntryHandle, target: FileSystemDirectoryHandle, name: string): Promise<Copies> {
  const copies: Copies = new Map();
  const top = await claim(target, name, source.kind);
  try {
    await fill(source, top, copies, '');
  } catch (error) {
    await target.removeEntry(name, { recursive: true }).catch((cleanup: unknown) => {
      console.warn('[webFileService] could not remove the partial copy', name, cleanup);
    });
    throw error;
  }
  return copies;
}

/**
 * Removes the original of a finished copy. The copy is whole by then, so a failure here
 * leaves a second, possibly partial, original behind rather than failing the operation.
 */
async function removeOriginal(folder: FileSystemDirectoryHandle, name: string): Promise<void> {
  try {
    await folder.removeEntry(name, { recursive: true });
  } catch (error) {
    console.warn('[webFileService] copied, but could not remove the original', name, error);
  }
}

export class WebFileService implements FileService {
  private readonly handles = new Map<string, Known>();
  private readonly filePathToId = new Map<string, string>();

  async addDirectory(): Promise<RootFolderNode> {
    // Closing the picker rejects with the browser's AbortError, which callers ignore.
    const handle = await (window as unknown as DirectoryPickerWindow).showDirectoryPicker(READ_WRITE);
    const id = crypto.randomUUID();
    this.handles.set(id, { handle, parentId: null });
    await set(DIR_KEY_PREFIX + id, handle);
    return this.rootNode(id, handle);
  }

  async restoreDirectory(folderId: string): Promise<RootFolderNode | null> {
    // A browser without the file-system access interface has no folders to give back.
    if (typeof FileSystemDirectoryHandle === 'undefined') return null;
    const stored: unknown = await get(DIR_KEY_PREFIX + folderId);
    if (!(stored instanceof FileSystemDirectoryHandle)) return null;
    if (!(await this.hasReadWrite(stored))) {
      await del(DIR_KEY_PREFIX + folderId);
      return null;
    }
    this.handles.set(folderId, { handle: stored, parentId: null });
    return this.rootNode(folderId, stored);
  }

  async listDirectory(folderId: string): Promise<FileNode[]> {
    const folder = this.folder(folderId, 'Directory not found: ');
    const entries: { name: string; type: FileNode['type']; handle: EntryHandle }[] = [];
    for await (const [name, handle] of folder.entries()) {
      entries.push({ name, type: nodeType(handle), handle });
    }
    return listingOrder(entries, isSupportedFile).map(({ name, type, handle }) => ({
      id: this.remember(folderId, name, handle),
      name,
      type,
      parentId: folderId,
    }));
  }

  async readFile(id: string): Promise<string> {
    return (await this.file(id).getFile()).text();
  }

  async writeFile(id: string, text: string): Promise<void> {
    await writeContent(this.file(id), text);
  }

  async getRevision(id: string): Promise<RevisionToken> {
    const modified = (await this.file(id).getFile()).lastModified;
    return Number.isFinite(modified) ? `mtime:${modified}` : null;
  }

  /** A write that fails with WriteConflictError unless the file is still at `ifMatch` (null: missing). */
  async writeFileTracked(id: string, text: string, options: TrackedWriteOptions = {}): Promise<{ revision: RevisionToken }> {
    if (options.ifMatch !== undefined) {
      let current: RevisionToken;
      try {
        current = await this.getRevision(id);
      } catch (error) {
        if (!isNotFound(error)) throw error;
        current = null;
      }
      if (current !== options.ifMatch) throw new WriteConflictError(id, options.ifMatch, current);
    }
    await this.writeFile(id, text);
    try {
      return { revision: await this.getRevision(id) };
    } catch (error) {
      console.warn('[files] saved, but could not read the new modified time:', error);
      return { revision: null };
    }
  }

  async createFile(folderId: string, name: string): Promise<FileNode> {
    checkName(name);
    const folder = this.folder(folderId, 'Parent directory not found: ');
    const handle = await claim(folder, name, 'file');
    return { id: this.remember(folderId, name, handle), name, type: 'file', parentId: folderId };
  }

  async createFolder(folderId: string, name: string): Promise<FileNode> {
    checkName(name);
    const folder = this.folder(folderId, 'Parent directory not found: ');
    const handle = await claim(folder, name, 'directory');
    return { id: this.remember(folderId, name, handle), name, type: 'folder', parentId: folderId };
  }

  async duplicateFile(id: string): Promise<FileNode> {
    const known = this.handles.get(id);
    const parent = known?.parentId != null ? this.handles.get(known.parentId) : undefined;
    if (!known || known.handle.kind !== 'file' || !parent || parent.handle.kind !== 'directory') {
      throw new Error('Cannot duplicate: ' + id);
    }
    const folderId = known.parentId as string;
    // Every name counts, hidden and unsupported ones too; one taken meanwhile moves the copy on to the next.
    const taken = await namesIn(parent.handle);
    for (;;) {
      const name = uniqueName(copyName(known.handle.name), taken);
      try {
        const copy = (await copyWhole(known.handle, parent.handle, name)).get('') as EntryHandle;
        return { id: this.remember(folderId, name, copy), name, type: 'file', parentId: folderId };
      } catch (error) {
        if (!(error instanceof EntryExistsError)) throw error;
        taken.push(name);
      }
    }
  }

  async deleteFile(id: string): Promise<void> {
    const known = this.handles.get(id);
    const parent = known?.parentId != null ? this.handles.get(known.parentId) : undefined;
    if (!known || !parent || parent.handle.kind !== 'directory') throw new Error('Cannot delete: ' + id);
    await parent.handle.removeEntry(known.handle.name, { recursive: true });
    this.forget(id);
  }

  // The browser has no rename that refuses to replace, so renames and moves copy: the new
  // entry is made only where no entry holds the name, and the original goes only once the
  // copy is whole. The id stays, and so do the ids of everything below a folder: they are
  // pointed at the copies.

  async renameFile(id: string, newName: string): Promise<FileNode> {
    checkName(newName);
    const known = this.handles.get(id);
    if (!known) throw new Error('Cannot rename: ' + id);
    const folderId = known.parentId;
    const parent = folderId != null ? this.handles.get(folderId) : undefined;
    if (folderId == null || !parent || parent.handle.kind !== 'directory') {
      throw new Error('Parent directory not found for: ' + id);
    }
    const oldName = known.handle.name;
    const type = nodeType(known.handle);
    if (newName === oldName) return { id, name: oldName, type, parentId: folderId };

    const holder = await entryNamed(parent.handle, newName);
    let copies: Copies;
    if (holder === null) {
      copies = await copyWhole(known.handle, parent.handle, newName);
      await removeOriginal(parent.handle, oldName);
    } else if (await holder.isSameEntry(known.handle)) {
      copies = await this.renameCaseOnly(id, parent.handle, folderId, newName);
    } else {
      throw new EntryExistsError(newName);
    }
    this.repoint(id, folderId, newName, copies);
    return { id, name: newName, type, parentId: folderId };
  }

  /**
   * A case-only rename on a disk that ignores case, where both names are one entry: the
   * entry is copied aside under a hidden name, the original removed, and the copy brought
   * back under the new name. Should a step fail, the entry comes back under its old name.
   */
  private async renameCaseOnly(id: string, parent: FileSystemDirectoryHandle, folderId: string, newName: string): Promise<Copies> {
    const source = (this.handles.get(id) as Known).handle;
    const oldName = source.name;
    const aside = uniqueName(`.${oldName}.renaming`, await namesIn(parent));
    const asideHandle = (await copyWhole(source, parent, aside)).get('') as EntryHandle;
    let copies: Copies;
    try {
      await parent.removeEntry(oldName, { recursive: true });
      copies = await copyWhole(asideHandle, parent, newName);
    } catch (error) {
      throw await this.bringBack(id, asideHandle, parent, folderId, aside, oldName, error);
    }
    await removeOriginal(parent, aside);
    return copies;
  }

  /**
   * Puts the copy set aside back under the old name, over whatever a failed removal left
   * there, and gives the error to report: `cause`, or, when the entry stays set aside, one
   * that names where it is.
   */
  private async bringBack(
    id: string,
    aside: EntryHandle,
    parent: FileSystemDirectoryHandle,
    folderId: string,
    asideName: string,
    oldName: string,
    cause: unknown,
  ): Promise<unknown> {
    try {
      let copies: Copies;
      const left = await entryNamed(parent, oldName);
      if (left === null) {
        copies = await copyWhole(aside, parent, oldName);
      } else {
        // What a failed removal left is completed from the copy, never removed.
        copies = new Map();
        await fill(aside, left, copies, '');
      }
      this.repoint(id, folderId, oldName, copies);
      await removeOriginal(parent, asideName);
      return cause;
    } catch (error) {
      console.error('[webFileService] a rename failed and the entry could not be put back; it is kept as', asideName, error);
      const message = cause instanceof Error ? cause.message : String(cause);
      return new Error(`${message} (the entry is kept as "${asideName}")`, { cause });
    }
  }

  async moveFile(id: string, folderId: string): Promise<FileNode> {
    const known = this.handles.get(id);
    if (!known) throw new Error('Cannot move: ' + id);
    const parent = known.parentId != null ? this.handles.get(known.parentId) : undefined;
    if (!parent || parent.handle.kind !== 'directory') throw new Error('Parent directory not found for: ' + id);
    const target = this.folder(folderId, 'Parent directory not found: ');
    const name = known.handle.name;
    const type = nodeType(known.handle);
    // Already there: copying onto itself and deleting the original would lose the entry.
    if (await target.isSameEntry(parent.handle)) return { id, name, type, parentId: known.parentId as string };
    // A folder cannot go inside itself; the copy would never end.
    if (known.handle.kind === 'directory' && (await known.handle.resolve(target)) !== null) {
      throw new Error('Cannot move: ' + id);
    }
    const copies = await copyWhole(known.handle, target, name);
    await removeOriginal(parent.handle, name);
    this.repoint(id, folderId, name, copies);
    return { id, name, type, parentId: folderId };
  }

  async listAllEntries(folderId: string): Promise<FileNode[]> {
    const folder = this.folder(folderId, 'Directory not found: ');
    const nodes: FileNode[] = [];
    for await (const [name, handle] of folder.entries()) {
      nodes.push({ id: this.remember(folderId, name, handle), name, type: nodeType(handle), parentId: folderId });
    }
    return nodes;
  }

  async readBytes(id: string): Promise<Uint8Array> {
    return new Uint8Array(await (await this.file(id).getFile()).arrayBuffer());
  }

  async writeBytes(id: string, bytes: Uint8Array): Promise<void> {
    // The stream takes only bytes backed by a plain ArrayBuffer.
    const plain = bytes.buffer instanceof ArrayBuffer ? (bytes as Uint8Array<ArrayBuffer>) : new Uint8Array(bytes);
    await writeContent(this.file(id), plain);
  }

  async getFileInfo(id: string): Promise<FileInfo> {
    const known = this.handles.get(id);
    if (!known) throw new Error('Handle not found: ' + id);
    if (known.handle.kind === 'directory') return { name: known.handle.name, type: 'folder' };
    const file = await known.handle.getFile();
    return { name: known.handle.name, type: 'file', size: file.size, lastModified: file.lastModified };
  }

  isSupportedFile(name: string): boolean {
    return isSupportedFile(name);
  }

  private async rootNode(id: string, handle: FileSystemDirectoryHandle): Promise<RootFolderNode> {
    return { id, name: handle.name, source: 'local', children: await this.listDirectory(id) };
  }

  private async hasReadWrite(handle: FileSystemDirectoryHandle): Promise<boolean> {
    const permissions = handle as PermissionedHandle;
    try {
      if ((await permissions.queryPermission?.(READ_WRITE)) === 'granted') return true;
    } catch {
      // Unknown state: asking settles it.
    }
    try {
      return (await permissions.requestPermission?.(READ_WRITE)) === 'granted';
    } catch {
      // Without a user gesture the browser may refuse to ask at all; that is a refusal.
      return false;
    }
  }

  private folder(id: string, failure: string): FileSystemDirectoryHandle {
    const known = this.handles.get(id);
    if (!known || known.handle.kind !== 'directory') throw new Error(failure + id);
    return known.handle;
  }

  private file(id: string): FileSystemFileHandle {
    const known = this.handles.get(id);
    if (!known || known.handle.kind !== 'file') throw new Error('File handle not found: ' + id);
    return known.handle;
  }

  /** The id of `name` under `parentId`: the one handed out before, or a new one. */
  private remember(parentId: string, name: string, handle: EntryHandle): string {
    const key = `${parentId}:${name}`;
    let id = this.filePathToId.get(key);
    if (id === undefined) {
      id = crypto.randomUUID();
      this.filePathToId.set(key, id);
    }
    this.handles.set(id, { handle, parentId });
    return id;
  }

  /**
   * Points `id` at its copy `name` in the folder `parentId`, and every known id below it at
   * the copy at the same place below. An id whose entry was not copied (gone meanwhile) is dropped.
   */
  private repoint(id: string, parentId: string, name: string, copies: Copies): void {
    const known = this.handles.get(id) as Known;
    const below = this.pathsBelow(id);
    const oldKey = `${known.parentId}:${known.handle.name}`;
    if (this.filePathToId.get(oldKey) === id) this.filePathToId.delete(oldKey);
    // An id still recorded under the new name belongs to an entry that is no longer there.
    const newKey = `${parentId}:${name}`;
    const stale = this.filePathToId.get(newKey);
    if (stale !== undefined && stale !== id) this.forget(stale);
    this.filePathToId.set(newKey, id);
    this.handles.set(id, { handle: copies.get('') as EntryHandle, parentId });
    for (const [childId, path] of below) {
      const child = this.handles.get(childId);
      if (!child) continue;
      const copy = copies.get(path);
      if (copy) this.handles.set(childId, { handle: copy, parentId: child.parentId });
      else this.forget(childId);
    }
  }

  /** Every known id below `id`, with its path of names below it. */
  private pathsBelow(id: string): [string, string][] {
    const found: [string, string][] = [];
    for (const [childId, child] of this.handles) {
      const names: string[] = [];
      let at: Known | undefined = child;
      let atId = childId;
      while (at && at.parentId !== null && atId !== id) {
        names.unshift(at.handle.name);
        atId = at.parentId;
        at = this.handles.get(atId);
      }
      if (atId === id && childId !== id) found.push([childId, names.join('/')]);
    }
    return found;
  }

  /** Drops `id` and every id below it. */
  private forget(id: string): void {
    const doomed = new Set([id]);
    for (let grew = true; grew; ) {
      grew = false;
      for (const [childId, { parentId }] of this.handles) {
        if (parentId !== null && doomed.has(parentId) && !doomed.has(childId)) {
          doomed.add(childId);
          grew = true;
        }
      }
    }
    for (const doomedId of doomed) {
      const known = this.handles.get(doomedId);
      if (!known) continue;
      if (known.parentId !== null) {
        const key = `${known.parentId}:${known.handle.name}`;
        if (this.filePathToId.get(key) === doomedId) this.filePathToId.delete(key);
      }
      this.handles.delete(doomedId);
    }
  }
}
