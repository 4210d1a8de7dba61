// A file service that keeps its folders in memory, for driving the workspace store through
// its ordinary paths in component tests. Ids are the entry's path below the service's
// prefix, so a test can name them without looking them up.
import {
  copyName,
  type FileInfo,
  type FileNode,
  type FileService,
  type RootFolderNode,
  type SourceKind,
} from '../../../services/fileService';
import { isSupportedFile } from '../../../services/supportedFiles';

const collator = new Intl.Collator();

interface Entry {
  name: string;
  type: 'file' | 'folder';
  parentId: string | null;
  text: string;
  modified: number;
}

export class MemoryFileService implements FileService {
  readonly entries = new Map<string, Entry>();
  /** Every call by method name, for tests that check what reached the service. */
  readonly calls: Array<[method: string, ...args: unknown[]]> = [];

  /** Where entries claim to lie on disk, for services that report paths; none by default. */
  pathOf: ((id: string) => string) | null = null;

  constructor(readonly source: SourceKind) {}

  /** Adds a root folder with `files` below it: paths with "/" and null for folders. */
  seed(rootId: string, name: string, files: Record<string, string | null>): void {
    this.entries.set(rootId, { name, type: 'folder', parentId: null, text: '', modified: 0 });
    for (const [path, text] of Object.entries(files)) {
      let parent = rootId;
      const parts = path.split('/');
      parts.forEach((part, index) => {
        const id = `${parent}/${part}`;
        const last = index === parts.length - 1;
        if (!this.entries.has(id)) {
          const type = last && text !== null ? 'file' : 'folder';
          this.entries.set(id, { name: part, type, parentId: parent, text: last ? (text ?? '') : '', modified: 0 });
        }
        parent = id;
      });
    }
  }

  private entry(id: string): Entry {
    const entry = this.entries.get(id);
    if (!entry) throw new Error(`Not found: ${id}`);
    return entry;
  }

  private node(id: string): FileNode {
    const { name, type, parentId } = this.entry(id);
    return parentId === null ? { id, name, type } : { id, name, type, parentId };
  }

  private add(folderId: string, name: string, type: 'file' | 'folder', text = ''): FileNode {
    this.entry(folderId);
    const id = `${folderId}/${name}`;
    this.entries.set(id, { name, type, parentId: folderId, text, modified: Date.now() });
    return this.node(id);
  }

  private below(id: string): string[] {
    return [...this.entries.keys()].filter((key) => key.startsWith(`${id}/`));
  }

  async addDirectory(): Promise<RootFolderNode> {
    throw new Error('The memory service opens folders by id only');
  }

  async addDirectoryById(folderId: string, name: string): Promise<RootFolderNode> {
    this.calls.push(['addDirectoryById', folderId]);
    return { id: folderId, name, source: this.source, children: await this.listDirectory(folderId) };
  }

  async listDirectory(folderId: string): Promise<FileNode[]> {
    this.entry(folderId);
    const children = [...this.entries.keys()]
      .filter((id) => this.entries.get(id)?.parentId === folderId)
      .map((id) => this.node(id));
    // Like the cloud services: folders first, notes only, and dot names are not hidden.
    return children
      .filter((n) => n.type === 'folder' || isSupportedFile(n.name))
      .sort((a, b) => (a.type === b.type ? collator.compare(a.name, b.name) : a.type === 'folder' ? -1 : 1));
  }

  async readFile(id: string): Promise<string> {
    this.calls.push(['readFile', id]);
    return this.entry(id).text;
  }

  async writeFile(id: string, text: string): Promise<void> {
    this.calls.push(['writeFile', id]);
    this.entry(id).text = text;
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
    return this.add(entry.parentId, copyName(entry.name), 'file', entry.text);
  }

  async deleteFile(id: string): Promise<void> {
    this.calls.push(['deleteFile', id]);
    this.entry(id);
    for (const key of [id, ...this.below(id)]) this.entries.delete(key);
  }

  async renameFile(id: string, newName: string): Promise<FileNode> {
    this.calls.push(['renameFile', id, newName]);
    this.entry(id).name = newName;
    return this.node(id);
  }

  async moveFile(id: string, folderId: string): Promise<FileNode> {
    this.calls.push(['moveFile', id, folderId]);
    this.entry(folderId);
    const entry = this.entry(id);
    const newId = `${folderId}/${entry.name}`;
    for (const key of [id, ...this.below(id)]) {
      const moved = this.entry(key);
      this.entries.delete(key);
      const renamed = newId + key.slice(id.length);
      const parentId = key === id ? folderId : newId + (moved.parentId ?? '').slice(id.length);
      this.entries.set(renamed, { ...moved, parentId });
    }
    return this.node(newId);
  }

  async getFileInfo(id: string): Promise<FileInfo> {
    this.calls.push(['getFileInfo', id]);
    const entry = this.entry(id);
    const info: FileInfo = { name: entry.name, type: entry.type, lastModified: entry.modified };
    if (entry.type === 'file') info.size = new TextEncoder().encode(entry.text).length;
    if (this.pathOf) info.path = this.pathOf(id);
    return info;
  }

  isSupportedFile(name: string): boolean {
    return isSupportedFile(name);
  }
}
