// A loopback server speaking the part of the Google Drive REST interface, version 3, that
// Mirel uses: files.list with a `q` query and paging, files.get (metadata with `fields`,
// and `alt=media` content), files.create, files.copy, files.update (metadata, parents),
// files.delete, and content uploads (media and multipart) under /upload/drive/v3. Bodies
// and errors follow the shapes of Drive's published reference. Tests can make requests
// fail (rate limits, 401, dropped connections), take the server down and read what it stores.
import { randomBytes } from 'node:crypto';
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo, Socket } from 'node:net';

export const FOLDER_MIME = 'application/vnd.google-apps.folder';

export interface DriveFile {
  id: string;
  name: string;
  mimeType: string;
  parents: string[];
  content: Uint8Array;
  /** Files only; a new one with every content upload. */
  headRevisionId?: string;
  modifiedTime: string;
  trashed: boolean;
}

export interface DriveRequest {
  method: string;
  /** Path without the query, e.g. "/drive/v3/files/abc". */
  path: string;
  query: URLSearchParams;
  authorization: string | undefined;
}

/** What a failing request answers: a Drive error, or a connection closed without answer. */
export type DriveFault =
  | { status: 401 | 403 | 404 | 429 | 500 | 503; reason?: string; message?: string }
  | 'drop';

export interface DriveServerOptions {
  /** Bearer tokens the server accepts; every other request is answered 401. */
  tokens?: string[];
  /** The most entries one list page holds, whatever pageSize asks (Drive may return fewer). */
  maxPageSize?: number;
  /** Added before every answer. */
  latencyMs?: number;
}

export interface DriveServer {
  /** http://127.0.0.1:port */
  readonly origin: string;
  /** The Drive v3 base, origin + "/drive/v3". */
  readonly apiBase: string;
  /** The upload base, origin + "/upload/drive/v3". */
  readonly uploadBase: string;
  /** The id the alias "root" stands for. */
  readonly rootId: string;
  /** Every request received, in order (dropped ones included). */
  readonly requests: DriveRequest[];
  /** Requests being answered now, and the most there were at once since the last reset. */
  readonly load: { inFlight: number; peak: number };
  addFolder(name: string, parentId?: string, id?: string): string;
  addFile(name: string, content: string, options?: { parentId?: string; mimeType?: string; id?: string }): string;
  file(id: string): DriveFile | undefined;
  /** The stored bytes of a file as UTF-8 text. */
  text(id: string): string;
  /** Files and folders whose parents include `parentId`, not trashed, in no set order. */
  children(parentId: string): DriveFile[];
  /** A change made elsewhere: new content and a new head revision. */
  setContent(id: string, text: string): void;
  acceptToken(token: string): void;
  /** Every token stops working, as when access is revoked. */
  revokeTokens(): void;
  /** The next `count` requests that `match` accepts (all by default) answer `fault`. */
  failNext(fault: DriveFault, count?: number, match?: (request: DriveRequest) => boolean): void;
  /** While down, every connection is closed without an answer. */
  setDown(down: boolean): void;
  setLatency(ms: number): void;
  close(): Promise<void>;
}

const FILE_DEFAULT_FIELDS = 'kind,id,name,mimeType';
const LIST_DEFAULT_FIELDS = `kind,nextPageToken,incompleteSearch,files(${FILE_DEFAULT_FIELDS})`;

export function newDriveId(): string {
  return randomBytes(24).toString('base64url').slice(0, 33);
}

const newRevisionId = () => `0B${randomBytes(18).toString('base64url')}`;

function driveError(status: number, reason: string, message: string, extra: Record<string, string> = {}) {
  const domain = reason.toLowerCase().includes('ratelimit') ? 'usageLimits' : 'global';
  return { error: { errors: [{ domain, reason, message, ...extra }], code: status, message } };
}

const DEFAULT_REASONS: Record<number, [string, string]> = {
  401: ['authError', 'Invalid Credentials'],
  403: ['userRateLimitExceeded', 'User Rate Limit Exceeded'],
  404: ['notFound', 'File not found.'],
  429: ['rateLimitExceeded', 'Rate Limit Exceeded'],
  500: ['backendError', 'Backend Error'],
  503: ['backendError', 'Service Unavailable'],
};

// ---- the `fields` selector: "a,b,files(id,name)" ----

type FieldTree = { [field: string]: FieldTree | true };

function parseFields(text: string): FieldTree {
  let at = 0;
  const level = (): FieldTree => {
    const tree: FieldTree = {};
    while (at < text.length && text[at] !== ')') {
      const start = at;
      while (at < text.length && !',()'.includes(text[at])) at++;
      const name = text.slice(start, at).trim();
      if (text[at] === '(') {
        at++;
        tree[name] = level();
        at++;
      } else if (name) {
        tree[name] = true;
      }
      if (text[at] === ',') at++;
    }
    return tree;
  };
  return level();
}

