// Sign-in to a Microsoft account through the identity platform's public-client library
// (MSAL), loaded on first use. The access token and its expiry live in memory only; the
// library keeps its account cache in session storage, so a sign-in lasts for the session.
import type { AccountInfo, AuthenticationResult } from '@azure/msal-browser';
import { ONEDRIVE_CLIENT_ID } from '../../shell/buildSettings';
import { messages } from '../../shell/messages';
import type { CloudProvider } from './cloudRequest';
import { oneDriveEndpoints } from './cloudEndpoints';

export const ONEDRIVE_SCOPES = ['Files.ReadWrite'];
const DEFAULT_LIFETIME_MS = 60 * 60 * 1000;

/** The library's operations this module relies on. */
export interface SignInClient {
  getAllAccounts(): AccountInfo[];
  acquireTokenSilent(request: { scopes: string[]; account: AccountInfo; forceRefresh?: boolean }): Promise<AuthenticationResult>;
  acquireTokenPopup(request: { scopes: string[] }): Promise<AuthenticationResult>;
}

export interface OneDriveSignIn {
  isConfigured(): boolean;
  preload(): Promise<void>;
  signIn(): Promise<string>;
  ensureSignIn(): Promise<string>;
  refreshToken(force?: boolean): Promise<string | null>;
  isSignedIn(): boolean;
  currentToken(): string | null;
}

export interface OneDriveSignInOptions {
  clientId: string;
  /** Loads the library (the preload). */
  loadLibrary(): Promise<unknown>;
  /** Creates and initialises the client; only called with a client id. */
  createClient(clientId: string): Promise<SignInClient>;
  now?(): number;
}

export function createOneDriveSignIn(options: OneDriveSignInOptions): OneDriveSignIn {
  const now = options.now ?? Date.now;
  let creating: Promise<SignInClient> | undefined;
  let created: SignInClient | undefined;
  let held: { token: string; expiresAt: number } | null = null;

  function client(): Promise<SignInClient> {
    // One creation shared by every caller; a failed one is forgotten so the next call retries.
    creating ??= (async () => {
      if (!options.clientId) throw new Error(messages.ERR_ONEDRIVE_NOT_CONFIGURED);
      const made = await options.createClient(options.clientId);
      created = made;
      return made;
    })().catch((error: unknown) => {
      creating = undefined;
      throw error;
    });
    return creating;
  }

  function keep(result: AuthenticationResult): string {
    const expiresAt = result.expiresOn ? result.expiresOn.getTime() : now() + DEFAULT_LIFETIME_MS;
    held = { token: result.accessToken, expiresAt };
    return result.accessToken;
  }

  function currentToken(): string | null {
    if (held && now() < held.expiresAt) return held.token;
    held = null;
    return null;
  }

  async function refreshToken(force = false): Promise<string | null> {
    try {
      const app = await client();
      const [account] = app.getAllAccounts();
      if (!account) return null;
      return keep(await app.acquireTokenSilent({ scopes: ONEDRIVE_SCOPES, account, forceRefresh: force }));
    } catch {
      return null;
    }
  }

  async function signIn(): Promise<string> {
    const app = await client();
    return keep(await app.acquireTokenPopup({ scopes: ONEDRIVE_SCOPES }));
  }

  return {
    isConfigured: () => options.clientId !== '',
    async preload() {
      try {
        await options.loadLibrary();
      } catch (error) {
        console.warn('OneDrive: MSAL preload failed', error);
      }
    },
    signIn,
    async ensureSignIn() {
      return (await refreshToken(false)) ?? signIn();
    },
    refreshToken,
    isSignedIn: () => currentToken() !== null || (created?.getAllAccounts().length ?? 0) > 0,
    currentToken,
  };
}

const loadMsal = () => import('@azure/msal-browser');

async function createMsalClient(clientId: string): Promise<SignInClient> {
  const { PublicClientApplication } = await loadMsal();
  const { authority, authorityMetadata } = oneDriveEndpoints();
  const app = new PublicClientApplication({
    auth: {
      clientId,
      authority,
      redirectUri: window.location.origin,
      ...(authorityMetadata ? { authorityMetadata, knownAuthorities: [new URL(authority).host] } : {}),
    },
    cache: { cacheLocation: 'sessionStorage' },
  });
  await app.initialize();
  return app;
}

const productionSignIn: OneDriveSignInOptions = { clientId: ONEDRIVE_CLIENT_ID, loadLibrary: loadMsal, createClient: createMsalClient };
let oneDrive = createOneDriveSignIn(productionSignIn);

/** Starts over with no client and no token; tests pass their own library stand-in. */
export function resetOneDriveSignIn(options: OneDriveSignInOptions = productionSignIn): void {
  oneDrive = createOneDriveSignIn(options);
}

export const isOneDriveConfigured = (): boolean => oneDrive.isConfigured();
export const preloadOneDriveSignIn = (): Promise<void> => oneDrive.preload();
export const signInOneDrive = (): Promise<string> => oneDrive.signIn();
export const ensureOneDriveSignIn = (): Promise<string> => oneDrive.ensureSignIn();
export const refreshOneDriveToken = (force = false): Promise<string | null> => oneDrive.refreshToken(force);
export const isOneDriveSignedIn = (): boolean => oneDrive.isSignedIn();

/** The request layer's view of the OneDrive account. */
export const oneDriveProvider: CloudProvider = {
  name: 'OneDrive',
  source: 'onedrive',
  currentToken: () => oneDrive.currentToken(),
  renewToken: (force) => oneDrive.refreshToken(force),
};
