// A loopback stand-in for the part of Microsoft Graph's OneDrive API that the OneDrive
// service uses, written from Graph's public REST reference: driveItem resources with eTag
// and cTag, children listings paged by @odata.nextLink, content download (a 302 to a
// download address) and simple upload with If-Match, create by path, folder creation,
// rename, move and delete, and the documented error bodies ({"error": {code, message}}).
// Tests can refuse tokens (401), answer 412/429, add latency and take the server down.
import { randomUUID } from 'node:crypto';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo, Socket } from 'node:net';

export const GRAPH_ROOT_ID = '01ROOTAAAAAAAAAAAAAAAAAAAAAAAAAAAA';

interface Item {
  id: string;
  name: string;
  parentId: string | null;
  folder: boolean;
  content: Buffer;
  guid: string;
  /** Bumped by any change; the eTag's version. */
  version: number;
  /** Bumped by content changes only; the cTag's version. */
  contentVersion: number;
  lastModified: string;
}

export interface LoggedRequest {
  method: string;
  /** Path and query as received, decoded. */
  url: string;
  ifMatch?: string;
  authorization?: string;
}

export interface CannedAnswer {
  status: number;
  headers?: Record<string, string>;
  body?: unknown;
}

interface Fault {
  matches(request: LoggedRequest): boolean;
  answer: CannedAnswer;
  remaining: number;
}

const CORS_HEADERS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'GET, PUT, POST, PATCH, DELETE, OPTIONS',
  'Access-Control-Allow-Headers': 'Authorization, Content-Type, If-Match',
  'Access-Control-Expose-Headers': 'Retry-After, ETag, Location',
  'Access-Control-Max-Age': '600',
};

function graphError(code: string, message: string) {
  return { error: { code, message, innerError: { date: new Date().toISOString(), 'request-id': randomUUID() } } };
}

export class GraphServer {
  /** Tokens the server accepts; anything else is answered 401. */
  readonly tokens = new Set<string>(['graph-token-1']);
  readonly requests: LoggedRequest[] = [];
  /** Added before every answer (preflights included), as a slow network would. */
  latencyMs = 0;
  /** Requests being answered now, and the most at once (benchmarks reset `peak`). */
  readonly load = { active: 0, peak: 0 };
  /** Children per listing page; a request's $top can only lower it. */
  pageSize = 200;
  private items = new Map<string, Item>();
  private faults: Fault[] = [];
  private downFlag = false;
  private sockets = new Set<Socket>();
  private counter = 0;

  private constructor(
    private readonly server: Server,
    readonly origin: string,
  ) {
    this.items.set(GRAPH_ROOT_ID, this.newItem(GRAPH_ROOT_ID, 'root', null, true));
  }

  static async start(): Promise<GraphServer> {
    let graph!: GraphServer;
    const server = createServer((req, res) => void graph.handle(req, res));
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    graph = new GraphServer(server, `http://127.0.0.1:${(server.address() as AddressInfo).port}`);
    server.on('connection', (socket) => {
      graph.sockets.add(socket);
      socket.on('close', () => graph.sockets.delete(socket));
      if (graph.downFlag) socket.destroy();
    });
    return graph;
  }

  /** The base the service is given: Graph v1.0 for the signed-in user. */
  get base(): string {
    return `${this.origin}/v1.0/me`;
  }

  stop(): Promise<void> {
    for (const socket of this.sockets) socket.destroy();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }

  /** While down every connection is cut at once, as an unreachable network fails. */
  set down(value: boolean) {
    this.downFlag = value;
    if (value) for (const socket of this.sockets) socket.destroy();
  }

  get down(): boolean {
    return this.downFlag;
  }

  /** Answers the next `times` requests that `matches` accepts with `answer` instead. */
  failNext(matches: (request: LoggedRequest) => boolean, answer: CannedAnswer, times = 1): void {
    this.faults.push({ matches, answer, remaining: times });
  }

  addFolder(parentId: string, name: string): string {
    return this.add(parentId, name, true, '');
  }

  addFile(parentId: string, name: string, text: string): string {
    return this.add(parentId, name, false, text);
  }

