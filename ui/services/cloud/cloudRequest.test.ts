import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import {
  assertOk,
  authorizedFetch,
  CLOUD_SIGNED_OUT_EVENT,
  CloudApiError,
  CloudAuthError,
  CloudTimeoutError,
  type CloudProvider,
  RateLimitError,
} from './cloudRequest';

type Handler = (req: IncomingMessage, res: ServerResponse) => void;
let handler: Handler = (_req, res) => res.end();
let server: Server;
let base = '';
const open = new Set<ServerResponse>();

beforeAll(async () => {
  server = createServer((req, res) => {
    open.add(res);
    res.on('close', () => open.delete(res));
    handler(req, res);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterEach(() => {
  for (const res of open) res.destroy();
  vi.unstubAllGlobals();
});
afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

function provider(tokens: { current: string | null; renewals: (string | null)[] }) {
  const renew = vi.fn(async (_force: boolean) => tokens.renewals.shift() ?? null);
  const p: CloudProvider = { name: 'OneDrive', source: 'onedrive', currentToken: () => tokens.current, renewToken: renew };
  return { p, renew };
}

/** Answers 401 unless the request carries one of `accepted`; records the tokens seen. */
function acceptTokens(accepted: string[], seen: string[]): Handler {
  return (req, res) => {
    const auth = req.headers.authorization ?? '';
    seen.push(auth);
    res.statusCode = accepted.some((t) => auth === `Bearer ${t}`) ? 200 : 401;
    res.end('body');
  };
}

function listenForSignOut(): string[] {
  const target = new EventTarget();
  vi.stubGlobal('window', target);
  const details: string[] = [];
  target.addEventListener(CLOUD_SIGNED_OUT_EVENT, (e) => details.push((e as CustomEvent<string>).detail));
  return details;
}

describe('authorizedFetch', () => {
  it('sends the bearer token with the request headers it was given', async () => {
    const seen: IncomingMessage['headers'][] = [];
    handler = (req, res) => {
      seen.push(req.headers);
      res.end('ok');
    };
    const { p, renew } = provider({ current: 'tok-1', renewals: [] });
    const res = await authorizedFetch(`${base}/x`, { headers: { 'Content-Type': 'application/json' } }, p);
    expect(await res.text()).toBe('ok');
    expect(seen[0]).toMatchObject({ authorization: 'Bearer tok-1', 'content-type': 'application/json' });
    expect(renew).not.toHaveBeenCalled();
  });

  it.each([
    // [held token, renewals, accepted tokens, tokens the server sees, force flags, outcome]
    ['renews without force when no token is held', null, ['fresh'], ['fresh'], ['Bearer fresh'], [false], 'ok'],
    ['repeats a 401 once after a forced renewal', 'stale', ['fresh'], ['fresh'], ['Bearer stale', 'Bearer fresh'], [true], 'ok'],
    ['a second 401 signs out', 'stale', ['other'], ['nobody'], ['Bearer stale', 'Bearer other'], [true], 'signed-out'],
    ['a refused forced renewal signs out', 'stale', [], ['nobody'], ['Bearer stale'], [true], 'signed-out'],
    ['no token at all signs out before any request', null, [], ['nobody'], [], [false], 'signed-out'],
  ] as const)('%s', async (_name, current, renewals, accepted, expectedSeen, forces, outcome) => {
    const signOuts = listenForSignOut();
    const seen: string[] = [];
    handler = acceptTokens([...accepted], seen);
    const { p, renew } = provider({ current, renewals: [...renewals] });
    const result = authorizedFetch(`${base}/x`, {}, p);
    if (outcome === 'ok') {
      expect((await result).status).toBe(200);
      expect(signOuts).toEqual([]);
    } else {
      const error = await result.catch((e: unknown) => e);
      expect(error).toBeInstanceOf(CloudAuthError);
      expect((error as CloudAuthError).source).toBe('onedrive');
      expect((error as Error).message).toMatch(/^Signed out of OneDrive\./);
      expect(signOuts).toEqual(['onedrive']);
    }
    expect(seen).toEqual(expectedSeen);
    expect(renew.mock.calls.map(([force]) => force)).toEqual(forces);
  });

  it('gives up with the time-out error when no answer comes, naming provider and seconds', async () => {
    handler = () => {}; // never answers
    const { p } = provider({ current: 't', renewals: [] });
    const error = await authorizedFetch(`${base}/slow`, {}, p, 1000).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(CloudTimeoutError);
    expect((error as Error).message).toBe('OneDrive did not answer within 1 seconds. Check the connection and try again.');
  });

  it('times out a body that stalls after its headers', async () => {
    handler = (_req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.write('partial');
    };
    const { p } = provider({ current: 't', renewals: [] });
    const res = await authorizedFetch(`${base}/stall`, {}, p, 1000);
    await expect(res.text()).rejects.toBeInstanceOf(CloudTimeoutError);
  });

  it('passes other network errors through unchanged', async () => {
    const { p } = provider({ current: 't', renewals: [] });
    const error = await authorizedFetch('http://127.0.0.1:1/refused', {}, p).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(TypeError);
  });

  it('an abort by the caller is not a time-out', async () => {
    handler = () => {};
    const { p } = provider({ current: 't', renewals: [] });
    const controller = new AbortController();
    const pending = authorizedFetch(`${base}/slow`, { signal: controller.signal }, p, 60_000);
    controller.abort();
    const error = await pending.catch((e: unknown) => e);
    expect(error).not.toBeInstanceOf(CloudTimeoutError);
    expect((error as Error).name).toBe('AbortError');
  });
});

describe('assertOk', () => {
  const long = `${'x'.repeat(250)}`;
  it.each([
    [200, '', null],
    [204, '', null],
    [429, '', 'RATE_LIMITED'],
    [403, '{"error":{"errors":[{"reason":"userRateLimitExceeded"}]}}', 'RATE_LIMITED'],
    [403, 'RATELIMITEXCEEDED', 'RATE_LIMITED'],
    [403, '{"error":{"code":"accessDenied","message":"Access denied"}}', 'OneDrive API error 403: Access denied'],
    [400, '{"error":"invalid_request"}', 'OneDrive API error 400: invalid_request'],
    [500, '{"other":1}', 'OneDrive API error 500: {"other":1}'],
    [502, `  ${long}`, `OneDrive API error 502: ${'x'.repeat(198)}`],
    [404, '', 'OneDrive API error 404'],
  ])('status %i with body %j', async (status, body, message) => {
    const response = new Response(status === 204 ? null : body, { status });
    const outcome = await assertOk(response, 'OneDrive').then(
      () => null,
      (e: unknown) => e as Error,
    );
    if (message === null) return expect(outcome).toBeNull();
    expect(outcome?.message).toBe(message);
    expect(outcome).toBeInstanceOf(message === 'RATE_LIMITED' ? RateLimitError : CloudApiError);
  });
});
