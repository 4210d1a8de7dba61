// OneDrive folders over Microsoft Graph v1.0. Entries are addressed by their drive item
// ids; the top of the drive is "root". Revisions are the item's eTag and cTag together, so
// a save can tell a change of content elsewhere (a conflict) from a change of metadata only.
import { formatMessage, messages } from '../../shell/messages';
import {
  copyName,
  EntryExistsError,
  type FileInfo,
  type FileNode,
  type FileService,
  type RevisionToken,
  type RootFolderNode,
  type TrackedWriteOptions,
  WriteConflictError,
} from '../fileService';
import { isSupportedFile } from '../supportedFiles';
import { oneDriveProvider } from './oneDriveAuth';
import { oneDriveEndpoints } from './cloudEndpoints';
import { CONTENT_TIMEOUT_MS, type CloudProvider, METADATA_TIMEOUT_MS, assertOk, authorizedFetch } from './cloudRequest';

const PROVIDER_NAME = 'OneDrive';
const PAGE_SIZE = 200;

/** The parts of a Graph driveItem the service reads. */
interface DriveItem {
  id: string;
  name: string;
  eTag?: string;
  cTag?: string;
  size?: number;
  lastModifiedDateTime?: string;
  webUrl?: string;
  folder?: object;
  parentReference?: { id?: string; path?: string };
}

interface RevisionParts {
  cTag: string | null;
  eTag: string | null;
}

/** {"cTag":c,"eTag":e} of an item; null when it has no eTag. */
export function oneDriveRevision(item: { eTag?: unknown; cTag?: unknown }): RevisionToken {
  if (typeof item.eTag !== 'string') return null;
  return JSON.stringify({ cTag: typeof item.cTag === 'string' ? item.cTag : null, eTag: item.eTag });
}

/** Reads a token back; a token that is not our JSON (an older bare eTag) is an eTag alone. */
export function parseOneDriveRevision(token: RevisionToken): RevisionParts | null {
  if (token === null) return null;
  if (!token.startsWith('{')) return { cTag: null, eTag: token };
  try {
    const parsed = JSON.parse(token) as Record<string, unknown>;
    return {
      cTag: typeof parsed.cTag === 'string' ? parsed.cTag : null,
      eTag: typeof parsed.eTag === 'string' ? parsed.eTag : null,
    };
  } catch {
    return { cTag: null, eTag: token };
  }
}

/** The folder an item lies in, with the drive's top called "root" as the tree knows it. */
function parentOf(item: DriveItem): string | undefined {
  const ref = item.parentReference;
  if (!ref) return undefined;
  if (ref.path === '/drive/root:') return 'root';
  return ref.id;
}

function tokenFromBody(body: string): RevisionToken {
  try {
    const parsed: unknown = JSON.parse(body);
    return parsed && typeof parsed === 'object' ? oneDriveRevision(parsed as DriveItem) : null;
  } catch {
    return null;
  }
}

export interface OneDriveFileServiceOptions {
  /** Graph v1.0 for the signed-in user, e.g. https://graph.microsoft.com/v1.0/me. */
  graphBase: string;
  provider: CloudProvider;
}

export class OneDriveFileService implements FileService {
  private readonly base: string;
  private readonly graphOrigin: string;
  private readonly provider: CloudProvider;
  private rootId: Promise<string> | undefined;

  constructor(options: OneDriveFileServiceOptions) {
    this.base = options.graphBase.replace(/\/+$/, '');
    this.graphOrigin = new URL(this.base).origin;
    this.provider = options.provider;
  }

  private item(id: string): string {
    return id === 'root' ? `${this.base}/drive/root` : `${this.base}/drive/items/${encodeURIComponent(id)}`;
  }

  private async request(url: string, init: RequestInit = {}, timeoutMs = METADATA_TIMEOUT_MS): Promise<Response> {
    return authorizedFetch(url, init, this.provider, timeoutMs);
  }

  private async json<T>(url: string, init: RequestInit = {}, timeoutMs = METADATA_TIMEOUT_MS): Promise<T> {
    const response = await this.request(url, init, timeoutMs);
    await assertOk(response, PROVIDER_NAME);
    return (await response.json()) as T;
  }