  text(id: string): string {
    return this.must(id).content.toString('utf8');
  }

  has(id: string): boolean {
    return this.items.has(id);
  }

  childNames(parentId: string): string[] {
    return this.children(this.resolve(parentId)).map((i) => i.name);
  }

  /** The id of the child named `name`, if any. */
  childId(parentId: string, name: string): string | undefined {
    return this.children(this.resolve(parentId)).find((i) => i.name === name)?.id;
  }

  /** A change made by another device: new content, new eTag and cTag. */
  editElsewhere(id: string, text: string): void {
    const item = this.must(id);
    item.content = Buffer.from(text, 'utf8');
    this.bump(item, true);
  }

  /** A change of metadata only (a property set elsewhere): new eTag, same cTag. */
  touchMetadata(id: string): void {
    this.bump(this.must(id), false);
  }

  /** The item as Graph describes it. */
  resource(id: string): Record<string, unknown> {
    const item = this.must(id);
    const parent = item.parentId ? this.must(item.parentId) : null;
    return {
      '@odata.context': `${this.base}/$metadata#items/$entity`,
      id: item.id,
      name: item.name,
      eTag: `"{${item.guid}},${item.version}"`,
      cTag: `"c:{${item.guid}},${item.contentVersion}"`,
      createdDateTime: '2026-01-05T09:00:00Z',
      lastModifiedDateTime: item.lastModified,
      size: item.content.length,
      webUrl: `https://onedrive.live.com/?id=${encodeURIComponent(item.id)}`,
      ...(parent
        ? {
            parentReference: {
              driveId: 'b!mirelTestDrive',
              driveType: 'personal',
              id: parent.id,
              path: parent.id === GRAPH_ROOT_ID ? '/drive/root:' : `/drive/root:/${this.pathOf(parent)}`,
            },
          }
        : {}),
      ...(item.folder ? { folder: { childCount: this.children(item).length } } : { file: { mimeType: 'text/plain' } }),
    };
  }

  private newItem(id: string, name: string, parentId: string | null, folder: boolean): Item {
    return {
      id,
      name,
      parentId,
      folder,
      content: Buffer.alloc(0),
      guid: randomUUID().toUpperCase(),
      version: 1,
      contentVersion: 1,
      lastModified: new Date().toISOString(),
    };
  }

  private add(parentId: string, name: string, folder: boolean, text: string): string {
    const parent = this.resolve(parentId);
    const id = `01MIREL${String(++this.counter).padStart(6, '0')}${folder ? 'D' : 'F'}`;
    const item = this.newItem(id, name, parent.id, folder);
    item.content = Buffer.from(text, 'utf8');
    this.items.set(id, item);
    return id;
  }

  private bump(item: Item, content: boolean): void {
    item.version += 1;
    if (content) item.contentVersion += 1;
    item.lastModified = new Date().toISOString();
  }

  private must(id: string): Item {
    const item = this.items.get(this.aliased(id));
    if (!item) throw new Error(`no item ${id}`);
    return item;
  }

  private aliased(id: string): string {
    return id === 'root' ? GRAPH_ROOT_ID : id;
  }

  private resolve(id: string): Item {
    return this.must(id);
  }

  private pathOf(item: Item): string {
    const names: string[] = [];
    for (let at: Item | undefined = item; at && at.parentId; at = at.parentId ? this.items.get(at.parentId) : undefined) {
      names.unshift(at.name);
    }
    return names.join('/');
  }

  private children(folder: Item): Item[] {
    return [...this.items.values()]
      .filter((i) => i.parentId === folder.id)
      .sort((a, b) => a.name.toLowerCase().localeCompare(b.name.toLowerCase()));
  }

