// @vitest-environment jsdom
import { toast } from 'sonner';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CLOUD_SIGNED_OUT_EVENT } from '../services/cloud/cloudRequest';
import { registerCloudSession } from '../services/fileServices';
import { setAppWriteQueueRunner, type WriteQueueRunner } from '../workspace/writeQueueRunner';
import { listenForCloudSignOut } from './cloudSignedOut';

type Action = { label: string; onClick(): void };

afterEach(() => {
  vi.restoreAllMocks();
  setAppWriteQueueRunner(null);
});

function setUp(signIn: () => Promise<void>) {
  const info = vi.spyOn(toast, 'info').mockImplementation(() => 'toast');
  const error = vi.spyOn(toast, 'error').mockImplementation(() => 'toast');
  const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
  const requestFlush = vi.fn();
  setAppWriteQueueRunner({ requestFlush } as unknown as WriteQueueRunner);
  registerCloudSession('onedrive', { isSignedIn: () => false, trySilentSignIn: async () => false, signIn });
  const stop = listenForCloudSignOut();
  const signOut = (detail: unknown) => window.dispatchEvent(new CustomEvent(CLOUD_SIGNED_OUT_EVENT, { detail }));
  const reconnect = async () => {
    const action = (info.mock.calls.at(-1)?.[1] as { action: Action }).action;
    expect(action.label).toBe('Reconnect');
    action.onClick();
    await vi.waitFor(() => expect(requestFlush.mock.calls.length + error.mock.calls.length).toBeGreaterThan(0));
  };
  return { info, error, logged, requestFlush, stop, signOut, reconnect };
}

describe('the signed-out notice', () => {
  it('shows one lasting notice per source, with the source’s text, and ignores other details', () => {
    const { info, stop, signOut } = setUp(async () => {});
    signOut('onedrive');
    signOut('google-drive');
    signOut('dropbox');
    expect(info.mock.calls.map(([text, options]) => [text, (options as { id: string }).id, (options as { duration: number }).duration])).toEqual([
      ['Signed out of OneDrive. Reconnect to carry on; changes not uploaded yet are kept.', 'reauth-onedrive', Infinity],
      ['Signed out of Google Drive. Reconnect to carry on; changes not uploaded yet are kept.', 'reauth-google-drive', Infinity],
    ]);
    stop();
    signOut('onedrive');
    expect(info).toHaveBeenCalledTimes(2);
  });

  it('Reconnect signs in and then asks the write queue to flush', async () => {
    const order: string[] = [];
    const { requestFlush, stop, signOut, reconnect } = setUp(async () => void order.push('sign-in'));
    requestFlush.mockImplementation(() => order.push('flush'));
    signOut('onedrive');
    await reconnect();
    expect(order).toEqual(['sign-in', 'flush']);
    stop();
  });

  it('a failed Reconnect is logged and says so, and flushes nothing', async () => {
    const { error, logged, requestFlush, stop, signOut, reconnect } = setUp(() => Promise.reject(new Error('popup closed')));
    signOut('onedrive');
    await reconnect();
    expect(logged).toHaveBeenCalledWith('[cloud] reconnect failed:', expect.any(Error));
    expect(error).toHaveBeenCalledWith('Sign-in did not complete. Try Reconnect again.');
    expect(requestFlush).not.toHaveBeenCalled();
    stop();
  });
});
