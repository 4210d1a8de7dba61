// Google Drive as a file service, over the Drive REST interface version 3. Entries are
// addressed by Drive file ids; the head revision id is the revision token. Every request
// goes through the shared cloud request layer with the provider name "Drive".
import {
  EntryExistsError,
  WriteConflictError,
  copyName,
  type FileInfo,
  type FileNode,
  type FileService,
  type RevisionToken,
  type RootFolderNode,
  type TrackedWriteOptions,
} from '../fileService';
import { isSupportedFile } from '../supportedFiles';
import { DRIVE_WEB_HOST } from '../../shell/buildSettings';
import { messages } from '../../shell/messages';
import { CONTENT_TIMEOUT_MS, assertOk, authorizedFetch, type CloudProvider } from './cloudRequest';
import { driveProvider } from './googleDriveAuth';
import { DRIVE_FOLDER_MIME, DRIVE_NOTE_MIMES, driveWebUrl } from './googleDriveTypes';

export const DRIVE_API_BASE = 'https://www.googleapis.com/drive/v3';
export const DRIVE_UPLOAD_BASE = 'https://www.googleapis.com/upload/drive/v3';

export interface GoogleDriveOptions {
  /** The Drive v3 base; tests point it at a loopback server. */
  apiBase?: string;
  uploadBase?: string;
  webHost?: string;
  provider?: CloudProvider;
}

interface DriveItem {
  id: string;
  name: string;
  mimeType?: string;
  parents?: string[];
  size?: string;
  modifiedTime?: string;
  headRevisionId?: string;
}

interface DriveList {
  files?: DriveItem[];
  nextPageToken?: string;
}

/** A string literal of Drive's query language. */
export function driveQueryLiteral(text: string): string {
  return `'${text.replace(/\\/g, '\\\\').replace(/'/g, "\\'")}'`;
}

/** The listing query: the folder's notes by media type, canvases by name, and its folders. */
export function driveListingQuery(folderId: string): string {
  const types = DRIVE_NOTE_MIMES.map((type) => `mimeType = '${type}'`).join(' or ');
  return (
    `${driveQueryLiteral(folderId)} in parents and trashed = false and ` +
    `(${types} or name contains '.canvas' or mimeType = '${DRIVE_FOLDER_MIME}')`
  );
}

const typeOf = (item: Pick<DriveItem, 'mimeType'>): FileNode['type'] => (item.mimeType === DRIVE_FOLDER_MIME ? 'folder' : 'file');
const isCanvasName = (name: string) => name.toLowerCase().endsWith('.canvas');
const isMissing = (error: unknown) => error instanceof Error && error.name === 'CloudApiError' && (error as { status?: number }).status === 404;

export class GoogleDriveFileService implements FileService {
  private readonly api: string;
  private readonly upload: string;
  private readonly webHost: string;
  private readonly provider: CloudProvider;

  constructor(options: GoogleDriveOptions = {}) {
    this.api = options.apiBase ?? DRIVE_API_BASE;
    this.upload = options.uploadBase ?? DRIVE_UPLOAD_BASE;
    this.webHost = options.webHost ?? DRIVE_WEB_HOST;
    this.provider = options.provider ?? driveProvider;
  }

  private fileUrl(id: string, base = this.api): string {
    return `${base}/files/${encodeURIComponent(id)}`;
  }

  private async request(url: string, init: RequestInit = {}, timeoutMs?: number): Promise<Response> {
    const response = await authorizedFetch(url, init, this.provider, timeoutMs);
    await assertOk(response, this.provider.name);
    return response;
  }

  private async json<T>(url: string, init: RequestInit = {}): Promise<T> {
    return (await (await this.request(url, init)).json()) as T;
  }