  private sibling(parent: Item, name: string, except?: Item): Item | undefined {
    return this.children(parent).find((i) => i.name.toLowerCase() === name.toLowerCase() && i !== except);
  }

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    this.load.active += 1;
    this.load.peak = Math.max(this.load.peak, this.load.active);
    res.on('close', () => (this.load.active -= 1));
    if (this.downFlag) {
      req.socket.destroy();
      return;
    }
    const body = await new Promise<Buffer>((resolve) => {
      const chunks: Buffer[] = [];
      req.on('data', (c: Buffer) => chunks.push(c));
      req.on('end', () => resolve(Buffer.concat(chunks)));
      req.on('error', () => resolve(Buffer.alloc(0)));
    });
    if (this.latencyMs > 0) await new Promise((r) => setTimeout(r, this.latencyMs));
    if (this.downFlag) {
      req.socket.destroy();
      return;
    }
    for (const [k, v] of Object.entries(CORS_HEADERS)) res.setHeader(k, v);
    if (req.method === 'OPTIONS') {
      res.statusCode = 204;
      res.end();
      return;
    }
    const logged: LoggedRequest = {
      method: req.method ?? 'GET',
      url: decodeURIComponent(req.url ?? '/'),
      ...(req.headers['if-match'] ? { ifMatch: String(req.headers['if-match']) } : {}),
      ...(req.headers.authorization ? { authorization: req.headers.authorization } : {}),
    };
    this.requests.push(logged);
    const send = (answer: CannedAnswer): void => {
      res.statusCode = answer.status;
      for (const [k, v] of Object.entries(answer.headers ?? {})) res.setHeader(k, v);
      if (answer.body === undefined) {
        res.end();
      } else if (Buffer.isBuffer(answer.body) || typeof answer.body === 'string') {
        res.end(answer.body);
      } else {
        res.setHeader('Content-Type', 'application/json');
        res.end(JSON.stringify(answer.body));
      }
    };