function selectFields(value: Record<string, unknown>, tree: FieldTree | true): Record<string, unknown> {
  if (tree === true || '*' in tree) return value;
  const out: Record<string, unknown> = {};
  for (const [field, sub] of Object.entries(tree)) {
    const item = value[field];
    if (item === undefined) continue;
    out[field] = Array.isArray(item)
      ? item.map((entry) => selectFields(entry as Record<string, unknown>, sub))
      : item;
  }
  return out;
}

// ---- the `q` query language: the terms Mirel sends, with and/or/not and parentheses ----

type Predicate = (file: DriveFile) => boolean;

class QueryError extends Error {}

function tokenize(q: string): string[] {
  const tokens: string[] = [];
  let at = 0;
  while (at < q.length) {
    const c = q[at];
    if (/\s/.test(c)) {
      at++;
    } else if (c === "'") {
      let literal = '';
      at++;
      while (at < q.length && q[at] !== "'") {
        if (q[at] === '\\') at++;
        literal += q[at++] ?? '';
      }
      if (q[at] !== "'") throw new QueryError('unterminated string');
      at++;
      tokens.push(`'${literal}`);
    } else if (c === '(' || c === ')' || c === '=') {
      tokens.push(c);
      at++;
    } else if (c === '!' && q[at + 1] === '=') {
      tokens.push('!=');
      at += 2;
    } else {
      const start = at;
      while (at < q.length && /[A-Za-z0-9_]/.test(q[at])) at++;
      if (at === start) throw new QueryError(`unexpected ${c}`);
      tokens.push(q.slice(start, at));
    }
  }
  return tokens;
}

function parseQuery(q: string): Predicate {
  const tokens = tokenize(q);
  let at = 0;
  const peek = () => tokens[at];
  const take = (expected?: string) => {
    const token = tokens[at++];
    if (token === undefined || (expected !== undefined && token !== expected)) throw new QueryError(`expected ${expected}`);
    return token;
  };
  const literal = () => {
    const token = take();
    if (!token.startsWith("'")) throw new QueryError('expected a string');
    return token.slice(1);
  };
  const compare = (op: string, equal: boolean) => (op === '=' ? equal : !equal);

  const term = (): Predicate => {
    const first = take();
    if (first.startsWith("'")) {
      take('in');
      take('parents');
      const parent = first.slice(1);
      return (f) => f.parents.includes(parent);
    }
    if (first === 'trashed') {
      const op = take();
      const value = take() === 'true';
      return (f) => compare(op, f.trashed === value);
    }
    if (first === 'mimeType' || first === 'name') {
      const op = take();
      const value = literal();
      const field = (f: DriveFile) => (first === 'name' ? f.name : f.mimeType);
      // Drive documents `name contains` as matching the starts of the name's words; the
      // loopback server matches anywhere in the name, so ".canvas" finds "board.canvas".
      if (op === 'contains') return (f) => field(f).includes(value);
      if (op !== '=' && op !== '!=') throw new QueryError(`unknown operator ${op}`);
      return (f) => compare(op, field(f) === value);
    }
    throw new QueryError(`unknown term ${first}`);
  };
  const unary = (): Predicate => {
    if (peek() === 'not') {
      take();
      const inner = unary();
      return (f) => !inner(f);
    }
    if (peek() === '(') {
      take();
      const inner = orExpr();
      take(')');
      return inner;
    }
    return term();
  };
  const andExpr = (): Predicate => {
    const parts = [unary()];
    while (peek() === 'and') {
      take();
      parts.push(unary());
    }
    return (f) => parts.every((p) => p(f));
  };
  const orExpr = (): Predicate => {
    const parts = [andExpr()];
    while (peek() === 'or') {
      take();
      parts.push(andExpr());
    }
    return (f) => parts.some((p) => p(f));
  };
  const predicate = orExpr();
  if (at !== tokens.length) throw new QueryError('trailing input');
  return predicate;
}

function sortFiles(files: DriveFile[], orderBy: string | null): DriveFile[] {
  const keys = (orderBy ?? '').split(',').map((k) => k.trim()).filter(Boolean);
  return [...files].sort((a, b) => {
    for (const key of keys) {
      const [field, direction] = key.split(/\s+/);
      const sign = direction === 'desc' ? -1 : 1;
      let order = 0;
      if (field === 'folder') order = Number(b.mimeType === FOLDER_MIME) - Number(a.mimeType === FOLDER_MIME);
      else if (field === 'name') order = a.name < b.name ? -1 : a.name > b.name ? 1 : 0;
      if (order !== 0) return order * sign;
    }
    return 0;
  });
}