  private sendJson<T>(url: string, method: string, body: unknown): Promise<T> {
    return this.json<T>(url, { method, headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  }

  /** Every page of a files.list query, joined in order. */
  private async listAll(query: string, fields: string, orderBy?: string): Promise<DriveItem[]> {
    const items: DriveItem[] = [];
    const seen = new Set<string>();
    let pageToken: string | undefined;
    do {
      let url =
        `${this.api}/files?q=${encodeURIComponent(query)}&fields=${encodeURIComponent(`nextPageToken,files(${fields})`)}` +
        (orderBy ? `&orderBy=${encodeURIComponent(orderBy)}` : '') +
        '&pageSize=1000';
      if (pageToken !== undefined) url += `&pageToken=${encodeURIComponent(pageToken)}`;
      const page = await this.json<DriveList>(url);
      items.push(...(page.files ?? []));
      pageToken = page.nextPageToken || undefined;
      // A page link that comes round again would never end the listing.
      if (pageToken !== undefined) {
        if (seen.has(pageToken)) throw new Error('Drive repeated a folder page; stopped listing.');
        seen.add(pageToken);
      }
    } while (pageToken !== undefined);
    return items;
  }

  private async metadata(id: string, fields: string): Promise<DriveItem> {
    return this.json<DriveItem>(`${this.fileUrl(id)}?fields=${encodeURIComponent(fields)}`);
  }

  /** Fails with EntryExistsError when another entry of `folderId` is named `name`, in any case. */
  private async assertNameFree(folderId: string, name: string, exceptId?: string): Promise<void> {
    const wanted = name.toLowerCase();
    const entries = await this.listAllEntries(folderId);
    if (entries.some((e) => e.id !== exceptId && e.name.toLowerCase() === wanted)) throw new EntryExistsError(name);
  }

  async addDirectory(): Promise<RootFolderNode> {
    throw new Error(messages.ERR_USE_FOLDER_PICKER);
  }

  async addDirectoryById(folderId: string, name: string): Promise<RootFolderNode> {
    return { id: folderId, name, source: 'google-drive', children: await this.listDirectory(folderId) };
  }

  async listDirectory(folderId: string): Promise<FileNode[]> {
    const items = await this.listAll(driveListingQuery(folderId), 'id,name,mimeType,parents', 'folder,name');
    return items.map((item) => ({ id: item.id, name: item.name, type: typeOf(item), parentId: folderId }));
  }

  async listAllEntries(folderId: string): Promise<FileNode[]> {
    const query = `${driveQueryLiteral(folderId)} in parents and trashed = false`;
    const items = await this.listAll(query, 'id,name,mimeType');
    return items.map((item) => ({ id: item.id, name: item.name, type: typeOf(item), parentId: folderId }));
  }

  async readFile(id: string): Promise<string> {
    return (await this.request(`${this.fileUrl(id)}?alt=media`, {}, CONTENT_TIMEOUT_MS)).text();
  }

  async readBytes(id: string): Promise<Uint8Array> {
    return new Uint8Array(await (await this.request(`${this.fileUrl(id)}?alt=media`, {}, CONTENT_TIMEOUT_MS)).arrayBuffer());
  }

  private async uploadContent(id: string, body: string | Uint8Array, contentType: string, fields?: string): Promise<DriveItem> {
    let url = `${this.fileUrl(id, this.upload)}?uploadType=media`;
    if (fields) url += `&fields=${encodeURIComponent(fields)}`;
    const response = await this.request(
      url,
      { method: 'PATCH', headers: { 'Content-Type': contentType }, body: body as BodyInit },
      CONTENT_TIMEOUT_MS,
    );
    try {
      return (await response.json()) as DriveItem;
    } catch {
      return { id, name: '' };
    }
  }

  async writeFile(id: string, text: string): Promise<void> {
    await this.uploadContent(id, text, 'text/plain');
  }

  async writeBytes(id: string, bytes: Uint8Array): Promise<void> {
    await this.uploadContent(id, bytes, 'application/octet-stream');
  }

  async getRevision(id: string): Promise<RevisionToken> {
    return (await this.metadata(id, 'headRevisionId')).headRevisionId ?? null;
  }

  /**
   * The check and the upload are two requests: a change landing between them goes
   * unnoticed, as Drive offers no conditional upload.
   */
  async writeFileTracked(id: string, text: string, options: TrackedWriteOptions = {}): Promise<{ revision: RevisionToken }> {
    if (options.ifMatch !== undefined) {
      let current: RevisionToken;
      try {
        current = await this.getRevision(id);
      } catch (error) {
        if (!isMissing(error)) throw error;
        current = null;
      }
      if (current !== options.ifMatch) throw new WriteConflictError(id, options.ifMatch, current);
    }
    const item = await this.uploadContent(id, text, 'text/plain', 'headRevisionId');
    return { revision: item.headRevisionId ?? null };
  }

  async createFile(folderId: string, name: string): Promise<FileNode> {
    await this.assertNameFree(folderId, name);
    const mimeType = isCanvasName(name) ? 'application/json' : 'text/markdown';
    const item = await this.sendJson<DriveItem>(`${this.api}/files`, 'POST', { name, parents: [folderId], mimeType });
    return { id: item.id, name: item.name, type: 'file', parentId: folderId };
  }

  async createFolder(folderId: string, name: string): Promise<FileNode> {
    await this.assertNameFree(folderId, name);
    const item = await this.sendJson<DriveItem>(`${this.api}/files`, 'POST', { name, parents: [folderId], mimeType: DRIVE_FOLDER_MIME });
    return { id: item.id, name: item.name, type: 'folder', parentId: folderId };
  }

  async duplicateFile(id: string): Promise<FileNode> {
    const original = await this.metadata(id, 'name,parents');
    const parents = original.parents ?? [];
    const copy = await this.sendJson<DriveItem>(`${this.fileUrl(id)}/copy`, 'POST', { name: copyName(original.name), parents });
    return { id: copy.id, name: copy.name, type: 'file', parentId: copy.parents?.[0] ?? parents[0] };
  }

  async deleteFile(id: string): Promise<void> {
    await this.request(this.fileUrl(id), { method: 'DELETE' });
  }

  async renameFile(id: string, newName: string): Promise<FileNode> {
    const current = await this.metadata(id, 'parents');
    for (const parent of current.parents ?? []) await this.assertNameFree(parent, newName, id);
    const item = await this.sendJson<DriveItem>(`${this.fileUrl(id)}?fields=id,name,mimeType`, 'PATCH', { name: newName });
    return { id: item.id, name: item.name, type: typeOf(item) };
  }

  async moveFile(id: string, folderId: string): Promise<FileNode> {
    const current = await this.metadata(id, 'name,parents');
    await this.assertNameFree(folderId, current.name, id);
    const remove = (current.parents ?? []).join(',');
    const url =
      `${this.fileUrl(id)}?addParents=${encodeURIComponent(folderId)}` +
      `&removeParents=${encodeURIComponent(remove)}&fields=id,name,mimeType`;
    const item = await this.json<DriveItem>(url, { method: 'PATCH' });
    return { id: item.id, name: item.name, type: typeOf(item), parentId: folderId };
  }

  async getFileInfo(id: string): Promise<FileInfo> {
    const item = await this.metadata(id, 'name,mimeType,size,modifiedTime');
    const type = typeOf(item);
    const info: FileInfo = { name: item.name, type, webUrl: driveWebUrl(this.webHost, id, type) };
    if (item.size !== undefined && Number.isFinite(Number(item.size))) info.size = Number(item.size);
    const modified = item.modifiedTime === undefined ? NaN : Date.parse(item.modifiedTime);
    if (Number.isFinite(modified)) info.lastModified = modified;
    return info;
  }

  isSupportedFile(name: string): boolean {
    return isSupportedFile(name);
  }
}

let shared: GoogleDriveFileService | undefined;

/** The one Drive service of the run. */
export function googleDriveFileService(): GoogleDriveFileService {
  shared ??= new GoogleDriveFileService();
  return shared;
}
