// A file service that keeps its folders in memory, for driving the workspace store through
// its ordinary paths in component tests. Ids are the entry's path below the service's
// prefix when it was made, so a test can name them without looking them up. A rename keeps
// the id (unless `idsFollowPaths`); a move gives the entry and everything below it the ids
// of their new paths, as a service keyed by paths would.
import {
  copyName,
  EntryExistsError,
  type FileInfo,
  type FileNode,
  type FileService,
  type RootFolderNode,
  type SourceKind,
} from '../../../services/fileService';
import { isSupportedFile } from '../../../services/supportedFiles';

const collator = new Intl.Collator();
const encoder = new TextEncoder();
const decoder = new TextDecoder();

interface Entry {
  name: string;
  type: 'file' | 'folder';
  parentId: string | null;
  /** The content as text; for bytes that are not UTF-8 it is their lossy reading. */
  text: string;
  /** The exact content when it was given as bytes. */
  bytes?: Uint8Array;
  modified: number;
}

export class MemoryFileService implements FileService {
  readonly entries = new Map<string, Entry>();
  /** Every call by method name, for tests that check what reached the service. */
  readonly calls: Array<[method: string, ...args: unknown[]]> = [];

  /** Where entries claim to lie on disk, for services that report paths; none by default. */
  pathOf: ((id: string) => string) | null = null;

  /** A rename also gives the entry and everything below it new ids, as a move does. */
  idsFollowPaths = false;

  constructor(readonly source: SourceKind) {}

  /**
   * Adds a root folder with `files` below it: paths with "/", text or bytes for files and
   * null for folders.
   */
  seed(rootId: string, name: string, files: Record<string, string | Uint8Array | null>): void {
    this.entries.set(rootId, { name, type: 'folder', parentId: null, text: '', modified: 0 });
    for (const [path, content] of Object.entries(files)) {
      let parent = rootId;
      const parts = path.split('/');
      parts.forEach((part, index) => {
        const id = `${parent}/${part}`;
        const last = index === parts.length - 1;
        if (!this.entries.has(id)) {
          const type = last && content !== null ? 'file' : 'folder';
          this.entries.set(id, { name: part, type, parentId: parent, text: '', modified: 0 });
          if (last && content !== null) this.setContent(id, content);
        }
        parent = id;
      });
    }
  }

  /** The exact bytes of a file. */
  bytesOf(id: string): Uint8Array {
    const entry = this.entry(id);
    return entry.bytes ?? encoder.encode(entry.text);
  }

  /** The id of the entry at `path` ("A/docs/plan.md": root id, then names), if any. */
  idAt(path: string): string | undefined {
    const [rootId, ...names] = path.split('/');
    let current: string | undefined = this.entries.has(rootId) ? rootId : undefined;
    for (const name of names) {
      if (current === undefined) return undefined;
      current = this.childIds(current).find((id) => this.entries.get(id)?.name === name);
    }
    return current;
  }

  private setContent(id: string, content: string | Uint8Array): void {
    const entry = this.entry(id);
    if (typeof content === 'string') {
      entry.text = content;
      delete entry.bytes;
    } else {
      entry.bytes = content.slice();
      entry.text = decoder.decode(content);
    }
    entry.modified = Date.now();
  }

  private entry(id: string): Entry {
    const entry = this.entries.get(id);
    if (!entry) throw new Error(`Not found: ${id}`);
    return entry;
  }

  private folder(id: string): Entry {
    const entry = this.entry(id);
    if (entry.type !== 'folder') throw new Error(`Not a folder: ${id}`);
    return entry;
  }

  private node(id: string): FileNode {
    const { name, type, parentId } = this.entry(id);
    return parentId === null ? { id, name, type } : { id, name, type, parentId };
  }

  private childIds(folderId: string): string[] {
    return [...this.entries.keys()].filter((id) => this.entries.get(id)?.parentId === folderId);
  }

  /** Every id below `id`, parents before their children. */
  private below(id: string): string[] {
    const found: string[] = [];
    for (let queue = this.childIds(id); queue.length > 0; ) {
      const next = queue.shift()!;
      found.push(next);
      queue.push(...this.childIds(next));
    }
    return found;
  }

  /** Another entry of `folderId` holding `name`, in any case (as most cloud drives compare). */
  private clash(folderId: string, name: string, except?: string): boolean {
    const lower = name.toLowerCase();
    return this.childIds(folderId).some((id) => id !== except && this.entries.get(id)?.name.toLowerCase() === lower);
  }

  /** `path`, or the first "path#n" that neither an entry nor anything below one uses. */
  private freshId(path: string): string {
    const used = (candidate: string) =>
      this.entries.has(candidate) || [...this.entries.keys()].some((key) => key.startsWith(`${candidate}/`));
    if (!used(path)) return path;
    for (let n = 2; ; n++) if (!used(`${path}#${n}`)) return `${path}#${n}`;
  }