// ---- multipart/related upload bodies ----

function multipartParts(body: Buffer, contentType: string): { headers: string; body: Buffer }[] {
  const boundary = /boundary="?([^";]+)"?/i.exec(contentType)?.[1];
  if (!boundary) throw new Error('no boundary');
  const delimiter = Buffer.from(`--${boundary}`);
  const parts: { headers: string; body: Buffer }[] = [];
  let at = body.indexOf(delimiter);
  while (at !== -1) {
    const start = at + delimiter.length;
    if (body.subarray(start, start + 2).toString() === '--') break;
    const next = body.indexOf(delimiter, start);
    if (next === -1) break;
    const part = body.subarray(start + 2, next - 2); // without the CRLF after the delimiter and before the next
    const split = part.indexOf('\r\n\r\n');
    parts.push({ headers: part.subarray(0, split).toString(), body: part.subarray(split + 4) });
    at = next;
  }
  return parts;
}

// ---- the server ----

export async function startDriveServer(options: DriveServerOptions = {}): Promise<DriveServer> {
  const tokens = new Set(options.tokens ?? ['drive-test-token']);
  const maxPageSize = Math.min(options.maxPageSize ?? 1000, 1000);
  let latencyMs = options.latencyMs ?? 0;
  let down = false;
  const faults: { fault: DriveFault; left: number; match: (r: DriveRequest) => boolean }[] = [];
  const files = new Map<string, DriveFile>();
  const requests: DriveRequest[] = [];
  const load = { inFlight: 0, peak: 0 };
  const sockets = new Set<Socket>();
  const now = () => new Date().toISOString();

  const rootId = newDriveId();
  files.set(rootId, { id: rootId, name: 'My Drive', mimeType: FOLDER_MIME, parents: [], content: new Uint8Array(), modifiedTime: now(), trashed: false });

  const resolveId = (id: string) => (id === 'root' ? rootId : id);
  const isFolder = (f: DriveFile) => f.mimeType === FOLDER_MIME;

  function resource(f: DriveFile): Record<string, unknown> {
    const out: Record<string, unknown> = {
      kind: 'drive#file',
      id: f.id,
      name: f.name,
      mimeType: f.mimeType,
      parents: f.parents,
      trashed: f.trashed,
      modifiedTime: f.modifiedTime,
    };
    if (!isFolder(f)) {
      out.size = String(f.content.byteLength); // int64 values travel as strings
      out.headRevisionId = f.headRevisionId;
    }
    return out;
  }

  function store(file: Omit<DriveFile, 'modifiedTime' | 'trashed' | 'headRevisionId'>): DriveFile {
    const stored: DriveFile = { ...file, modifiedTime: now(), trashed: false };
    if (!isFolder(stored)) stored.headRevisionId = newRevisionId();
    files.set(stored.id, stored);
    return stored;
  }

  function writeContent(f: DriveFile, content: Uint8Array) {
    f.content = content;
    f.headRevisionId = newRevisionId();
    f.modifiedTime = now();
  }

  function removeTree(id: string) {
    files.delete(id);
    for (const f of [...files.values()]) if (f.parents.includes(id)) removeTree(f.id);
  }

  const json = (res: ServerResponse, status: number, body: unknown) => {
    res.writeHead(status, { 'Content-Type': 'application/json; charset=UTF-8' });
    res.end(JSON.stringify(body));
  };
  const notFound = (res: ServerResponse, id: string) =>
    json(res, 404, driveError(404, 'notFound', `File not found: ${id}.`, { locationType: 'parameter', location: 'fileId' }));
  const invalid = (res: ServerResponse, location: string) =>
    json(res, 400, driveError(400, 'invalid', 'Invalid Value', { locationType: 'parameter', location }));

  const readBody = (req: IncomingMessage) =>
    new Promise<Buffer>((resolve, reject) => {
      const chunks: Buffer[] = [];
      req.on('data', (c: Buffer) => chunks.push(c));
      req.on('end', () => resolve(Buffer.concat(chunks)));
      req.on('error', reject);
    });

  function answerFault(res: ServerResponse, fault: DriveFault) {
    if (fault === 'drop') {
      res.socket?.destroy();
      return;
    }
    const [reason, message] = DEFAULT_REASONS[fault.status];
    json(res, fault.status, driveError(fault.status, fault.reason ?? reason, fault.message ?? message));
  }

  function listFiles(res: ServerResponse, query: URLSearchParams) {
    let predicate: Predicate = () => true;
    try {
      const q = query.get('q');
      if (q) predicate = parseQuery(q);
    } catch {
      invalid(res, 'q');
      return;
    }
    const requested = Number(query.get('pageSize') ?? 100);
    if (!Number.isInteger(requested) || requested < 1 || requested > 1000) {
      invalid(res, 'pageSize');
      return;
    }
    const pageSize = Math.min(requested, maxPageSize);
    const matching = sortFiles(
      [...files.values()].filter((f) => f.id !== rootId && predicate(f)),
      query.get('orderBy'),
    );
    // The page token carries the offset and the query it belongs to.
    const key = `${query.get('q') ?? ''}\n${query.get('orderBy') ?? ''}`;
    let offset = 0;
    const pageToken = query.get('pageToken');
    if (pageToken) {
      const [tokenKey, tokenOffset] = JSON.parse(Buffer.from(pageToken, 'base64url').toString()) as [string, number];
      if (tokenKey !== key) {
        invalid(res, 'pageToken');
        return;
      }
      offset = tokenOffset;
    }
    const page = matching.slice(offset, offset + pageSize);
    const list: Record<string, unknown> = { kind: 'drive#fileList', incompleteSearch: false, files: page.map(resource) };
    if (offset + pageSize < matching.length) {
      list.nextPageToken = Buffer.from(JSON.stringify([key, offset + pageSize])).toString('base64url');
    }
    json(res, 200, selectFields(list, parseFields(query.get('fields') ?? LIST_DEFAULT_FIELDS)));
  }

  async function handle(req: IncomingMessage, res: ServerResponse, request: DriveRequest) {
    const { method, path, query } = request;
    const fields = parseFields(query.get('fields') ?? FILE_DEFAULT_FIELDS);
    const answerFile = (f: DriveFile, status = 200) => json(res, status, selectFields(resource(f), fields));
    const body = await readBody(req);
    const metadata = (): Record<string, unknown> => (body.length ? (JSON.parse(body.toString()) as Record<string, unknown>) : {});

    const upload = /^\/upload\/drive\/v3\/files(?:\/([^/]+))?$/.exec(path);
    if (upload) {
      const uploadType = query.get('uploadType');
      const type = req.headers['content-type'] ?? 'application/octet-stream';
      let meta: Record<string, unknown> = {};
      let content: Uint8Array = body;
      if (uploadType === 'multipart') {
        const [metaPart, mediaPart] = multipartParts(body, type);
        meta = JSON.parse(metaPart.body.toString()) as Record<string, unknown>;
        content = mediaPart.body;
      } else if (uploadType !== 'media') {
        invalid(res, 'uploadType');
        return;
      }
      if (upload[1] === undefined && method === 'POST') {
        const parents = (meta.parents as string[] | undefined)?.map(resolveId) ?? [rootId];
        const created = store({
          id: newDriveId(),
          name: (meta.name as string | undefined) ?? 'Untitled',
          mimeType: (meta.mimeType as string | undefined) ?? type.split(';')[0],
          parents,
          content,
        });
        answerFile(created);
        return;
      }
      const target = upload[1] === undefined ? undefined : files.get(resolveId(decodeURIComponent(upload[1])));
      if (!target || method !== 'PATCH') {
        notFound(res, upload[1] ?? '');
        return;
      }
      if (typeof meta.name === 'string') target.name = meta.name;
      writeContent(target, content);
      answerFile(target);
      return;
    }

    if (path === '/drive/v3/files') {
      if (method === 'GET') return listFiles(res, query);
      if (method === 'POST') {
        const meta = metadata();
        const parents = (meta.parents as string[] | undefined)?.map(resolveId) ?? [rootId];
        if (parents.some((p) => !files.get(p) || !isFolder(files.get(p)!))) return notFound(res, parents.join(','));
        const created = store({
          id: newDriveId(),
          name: (meta.name as string | undefined) ?? 'Untitled',
          mimeType: (meta.mimeType as string | undefined) ?? 'application/octet-stream',
          parents,
          content: new Uint8Array(),
        });
        return answerFile(created);
      }
    }

    const item = /^\/drive\/v3\/files\/([^/]+)(\/copy)?$/.exec(path);
    if (item) {
      const rawId = decodeURIComponent(item[1]);
      const target = files.get(resolveId(rawId));
      if (!target) return notFound(res, rawId);
      if (item[2] && method === 'POST') {
        const meta = metadata();
        const copy = store({
          id: newDriveId(),
          name: (meta.name as string | undefined) ?? `Copy of ${target.name}`,
          mimeType: target.mimeType,
          parents: (meta.parents as string[] | undefined)?.map(resolveId) ?? target.parents,
          content: target.content.slice(),
        });
        return answerFile(copy);
      }
      if (method === 'GET') {
        if (query.get('alt') === 'media') {
          if (isFolder(target)) {
            return json(res, 403, driveError(403, 'fileNotDownloadable', 'Only files with binary content can be downloaded.'));
          }
          res.writeHead(200, { 'Content-Type': target.mimeType, 'Content-Length': target.content.byteLength });
          res.end(target.content);
          return;
        }
        return answerFile(target);
      }
      if (method === 'PATCH') {
        const meta = metadata();
        if (typeof meta.name === 'string') target.name = meta.name;
        const add = query.get('addParents')?.split(',').filter(Boolean).map(resolveId) ?? [];
        const remove = new Set(query.get('removeParents')?.split(',').filter(Boolean).map(resolveId) ?? []);
        if (add.some((p) => !files.get(p))) return notFound(res, add.join(','));
        target.parents = [...target.parents.filter((p) => !remove.has(p)), ...add.filter((p) => !target.parents.includes(p))];
        target.modifiedTime = now();
        return answerFile(target);
      }
      if (method === 'DELETE') {
        removeTree(target.id);
        res.writeHead(204);
        res.end();
        return;
      }
    }
    json(res, 404, driveError(404, 'notFound', 'Not Found'));
  }

  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://loopback');
    const request: DriveRequest = {
      method: req.method ?? 'GET',
      path: url.pathname,
      query: url.searchParams,
      authorization: req.headers.authorization,
    };
    requests.push(request);
    load.inFlight++;
    load.peak = Math.max(load.peak, load.inFlight);
    res.on('close', () => load.inFlight--);
    // Drive answers browsers' cross-origin requests; pages in tests call it from their own origin.
    res.setHeader('Access-Control-Allow-Origin', '*');
    const respond = async () => {
      if (down) {
        req.socket.destroy();
        return;
      }
      if (request.method === 'OPTIONS') {
        res.writeHead(204, {
          'Access-Control-Allow-Methods': 'GET, POST, PATCH, DELETE',
          'Access-Control-Allow-Headers': 'Authorization, Content-Type',
          'Access-Control-Max-Age': '600',
        });
        res.end();
        return;
      }
      const fault = faults.find((f) => f.left > 0 && f.match(request));
      if (fault) {
        fault.left -= 1;
        answerFault(res, fault.fault);
        return;
      }
      const token = /^Bearer (.+)$/.exec(request.authorization ?? '')?.[1];
      if (token === undefined || !tokens.has(token)) {
        answerFault(res, { status: 401 });
        return;
      }
      await handle(req, res, request);
    };
    const run = () =>
      respond().catch((error: unknown) => {
        if (!res.headersSent) json(res, 500, driveError(500, 'backendError', String(error)));
      });
    if (latencyMs > 0) setTimeout(run, latencyMs);
    else void run();
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;

  const get = (id: string) => {
    const f = files.get(resolveId(id));
    if (!f) throw new Error(`no file ${id}`);
    return f;
  };

  return {
    origin,
    apiBase: `${origin}/drive/v3`,
    uploadBase: `${origin}/upload/drive/v3`,
    rootId,
    requests,
    load,
    addFolder(name, parentId = rootId, id = newDriveId()) {
      return store({ id, name, mimeType: FOLDER_MIME, parents: [resolveId(parentId)], content: new Uint8Array() }).id;
    },
    addFile(name, content, { parentId = rootId, mimeType = 'text/markdown', id = newDriveId() } = {}) {
      return store({ id, name, mimeType, parents: [resolveId(parentId)], content: new TextEncoder().encode(content) }).id;
    },
    file: (id) => files.get(resolveId(id)),
    text: (id) => new TextDecoder().decode(get(id).content),
    children: (parentId) => [...files.values()].filter((f) => !f.trashed && f.parents.includes(resolveId(parentId))),
    setContent: (id, text) => writeContent(get(id), new TextEncoder().encode(text)),
    acceptToken: (token) => void tokens.add(token),
    revokeTokens: () => tokens.clear(),
    failNext(fault, count = 1, match = () => true) {
      faults.push({ fault, left: count, match });
    },
    setDown(value) {
      down = value;
      if (down) for (const socket of sockets) socket.destroy();
    },
    setLatency(ms) {
      latencyMs = ms;
    },
    close: () =>
      new Promise<void>((resolve, reject) => {
        for (const socket of sockets) socket.destroy();
        server.close((error) => (error ? reject(error) : resolve()));
      }),
  };
}
