// The request layer both cloud services share: every call carries the account's bearer
// token, gets one forced renewal after a 401, gives up after a time-out, and turns a
// failed status into an error whose message the user can read.
import { formatMessage, messages } from '../../shell/messages';
import type { SourceKind } from '../fileService';

export type CloudSource = Exclude<SourceKind, 'local'>;

/** What the request layer needs to know about one cloud provider. */
export interface CloudProvider {
  /** Shown in messages: "OneDrive" or "Drive". */
  readonly name: string;
  readonly source: CloudSource;
  /** The token held now, without touching the network; null when there is none. */
  currentToken(): string | null;
  /** Renews the token (silently); `force` skips any cached one. Null when it cannot. */
  renewToken(force: boolean): Promise<string | null>;
}

/** Metadata requests and listings. */
export const METADATA_TIMEOUT_MS = 30_000;
/** Reading and writing file contents. */
export const CONTENT_TIMEOUT_MS = 120_000;

/** Dispatched on the window, with the source kind as detail, before every CloudAuthError. */
export const CLOUD_SIGNED_OUT_EVENT = 'mirel:cloud-signed-out';

export class CloudAuthError extends Error {
  override name = 'CloudAuthError';
  constructor(readonly source: CloudSource) {
    super(source === 'onedrive' ? messages.CLOUD_SIGNED_OUT_ONEDRIVE : messages.CLOUD_SIGNED_OUT_DRIVE);
  }
}

export class CloudTimeoutError extends Error {
  override name = 'CloudTimeoutError';
  constructor(
    readonly provider: string,
    readonly timeoutMs: number,
  ) {
    super(formatMessage(messages.CLOUD_TIMEOUT, { provider, seconds: String(Math.round(timeoutMs / 1000)) }));
  }
}

/** A 429, or a 403 that names a rate limit: a failed attempt to be tried again later. */
export class RateLimitError extends Error {
  override name = 'RateLimitError';
  constructor(readonly status: number) {
    super(messages.ERR_RATE_LIMITED);
  }
}

/** Any other status that is not a success. */
export class CloudApiError extends Error {
  override name = 'CloudApiError';
  constructor(
    readonly provider: string,
    readonly status: number,
    readonly detail: string,
  ) {
    super(`${provider} API error ${status}${detail ? `: ${detail}` : ''}`);
  }
}

function signedOut(source: CloudSource): CloudAuthError {
  const target = (globalThis as { window?: Pick<Window, 'dispatchEvent'> }).window;
  if (target && typeof target.dispatchEvent === 'function') {
    target.dispatchEvent(new CustomEvent(CLOUD_SIGNED_OUT_EVENT, { detail: source }));
  }
  return new CloudAuthError(source);
}

/**
 * The abort timer stays armed while the body is read, so a download that stalls after its
 * headers times out too; it is disarmed once the body has been read to its end.
 */
function disarmOnBodyEnd(response: Response, disarm: () => void): Response {
  if (!response.body) {
    disarm();
    return response;
  }
  const body = response.body.pipeThrough(new TransformStream<Uint8Array, Uint8Array>({ flush: disarm }));
  return new Response(body, { status: response.status, statusText: response.statusText, headers: response.headers });
}

async function send(url: string, init: RequestInit, token: string, provider: CloudProvider, timeoutMs: number): Promise<Response> {
  const headers = new Headers(init.headers);
  headers.set('Authorization', `Bearer ${token}`);
  const controller = new AbortController();
  const timeout = new CloudTimeoutError(provider.name, timeoutMs);
  const timer = setTimeout(() => controller.abort(timeout), timeoutMs);
  const signal = init.signal ? AbortSignal.any([init.signal, controller.signal]) : controller.signal;
  try {
    const response = await fetch(url, { ...init, headers, signal });
    return disarmOnBodyEnd(response, () => clearTimeout(timer));
  } catch (error) {
    clearTimeout(timer);
    if (controller.signal.aborted && !init.signal?.aborted) {
      if (error === timeout) throw error;
      throw Object.assign(timeout, { cause: error });
    }
    throw error;
  }
}

/**
 * Sends `init` to `url` with the provider's bearer token. A 401 is answered by one forced
 * renewal and one more try; no token, or a second 401, raises CloudAuthError.
 */
export async function authorizedFetch(
  url: string,
  init: RequestInit,
  provider: CloudProvider,
  timeoutMs: number = METADATA_TIMEOUT_MS,
): Promise<Response> {
  const token = provider.currentToken() ?? (await provider.renewToken(false));
  if (!token) throw signedOut(provider.source);
  const first = await send(url, init, token, provider, timeoutMs);
  if (first.status !== 401) return first;
  await first.body?.cancel().catch(() => {});
  const renewed = await provider.renewToken(true);
  if (!renewed) throw signedOut(provider.source);
  const second = await send(url, init, renewed, provider, timeoutMs);
  if (second.status === 401) {
    await second.body?.cancel().catch(() => {});
    throw signedOut(provider.source);
  }
  return second;
}

const RATE_LIMIT_REASON = /ratelimitexceeded/i; // also matches userRateLimitExceeded

function errorDetail(body: string): string {
  if (!body) return '';
  try {
    const parsed: unknown = JSON.parse(body);
    if (parsed && typeof parsed === 'object' && 'error' in parsed) {
      const error = (parsed as { error: unknown }).error;
      if (typeof error === 'string') return error;
      if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
        return (error as { message: string }).message;
      }
    }
  } catch {
    // not JSON: the start of the text says what went wrong
  }
  return body.slice(0, 200).trim();
}

/** Passes a success status; otherwise raises RateLimitError or CloudApiError. */
export async function assertOk(response: Response, providerName: string): Promise<void> {
  if (response.ok) return;
  let body = '';
  try {
    body = await response.text();
  } catch {
    // an unreadable body counts as empty
  }
  if (response.status === 429 || (response.status === 403 && RATE_LIMIT_REASON.test(body))) {
    throw new RateLimitError(response.status);
  }
  throw new CloudApiError(providerName, response.status, errorDetail(body));
}
