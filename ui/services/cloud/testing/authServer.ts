// A loopback OAuth 2.0 authorisation server for the OneDrive sign-in in end-to-end tests:
// the authorisation-code grant with PKCE (S256) and the refresh-token grant, on the paths
// and with the response fields of the Microsoft identity platform's v2.0 endpoints. The
// sign-in library only accepts https authorities, so it serves https with a certificate
// made for the run (the test browser is told to accept it).
import { execFileSync } from 'node:child_process';
import { createHash, randomBytes, randomUUID } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { createServer, type Server } from 'node:https';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const TENANT_ID = '9188040d-6c67-4c5b-b112-36a304b66dad';
const OBJECT_ID = '00000000-0000-0000-66f3-3332eca7ea81';

const base64url = (data: Buffer | string) => Buffer.from(data).toString('base64url');

interface PendingCode {
  clientId: string;
  redirectUri: string;
  challenge: string;
  nonce: string;
  scope: string;
}

export interface TokenGrant {
  grant: 'authorization_code' | 'refresh_token';
  accessToken: string;
}

function selfSignedCertificate(): { key: Buffer; cert: Buffer } {
  const dir = mkdtempSync(join(tmpdir(), 'mirel-auth-cert-'));
  try {
    execFileSync('openssl', [
      'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1',
      '-addext', 'subjectAltName=IP:127.0.0.1',
      '-keyout', join(dir, 'key.pem'), '-out', join(dir, 'cert.pem'),
    ], { stdio: 'ignore' });
    return { key: readFileSync(join(dir, 'key.pem')), cert: readFileSync(join(dir, 'cert.pem')) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

export class AuthServer {
  readonly grants: TokenGrant[] = [];
  /** Authorisation requests seen, as their query parameters. */
  readonly authorizeRequests: URLSearchParams[] = [];
  /** Lifetime the next issued tokens report, in seconds. */
  expiresIn = 3600;
  private codes = new Map<string, PendingCode>();
  private refreshTokens = new Set<string>();
  private counter = 0;

  private constructor(
    private readonly server: Server,
    readonly origin: string,
    /** Called with every access token issued, so the resource server can accept it. */
    private readonly onToken: (token: string) => void,
  ) {}

  static async start(onToken: (token: string) => void): Promise<AuthServer> {
    let auth!: AuthServer;
    const server = createServer(selfSignedCertificate(), (req, res) => void auth.handle(req, res));
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    auth = new AuthServer(server, `https://127.0.0.1:${(server.address() as AddressInfo).port}`, onToken);
    return auth;
  }

  get authority(): string {
    return `${this.origin}/common`;
  }

  /** The OpenID configuration of the authority, as the identity platform publishes it. */
  get metadata(): string {
    const at = `${this.origin}/common`;
    return JSON.stringify({
      token_endpoint: `${at}/oauth2/v2.0/token`,
      authorization_endpoint: `${at}/oauth2/v2.0/authorize`,
      end_session_endpoint: `${at}/oauth2/v2.0/logout`,
      jwks_uri: `${at}/discovery/v2.0/keys`,
      issuer: `${this.origin}/{tenantid}/v2.0`,
      response_modes_supported: ['query', 'fragment', 'form_post'],
      response_types_supported: ['code', 'id_token', 'code id_token', 'id_token token'],
      scopes_supported: ['openid', 'profile', 'email', 'offline_access'],
      code_challenge_methods_supported: ['plain', 'S256'],
      tenant_region_scope: null,
    });
  }

  stop(): Promise<void> {
    this.server.closeAllConnections();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }

  private clientInfo(): string {
    return base64url(JSON.stringify({ uid: OBJECT_ID, utid: TENANT_ID }));
  }

  private idToken(clientId: string, nonce: string): string {
    const now = Math.floor(Date.now() / 1000);
    const claims = {
      aud: clientId,
      iss: `${this.origin}/${TENANT_ID}/v2.0`,
      iat: now,
      nbf: now,
      exp: now + 3600,
      name: 'Mirel Tester',
      nonce,
      oid: OBJECT_ID,
      preferred_username: 'tester@example.com',
      sub: 'mirel-tester-subject',
      tid: TENANT_ID,
      ver: '2.0',
    };
    return `${base64url(JSON.stringify({ typ: 'JWT', alg: 'none' }))}.${base64url(JSON.stringify(claims))}.`;
  }

  private issue(grant: TokenGrant['grant'], clientId: string, nonce: string, scope: string) {
    const accessToken = `onedrive-e2e-token-${++this.counter}-${randomBytes(6).toString('hex')}`;
    const refreshToken = `refresh-${randomUUID()}`;
    this.refreshTokens.add(refreshToken);
    this.onToken(accessToken);
    this.grants.push({ grant, accessToken });
    return {
      token_type: 'Bearer',
      scope,
      expires_in: this.expiresIn,
      ext_expires_in: this.expiresIn,
      access_token: accessToken,
      refresh_token: refreshToken,
      id_token: this.idToken(clientId, nonce),
      client_info: this.clientInfo(),
    };
  }

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    res.setHeader('Access-Control-Allow-Origin', req.headers.origin ?? '*');
    res.setHeader('Access-Control-Allow-Methods', 'GET, POST, OPTIONS');
    res.setHeader('Access-Control-Allow-Headers', req.headers['access-control-request-headers'] ?? 'Content-Type');
    if (req.method === 'OPTIONS') {
      res.statusCode = 204;
      res.end();
      return;
    }
    const url = new URL(req.url ?? '/', this.origin);
    const json = (status: number, body: unknown) => {
      res.statusCode = status;
      res.setHeader('Content-Type', 'application/json');
      res.end(JSON.stringify(body));
    };

    if (req.method === 'GET' && url.pathname.endsWith('/.well-known/openid-configuration')) {
      return json(200, JSON.parse(this.metadata));
    }
    if (req.method === 'GET' && url.pathname === '/common/oauth2/v2.0/authorize') {
      const q = url.searchParams;
      this.authorizeRequests.push(q);
      const redirectUri = q.get('redirect_uri') ?? '';
      const state = q.get('state') ?? '';
      if (q.get('response_type') !== 'code' || q.get('code_challenge_method') !== 'S256' || !q.get('code_challenge')) {
        res.statusCode = 400;
        res.end('PKCE with S256 and the code flow are required');
        return;
      }
      const code = `code-${randomUUID()}`;
      this.codes.set(code, {
        clientId: q.get('client_id') ?? '',
        redirectUri,
        challenge: q.get('code_challenge') ?? '',
        nonce: q.get('nonce') ?? '',
        scope: q.get('scope') ?? '',
      });
      const answer = new URLSearchParams({ code, client_info: this.clientInfo(), state });
      const fragment = q.get('response_mode') !== 'query';
      res.statusCode = 302;
      res.setHeader('Location', `${redirectUri}${fragment ? '#' : '?'}${answer.toString()}`);
      res.end();
      return;
    }
    if (req.method === 'POST' && url.pathname === '/common/oauth2/v2.0/token') {
      const body = await new Promise<string>((resolve) => {
        let text = '';
        req.on('data', (c: Buffer) => (text += c.toString('utf8')));
        req.on('end', () => resolve(text));
      });
      const form = new URLSearchParams(body);
      const error = (description: string) => json(400, { error: 'invalid_grant', error_description: description });
      if (form.get('grant_type') === 'authorization_code') {
        const pending = this.codes.get(form.get('code') ?? '');
        if (!pending) return error('unknown or used code');
        this.codes.delete(form.get('code') ?? '');
        const verifier = form.get('code_verifier') ?? '';
        if (base64url(createHash('sha256').update(verifier).digest()) !== pending.challenge) return error('PKCE verification failed');
        if (form.get('redirect_uri') !== pending.redirectUri || form.get('client_id') !== pending.clientId) {
          return error('redirect_uri or client_id differ from the authorisation request');
        }
        return json(200, this.issue('authorization_code', pending.clientId, pending.nonce, pending.scope));
      }
      if (form.get('grant_type') === 'refresh_token') {
        const refresh = form.get('refresh_token') ?? '';
        if (!this.refreshTokens.delete(refresh)) return error('unknown refresh token');
        return json(200, this.issue('refresh_token', form.get('client_id') ?? '', '', form.get('scope') ?? ''));
      }
      return error('unsupported grant');
    }
    res.statusCode = 404;
    res.end();
  }
}
