import type { AccountInfo, AuthenticationResult } from '@azure/msal-browser';
import { describe, expect, it, vi } from 'vitest';
import { createOneDriveSignIn, ONEDRIVE_SCOPES, type SignInClient } from './oneDriveAuth';

const account = { homeAccountId: 'h', localAccountId: 'l', environment: 'e', tenantId: 't', username: 'u' } as AccountInfo;

function result(token: string, expiresOn: Date | null): AuthenticationResult {
  return { accessToken: token, expiresOn } as AuthenticationResult;
}

/** A library client whose answers the test sets; calls are recorded. */
function fakeClient(accounts: AccountInfo[] = []) {
  const client = {
    accounts,
    getAllAccounts: vi.fn(() => client.accounts),
    acquireTokenSilent: vi.fn<SignInClient['acquireTokenSilent']>(),
    acquireTokenPopup: vi.fn<SignInClient['acquireTokenPopup']>(),
  };
  return client;
}

function setUp(client: ReturnType<typeof fakeClient>, clientId = 'app-id') {
  let time = 1_000_000;
  const createClient = vi.fn(async () => client as SignInClient);
  const signIn = createOneDriveSignIn({ clientId, loadLibrary: async () => {}, createClient, now: () => time });
  return { signIn, createClient, advance: (ms: number) => (time += ms), at: () => time };
}

describe('OneDrive sign-in', () => {
  it('keeps the popup token until the expiry the library reports, then has none', async () => {
    const client = fakeClient();
    const { signIn, advance, at } = setUp(client);
    client.acquireTokenPopup.mockResolvedValue(result('tok', new Date(at() + 5_000)));
    expect(await signIn.signIn()).toBe('tok');
    expect(client.acquireTokenPopup).toHaveBeenCalledWith({ scopes: ONEDRIVE_SCOPES });
    expect(signIn.currentToken()).toBe('tok');
    expect(signIn.isSignedIn()).toBe(true);
    advance(5_000);
    expect(signIn.currentToken()).toBeNull();
  });

  it('keeps a token without a reported expiry for one hour', async () => {
    const client = fakeClient([account]);
    const { signIn, advance } = setUp(client);
    client.acquireTokenSilent.mockResolvedValue(result('silent', null));
    expect(await signIn.refreshToken()).toBe('silent');
    advance(60 * 60 * 1000 - 1);
    expect(signIn.currentToken()).toBe('silent');
    advance(1);
    expect(signIn.currentToken()).toBeNull();
  });

  it('renews silently for the first account, passing the force flag; no account or a failure gives nothing', async () => {
    const client = fakeClient();
    const { signIn } = setUp(client);
    expect(await signIn.refreshToken(true)).toBeNull();
    expect(client.acquireTokenSilent).not.toHaveBeenCalled();
    expect(signIn.isSignedIn()).toBe(false);

    client.accounts = [account, { ...account, homeAccountId: 'second' }];
    client.acquireTokenSilent.mockResolvedValueOnce(result('forced', null));
    expect(await signIn.refreshToken(true)).toBe('forced');
    expect(client.acquireTokenSilent).toHaveBeenLastCalledWith({ scopes: ONEDRIVE_SCOPES, account, forceRefresh: true });

    client.acquireTokenSilent.mockRejectedValueOnce(new Error('interaction_required'));
    expect(await signIn.refreshToken(false)).toBeNull();
    expect(client.acquireTokenSilent).toHaveBeenLastCalledWith({ scopes: ONEDRIVE_SCOPES, account, forceRefresh: false });
  });

  it('ensureSignIn uses a silent token when it can and the popup otherwise', async () => {
    const client = fakeClient([account]);
    const { signIn } = setUp(client);
    client.acquireTokenSilent.mockResolvedValueOnce(result('silent', null)).mockRejectedValueOnce(new Error('expired'));
    client.acquireTokenPopup.mockResolvedValue(result('popup', null));
    expect(await signIn.ensureSignIn()).toBe('silent');
    expect(await signIn.ensureSignIn()).toBe('popup');
    expect(client.acquireTokenPopup).toHaveBeenCalledTimes(1);
  });

  it('passes popup failures on, a closed popup included', async () => {
    const client = fakeClient();
    const { signIn } = setUp(client);
    client.acquireTokenPopup.mockRejectedValue(Object.assign(new Error('user_cancelled'), { errorCode: 'user_cancelled' }));
    await expect(signIn.signIn()).rejects.toThrow('user_cancelled');
    expect(signIn.currentToken()).toBeNull();
  });

  it('creates the client once for callers at the same time, and tries again after a failed creation', async () => {
    const client = fakeClient([account]);
    const { signIn, createClient } = setUp(client);
    client.acquireTokenSilent.mockResolvedValue(result('t', null));
    createClient.mockRejectedValueOnce(new Error('network'));
    expect(await signIn.refreshToken()).toBeNull();
    await Promise.all([signIn.refreshToken(), signIn.refreshToken(), signIn.ensureSignIn()]);
    expect(createClient).toHaveBeenCalledTimes(2);
  });

  it('without a client id is not configured and every sign-in fails with the not-configured error', async () => {
    const { signIn, createClient } = setUp(fakeClient(), '');
    expect(signIn.isConfigured()).toBe(false);
    await expect(signIn.signIn()).rejects.toThrow('OneDrive OAuth not configured');
    await expect(signIn.ensureSignIn()).rejects.toThrow('OneDrive OAuth not configured');
    expect(await signIn.refreshToken()).toBeNull();
    expect(createClient).not.toHaveBeenCalled();
  });

  it('a failed preload only logs', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const signIn = createOneDriveSignIn({
      clientId: 'x',
      loadLibrary: () => Promise.reject(new Error('offline')),
      createClient: async () => fakeClient() as SignInClient,
    });
    await expect(signIn.preload()).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith('OneDrive: MSAL preload failed', expect.any(Error));
    warn.mockRestore();
  });
});
