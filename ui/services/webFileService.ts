// The local file service in a plain browser tab: folders come through the browser's
// file-system access interface. Root handles survive reloads in the key-value database;
// every other handle lives in memory and is reached again by listing.
import { del, get, set } from 'idb-keyval';
import { formatMessage, messages } from '../shell/messages';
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

async function writeContent(handle: FileSystemFileHandle, content: string | Blob): Promise<void> {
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

/** Copies `source` into `target` as `name`, folders depth first. Bytes, not text: folders hold images too. */
async function copyEntry(source: EntryHandle, target: FileSystemDirectoryHandle, name: string): Promise<EntryHandle> {
  if (source.kind === 'file') {
    const copy = await target.getFileHandle(name, { create: true });
    await writeContent(copy, await source.getFile());
    return copy;
  }
  const copy = await target.getDirectoryHandle(name, { create: true });
  for await (const [childName, child] of source.entries()) {
    await copyEntry(child, copy, childName);
  }
  return copy;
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

  writeFileTracked(id: string, text: string, options?: TrackedWriteOptions): Promise<{ revision: RevisionToken }> {
    return trackedWrite(this, isNotFound, id, text, options);
  }

  async createFile(folderId: string, name: string): Promise<FileNode> {
    checkName(name);
    const folder = this.folder(folderId, 'Parent directory not found: ');
    // create: true opens an existing file without emptying it.
    const handle = await folder.getFileHandle(name, { create: true });
    return { id: this.remember(folderId, name, handle), name, type: 'file', parentId: folderId };
  }

  async createFolder(folderId: string, name: string): Promise<FileNode> {
    checkName(name);
    const folder = this.folder(folderId, 'Parent directory not found: ');
    const handle = await folder.getDirectoryHandle(name, { create: true });
    return { id: this.remember(folderId, name, handle), name, type: 'folder', parentId: folderId };
  }

  async duplicateFile(id: string): Promise<FileNode> {
    const known = this.handles.get(id);
    const parent = known?.parentId != null ? this.handles.get(known.parentId) : undefined;
    if (!known || known.handle.kind !== 'file' || !parent || parent.handle.kind !== 'directory') {
      throw new Error('Cannot duplicate: ' + id);
    }
    const folderId = known.parentId as string;
    // Every name counts, hidden and unsupported ones too: the copy must not replace any of them.
    const taken: string[] = [];
    for await (const name of parent.handle.keys()) taken.push(name);
    const name = uniqueName(copyName(known.handle.name), taken);
    const copy = await copyEntry(known.handle, parent.handle, name);
    return { id: this.remember(folderId, name, copy), name, type: 'file', parentId: folderId };
  }

  async deleteFile(id: string): Promise<void> {
    const known = this.handles.get(id);
    const parent = known?.parentId != null ? this.handles.get(known.parentId) : undefined;
    if (!known || !parent || parent.handle.kind !== 'directory') throw new Error('Cannot delete: ' + id);
    await parent.handle.removeEntry(known.handle.name, { recursive: true });
    this.forget(id);
  }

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
    // Copying onto itself and deleting the original would lose the entry.
    if (newName === oldName) return { id, name: oldName, type, parentId: folderId };

    let source = known.handle;
    let leftBehind = oldName;
    if (newName.toLowerCase() === oldName.toLowerCase()) {
      // On a case-insensitive disk both names are one entry: step aside through a free name
      // (an unsupported one, so no listing meanwhile shows it).
      const taken: string[] = [];
      for await (const name of parent.handle.keys()) taken.push(name);
      leftBehind = uniqueName(`${oldName}.renaming`, taken);
      source = await copyEntry(source, parent.handle, leftBehind);
      await parent.handle.removeEntry(oldName, { recursive: true });
    }
    const copy = await copyEntry(source, parent.handle, newName);
    await parent.handle.removeEntry(leftBehind, { recursive: true });
    this.forget(id);
    return { id: this.rememberNew(folderId, newName, copy), name: newName, type, parentId: folderId };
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
    const copy = await copyEntry(known.handle, target, name);
    await parent.handle.removeEntry(name, { recursive: true });
    this.forget(id);
    return { id: this.rememberNew(folderId, name, copy), name, type, parentId: folderId };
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

  /** A fresh id for an entry that replaces another (rename, move), whatever held the name before. */
  private rememberNew(parentId: string, name: string, handle: EntryHandle): string {
    const key = `${parentId}:${name}`;
    const previous = this.filePathToId.get(key);
    if (previous !== undefined) this.forget(previous);
    return this.remember(parentId, name, handle);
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