  private add(folderId: string, name: string, type: 'file' | 'folder', content: string | Uint8Array = ''): FileNode {
    this.folder(folderId);
    if (this.clash(folderId, name)) throw new EntryExistsError(name);
    const id = this.freshId(`${folderId}/${name}`);
    this.entries.set(id, { name, type, parentId: folderId, text: '', modified: Date.now() });
    this.setContent(id, content);
    return this.node(id);
  }

  /** Gives an entry and everything below it the ids of its path under `newId`. */
  private rekey(id: string, newId: string): void {
    const moved = [id, ...this.below(id)].map((key) => [key, this.entry(key)] as const);
    const renamed = (key: string) => newId + key.slice(id.length);
    for (const [key] of moved) this.entries.delete(key);
    for (const [key, entry] of moved) {
      const parentId = key === id || entry.parentId === null ? entry.parentId : renamed(entry.parentId);
      this.entries.set(renamed(key), { ...entry, parentId });
    }
  }

  async addDirectory(): Promise<RootFolderNode> {
    throw new Error('The memory service opens folders by id only');
  }

  async addDirectoryById(folderId: string, name: string): Promise<RootFolderNode> {
    this.calls.push(['addDirectoryById', folderId]);
    return { id: folderId, name, source: this.source, children: await this.listDirectory(folderId) };
  }

  async listDirectory(folderId: string): Promise<FileNode[]> {
    // Like the cloud services: folders first, notes only, and dot names are not hidden.
    return (await this.listAllEntries(folderId))
      .filter((n) => n.type === 'folder' || isSupportedFile(n.name))
      .sort((a, b) => (a.type === b.type ? collator.compare(a.name, b.name) : a.type === 'folder' ? -1 : 1));
  }

  async listAllEntries(folderId: string): Promise<FileNode[]> {
    this.folder(folderId);
    return this.childIds(folderId).map((id) => this.node(id));
  }

  async readFile(id: string): Promise<string> {
    this.calls.push(['readFile', id]);
    return this.entry(id).text;
  }

  async writeFile(id: string, text: string): Promise<void> {
    this.calls.push(['writeFile', id]);
    this.setContent(id, text);
  }

  async readBytes(id: string): Promise<Uint8Array> {
    this.calls.push(['readBytes', id]);
    return this.bytesOf(id).slice();
  }

  async writeBytes(id: string, bytes: Uint8Array): Promise<void> {
    this.calls.push(['writeBytes', id]);
    this.setContent(id, bytes);
  }

  async getRevision(): Promise<null> {
    return null;
  }

  async writeFileTracked(id: string, text: string): Promise<{ revision: null }> {
    await this.writeFile(id, text);
    return { revision: null };
  }

  async createFile(folderId: string, name: string): Promise<FileNode> {
    this.calls.push(['createFile', folderId, name]);
    return this.add(folderId, name, 'file');
  }

  async createFolder(folderId: string, name: string): Promise<FileNode> {
    this.calls.push(['createFolder', folderId, name]);
    return this.add(folderId, name, 'folder');
  }

  async duplicateFile(id: string): Promise<FileNode> {
    this.calls.push(['duplicateFile', id]);
    const entry = this.entry(id);
    if (entry.parentId === null) throw new Error('A root cannot be duplicated');
    return this.add(entry.parentId, copyName(entry.name), 'file', entry.bytes ?? entry.text);
  }

  async deleteFile(id: string): Promise<void> {
    this.calls.push(['deleteFile', id]);
    this.entry(id);
    for (const key of [id, ...this.below(id)]) this.entries.delete(key);
  }

  async renameFile(id: string, newName: string): Promise<FileNode> {
    this.calls.push(['renameFile', id, newName]);
    const entry = this.entry(id);
    if (entry.parentId !== null && this.clash(entry.parentId, newName, id)) throw new EntryExistsError(newName);
    entry.name = newName;
    if (!this.idsFollowPaths || entry.parentId === null) return this.node(id);
    const newId = this.freshId(`${entry.parentId}/${newName}`);
    this.rekey(id, newId);
    return this.node(newId);
  }

  async moveFile(id: string, folderId: string): Promise<FileNode> {
    this.calls.push(['moveFile', id, folderId]);
    this.folder(folderId);
    const entry = this.entry(id);
    if (entry.parentId === folderId) return this.node(id);
    if (folderId === id || this.below(id).includes(folderId)) throw new Error('A folder cannot be moved into itself');
    if (this.clash(folderId, entry.name)) throw new EntryExistsError(entry.name);
    const newId = this.freshId(`${folderId}/${entry.name}`);
    entry.parentId = folderId;
    this.rekey(id, newId);
    return this.node(newId);
  }

  async getFileInfo(id: string): Promise<FileInfo> {
    this.calls.push(['getFileInfo', id]);
    const entry = this.entry(id);
    const info: FileInfo = { name: entry.name, type: entry.type, lastModified: entry.modified };
    if (entry.type === 'file') info.size = this.bytesOf(id).length;
    if (this.pathOf) info.path = this.pathOf(id);
    return info;
  }

  isSupportedFile(name: string): boolean {
    return isSupportedFile(name);
  }
}