    const url = new URL(req.url ?? '/', this.origin);
    if (url.pathname.startsWith('/download/')) {
      // Pre-authenticated download addresses need no token, as Graph's do not.
      const item = this.items.get(decodeURIComponent(url.pathname.slice('/download/'.length)));
      return send(item ? { status: 200, headers: { 'Content-Type': 'application/octet-stream' }, body: item.content } : { status: 404 });
    }
    const fault = this.faults.find((f) => f.remaining > 0 && f.matches(logged));
    if (fault) {
      fault.remaining -= 1;
      return send(fault.answer);
    }
    const token = (req.headers.authorization ?? '').replace(/^Bearer /, '');
    if (!this.tokens.has(token)) {
      return send({ status: 401, body: graphError('InvalidAuthenticationToken', 'Access token has expired or is not yet valid.') });
    }
    try {
      send(this.route(logged.method, url, body, req));
    } catch (error) {
      send({ status: 500, body: graphError('generalException', String(error)) });
    }
  }

  private notFound(): CannedAnswer {
    return { status: 404, body: graphError('itemNotFound', 'The resource could not be found.') };
  }

  private conflict(): CannedAnswer {
    return { status: 409, body: graphError('nameAlreadyExists', 'The specified item name already exists.') };
  }

  private route(method: string, url: URL, body: Buffer, req: IncomingMessage): CannedAnswer {
    const prefix = '/v1.0/me/drive/';
    const path = decodeURIComponent(url.pathname);
    if (!path.startsWith(prefix)) return { status: 400, body: graphError('invalidRequest', 'Invalid request') };
    const rest = path.slice(prefix.length);
    const conflictBehavior = url.searchParams.get('@microsoft.graph.conflictBehavior');

    // root:/{name}:/content and items/{id}:/{name}:/content — upload by path
    const byPath = /^(?:root|items\/([^/:]+)):\/(.+):\/content$/.exec(rest);
    if (byPath && method === 'PUT') {
      const parent = this.items.get(this.aliased(byPath[1] ?? 'root'));
      if (!parent?.folder) return this.notFound();
      const existing = this.sibling(parent, byPath[2]);
      if (existing && conflictBehavior === 'fail') return this.conflict();
      if (existing?.folder) return this.conflict();
      if (existing) {
        existing.content = body;
        this.bump(existing, true);
        return { status: 200, body: this.resource(existing.id) };
      }
      const id = this.add(parent.id, byPath[2], false, body.toString('utf8'));
      return { status: 201, body: this.resource(id) };
    }

    const match = /^(?:root|items\/([^/]+))(\/children|\/content)?$/.exec(rest);
    if (!match) return { status: 400, body: graphError('invalidRequest', 'Invalid request') };
    const item = this.items.get(this.aliased(match[1] ?? 'root'));
    if (!item) return this.notFound();
    const tail = match[2] ?? '';

    if (tail === '/children' && method === 'GET') return this.listChildren(item, url);
    if (tail === '/children' && method === 'POST') {
      const wanted = JSON.parse(body.toString('utf8') || '{}') as { name?: string; folder?: object; '@microsoft.graph.conflictBehavior'?: string };
      const behaviour = wanted['@microsoft.graph.conflictBehavior'];
      let name = wanted.name ?? '';
      if (!name || !wanted.folder) return { status: 400, body: graphError('invalidRequest', 'A name and a folder facet are required') };
      if (this.sibling(item, name)) {
        if (behaviour !== 'rename') return this.conflict();
        let n = 1;
        while (this.sibling(item, `${wanted.name} ${n}`)) n++;
        name = `${wanted.name} ${n}`;
      }
      const id = this.add(item.id, name, true, '');
      return { status: 201, body: this.resource(id) };
    }
    if (tail === '/content' && method === 'GET') {
      if (item.folder) return this.notFound();
      return { status: 302, headers: { Location: `${this.origin}/download/${encodeURIComponent(item.id)}` } };
    }
    if (tail === '/content' && method === 'PUT') {
      if (item.folder) return { status: 400, body: graphError('invalidRequest', 'Cannot upload content to a folder') };
      const ifMatch = req.headers['if-match'];
      const current = this.resource(item.id).eTag;
      if (ifMatch !== undefined && ifMatch !== '*' && ifMatch !== current) {
        return { status: 412, body: graphError('resourceModified', "ETag does not match current item's value") };
      }
      item.content = body;
      this.bump(item, true);
      return { status: 200, body: this.resource(item.id) };
    }
    if (tail === '' && method === 'GET') return { status: 200, body: this.selected(item.id, url) };
    if (tail === '' && method === 'DELETE') {
      const doomed = [item];
      for (let i = 0; i < doomed.length; i++) doomed.push(...this.children(doomed[i]));
      for (const d of doomed) this.items.delete(d.id);
      return { status: 204 };
    }
    if (tail === '' && method === 'PATCH') {
      const patch = JSON.parse(body.toString('utf8') || '{}') as { name?: string; parentReference?: { id?: string } };
      const target = patch.parentReference?.id ? this.items.get(this.aliased(patch.parentReference.id)) : this.items.get(item.parentId ?? '');
      if (!target?.folder) return this.notFound();
      const name = patch.name ?? item.name;
      if (this.sibling(target, name, item)) return this.conflict();
      item.name = name;
      item.parentId = target.id;
      this.bump(item, false);
      return { status: 200, body: this.resource(item.id) };
    }
    return { status: 405, body: graphError('invalidRequest', `${method} is not allowed here`) };
  }

  private selected(id: string, url: URL): Record<string, unknown> {
    const full = this.resource(id);
    const select = url.searchParams.get('$select');
    if (!select) return full;
    const picked: Record<string, unknown> = { '@odata.context': full['@odata.context'] };
    for (const key of select.split(',')) if (key in full) picked[key] = full[key];
    return picked;
  }

  private listChildren(folder: Item, url: URL): CannedAnswer {
    let entries = this.children(folder);
    if (url.searchParams.get('$filter') === 'folder ne null') entries = entries.filter((i) => i.folder);
    const top = Math.min(Number(url.searchParams.get('$top') ?? this.pageSize) || this.pageSize, this.pageSize);
    const skip = Number(url.searchParams.get('$skiptoken') ?? 0);
    const page = entries.slice(skip, skip + top);
    const answer: Record<string, unknown> = {
      '@odata.context': `${this.base}/$metadata#items('${folder.id}')/children`,
      value: page.map((i) => this.selected(i.id, url)),
    };
    if (skip + top < entries.length) {
      const next = new URL(url.toString());
      next.searchParams.set('$skiptoken', String(skip + top));
      answer['@odata.nextLink'] = next.toString();
    }
    return { status: 200, body: answer };
  }
}