  private sendJson(method: string, body: unknown): RequestInit {
    return { method, headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) };
  }

  /** Every page of a children listing, checking that each page link stays on Graph. */
  private async allPages(first: string): Promise<DriveItem[]> {
    const items: DriveItem[] = [];
    for (let next: string | undefined = first; next; ) {
      let origin = 'null';
      try {
        origin = new URL(next).origin;
      } catch {
        // an unparsable link is as foreign as any other
      }
      if (origin !== this.graphOrigin) throw new Error(formatMessage(messages.ONEDRIVE_BAD_PAGE_LINK, { origin }));
      const page: { value?: DriveItem[]; '@odata.nextLink'?: string } = await this.json(next);
      items.push(...(page.value ?? []));
      next = page['@odata.nextLink'];
    }
    return items;
  }

  async addDirectory(): Promise<RootFolderNode> {
    throw new Error('Use OneDriveFolderPicker instead');
  }

  async addDirectoryById(folderId: string, name: string): Promise<RootFolderNode> {
    return { id: folderId, name, source: 'onedrive', children: await this.listDirectory(folderId) };
  }

  async listDirectory(folderId: string): Promise<FileNode[]> {
    const items = await this.allPages(`${this.item(folderId)}/children?$top=${PAGE_SIZE}&$orderby=name`);
    return items
      .filter((i) => i.folder || isSupportedFile(i.name))
      .map((i) => ({ id: i.id, name: i.name, type: i.folder ? 'folder' : 'file', parentId: folderId }));
  }

  async listAllEntries(folderId: string): Promise<FileNode[]> {
    const items = await this.allPages(`${this.item(folderId)}/children?$top=${PAGE_SIZE}`);
    return items.map((i) => ({ id: i.id, name: i.name, type: i.folder ? 'folder' : 'file', parentId: folderId }));
  }

  /** The first page of subfolders of a folder, for the folder picker. */
  async listFolders(folderId: string): Promise<{ id: string; name: string }[]> {
    const page: { value?: DriveItem[] } = await this.json(
      `${this.item(folderId)}/children?$filter=${encodeURIComponent('folder ne null')}&$select=id,name&$top=${PAGE_SIZE}&$orderby=name`,
    );
    return (page.value ?? []).map((i) => ({ id: i.id, name: i.name }));
  }

  private async content(id: string): Promise<Response> {
    const response = await this.request(`${this.item(id)}/content`, {}, CONTENT_TIMEOUT_MS);
    await assertOk(response, PROVIDER_NAME);
    return response;
  }

  async readFile(id: string): Promise<string> {
    return (await this.content(id)).text();
  }

  async readBytes(id: string): Promise<Uint8Array> {
    return new Uint8Array(await (await this.content(id)).arrayBuffer());
  }

  private upload(id: string, body: string | Uint8Array, contentType: string, ifMatch?: string): Promise<Response> {
    const headers: Record<string, string> = { 'Content-Type': contentType };
    if (ifMatch) headers['if-match'] = ifMatch;
    return this.request(`${this.item(id)}/content`, { method: 'PUT', headers, body: body as BodyInit }, CONTENT_TIMEOUT_MS);
  }

  async writeFile(id: string, text: string): Promise<void> {
    const response = await this.upload(id, text, 'text/plain');
    await assertOk(response, PROVIDER_NAME);
    await response.body?.cancel();
  }

  async writeBytes(id: string, bytes: Uint8Array): Promise<void> {
    const response = await this.upload(id, bytes, 'application/octet-stream');
    await assertOk(response, PROVIDER_NAME);
    await response.body?.cancel();
  }

  async getRevision(id: string): Promise<RevisionToken> {
    return oneDriveRevision(await this.json<DriveItem>(`${this.item(id)}?$select=eTag,cTag`));
  }

  async writeFileTracked(id: string, text: string, options: TrackedWriteOptions = {}): Promise<{ revision: RevisionToken }> {
    const expectedToken = options.ifMatch ?? null;
    const expected = parseOneDriveRevision(expectedToken);
    let ifMatch = expected?.eTag ?? undefined;
    for (let attempt = 0; ; attempt++) {
      const response = await this.upload(id, text, 'text/plain', ifMatch);
      if (response.status === 412) {
        await response.body?.cancel();
        const current = await this.getRevision(id).catch(() => null);
        const now = parseOneDriveRevision(current);
        // Same content tag: only metadata changed elsewhere (a rename, a property), so the
        // text we are replacing is the text this edit started from.
        if (attempt === 0 && expected?.cTag && now?.eTag && now.cTag === expected.cTag) {
          ifMatch = now.eTag;
          continue;
        }
        throw new WriteConflictError(id, expectedToken, current);
      }
      if (response.status === 404 && ifMatch !== undefined) {
        // Deleted elsewhere since this edit began: the version it was based on is gone.
        await response.body?.cancel();
        throw new WriteConflictError(id, expectedToken, null);
      }
      await assertOk(response, PROVIDER_NAME);
      return { revision: tokenFromBody(await response.text()) };
    }
  }

  async createFile(folderId: string, name: string): Promise<FileNode> {
    // Exclusive: an upload by path would otherwise replace a file of that name.
    const path = folderId === 'root' ? `${this.base}/drive/root` : this.item(folderId);
    const response = await this.request(
      `${path}:/${encodeURIComponent(name)}:/content?@microsoft.graph.conflictBehavior=fail`,
      { method: 'PUT', headers: { 'Content-Type': 'text/plain' }, body: '' },
      CONTENT_TIMEOUT_MS,
    );
    if (response.status === 409) {
      await response.body?.cancel();
      throw new EntryExistsError(name);
    }
    await assertOk(response, PROVIDER_NAME);
    const item = (await response.json()) as DriveItem;
    return { id: item.id, name: item.name, type: 'file', parentId: folderId };
  }

  async createFolder(folderId: string, name: string): Promise<FileNode> {
    const item = await this.json<DriveItem>(
      `${this.item(folderId)}/children`,
      this.sendJson('POST', { name, folder: {}, '@microsoft.graph.conflictBehavior': 'rename' }),
    );
    return { id: item.id, name: item.name, type: 'folder', parentId: folderId };
  }

  async duplicateFile(id: string): Promise<FileNode> {
    const [info, bytes, placed] = await Promise.all([
      this.getFileInfo(id),
      this.readBytes(id),
      this.json<DriveItem>(`${this.item(id)}?$select=parentReference`),
    ]);
    const folderId = parentOf(placed) ?? 'root';
    const copy = await this.createFile(folderId, copyName(info.name));
    await this.writeBytes(copy.id, bytes);
    return { ...copy, parentId: folderId };
  }

  async deleteFile(id: string): Promise<void> {
    const response = await this.request(this.item(id), { method: 'DELETE' });
    await assertOk(response, PROVIDER_NAME);
  }

  /** PATCH with conflicts refused, so a rename or move never replaces another entry. */
  private async patch(id: string, body: unknown, nameForConflict: () => Promise<string>): Promise<DriveItem> {
    const response = await this.request(`${this.item(id)}?@microsoft.graph.conflictBehavior=fail`, this.sendJson('PATCH', body));
    if (response.status === 409) {
      await response.body?.cancel();
      throw new EntryExistsError(await nameForConflict());
    }
    await assertOk(response, PROVIDER_NAME);
    return (await response.json()) as DriveItem;
  }

  async renameFile(id: string, newName: string): Promise<FileNode> {
    const item = await this.patch(id, { name: newName }, async () => newName);
    const parentId = parentOf(item);
    return { id: item.id, name: item.name, type: item.folder ? 'folder' : 'file', ...(parentId ? { parentId } : {}) };
  }

  /** Graph names the drive's top by its own item id in a parentReference. */
  private driveRootId(): Promise<string> {
    this.rootId ??= this.json<DriveItem>(`${this.base}/drive/root?$select=id`).then(
      (root) => root.id,
      (error: unknown) => {
        this.rootId = undefined;
        throw error;
      },
    );
    return this.rootId;
  }

  async moveFile(id: string, folderId: string): Promise<FileNode> {
    const target = folderId === 'root' ? await this.driveRootId() : folderId;
    const item = await this.patch(id, { parentReference: { id: target } }, async () => (await this.getFileInfo(id)).name);
    return { id: item.id, name: item.name, type: item.folder ? 'folder' : 'file', parentId: folderId };
  }

  async getFileInfo(id: string): Promise<FileInfo> {
    const item = await this.json<DriveItem>(`${this.item(id)}?$select=name,folder,size,lastModifiedDateTime,webUrl`);
    const modified = item.lastModifiedDateTime ? Date.parse(item.lastModifiedDateTime) : NaN;
    return {
      name: item.name,
      type: item.folder ? 'folder' : 'file',
      ...(typeof item.size === 'number' ? { size: item.size } : {}),
      ...(Number.isFinite(modified) ? { lastModified: modified } : {}),
      ...(item.webUrl ? { webUrl: item.webUrl } : {}),
    };
  }

  isSupportedFile(name: string): boolean {
    return isSupportedFile(name);
  }
}

let shared: OneDriveFileService | undefined;

/** The run's OneDrive service, on the signed-in account and the configured Graph address. */
export function oneDriveFileService(): OneDriveFileService {
  shared ??= new OneDriveFileService({ graphBase: oneDriveEndpoints().graphBase, provider: oneDriveProvider });
  return shared;
}
