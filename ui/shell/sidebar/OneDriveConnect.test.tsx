// @vitest-environment jsdom
import 'fake-indexeddb/auto';
import type { AccountInfo, AuthenticationResult } from '@azure/msal-browser';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { toast } from 'sonner';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetOneDriveSignIn } from '../../services/cloud/oneDriveAuth';
import { OneDriveFileService } from '../../services/cloud/oneDriveFileService';
import { GraphServer } from '../../services/cloud/testing/graphServer';
import { registerCloudService } from '../../services/fileServices';
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import { messages } from '../messages';
import { contextMenuItems } from './contextMenu';
import { OneDriveConnectButton, openInOneDrive } from './OneDriveConnect';

let graph: GraphServer;
const initialWorkspace = useFileSystemStore.getState();

beforeAll(async () => {
  graph = await GraphServer.start();
});
afterAll(() => graph.stop());

beforeEach(() => {
  localStorage.clear();
  useFileSystemStore.setState(initialWorkspace, true);
  const [token] = graph.tokens;
  registerCloudService(
    'onedrive',
    async () =>
      new OneDriveFileService({
        graphBase: graph.base,
        provider: { name: 'OneDrive', source: 'onedrive', currentToken: () => token, renewToken: async () => token },
      }),
  );
});

afterEach(() => {
  cleanup();
  resetOneDriveSignIn();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const account = { homeAccountId: 'h', localAccountId: 'l', environment: 'e', tenantId: 't', username: 'u' } as AccountInfo;

/** The sign-in library's stand-in: the popup always signs in. */
function signInWorks() {
  const popups = vi.fn(async () => ({ accessToken: 'graph-token-1', expiresOn: null }) as unknown as AuthenticationResult);
  resetOneDriveSignIn({
    clientId: 'client',
    loadLibrary: async () => {},
    createClient: async () => ({
      getAllAccounts: () => (popups.mock.calls.length > 0 ? [account] : []),
      acquireTokenSilent: async () => ({ accessToken: 'graph-token-1', expiresOn: null }) as unknown as AuthenticationResult,
      acquireTokenPopup: popups,
    }),
  });
  return popups;
}

describe('Connect OneDrive', { timeout: 20_000 }, () => {
  it('signs in, and Select at the top of the picker adds the whole drive as "OneDrive"', async () => {
    graph.addFolder('root', 'Work');
    graph.addFile('root', 'top.md', '');
    const popups = signInWorks();
    render(<OneDriveConnectButton className="b" label={messages.FILE_TREE_CONNECT_ONEDRIVE} />);
    fireEvent.click(screen.getByRole('button', { name: 'Connect OneDrive' }));
    const picker = await screen.findByRole('dialog', { name: 'Choose a OneDrive folder' });
    expect(popups).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(picker.textContent).toContain('Work'));
    fireEvent.click(screen.getByRole('button', { name: 'Select' }));
    await waitFor(() => expect(useFileSystemStore.getState().directories).toHaveLength(1));
    const [root] = useFileSystemStore.getState().directories;
    expect(root).toMatchObject({ id: 'root', name: 'OneDrive', source: 'onedrive' });
    expect(root.children.map((c) => c.name)).toEqual(['top.md', 'Work']);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('without a client id shows the not-configured error and no picker', async () => {
    const errors = vi.spyOn(toast, 'error');
    render(<OneDriveConnectButton className="b" label="OneDrive" />);
    fireEvent.click(screen.getByRole('button', { name: 'OneDrive' }));
    await waitFor(() => expect(errors).toHaveBeenCalledWith('OneDrive: OneDrive OAuth not configured'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('Open in OneDrive', () => {
  it.each([
    ['onedrive', true],
    ['google-drive', false],
    ['local', false],
  ] as const)('is offered for entries of a %s root: %s', (source, offered) => {
    for (const type of ['file', 'folder'] as const) {
      const items = contextMenuItems({ type, source, scanned: false }, { platform: 'web', system: 'linux' });
      const actions = items.map((item) => item.action);
      expect(actions.includes('open-in-onedrive')).toBe(offered);
      if (offered) {
        expect(items.find((item) => item.action === 'open-in-onedrive')?.label).toBe('Open in OneDrive');
        expect(actions.indexOf('open-in-onedrive')).toBe(actions.indexOf('scan') - 1);
      }
    }
  });

  it('opens the page the service reports, says so when there is none, and shows failures', async () => {
    const open = vi.fn();
    vi.stubGlobal('open', open);
    const errors = vi.spyOn(toast, 'error');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const id = graph.addFile('root', 'a.md', 'x');

    await openInOneDrive(id);
    expect(open).toHaveBeenCalledWith(graph.resource(id).webUrl, '_blank', 'noopener,noreferrer');

    graph.failNext((r) => r.url.includes('$select=name'), { status: 200, body: { name: 'a.md', file: {} } });
    await openInOneDrive(id);
    graph.failNext((r) => r.url.includes('$select=name'), { status: 404, body: { error: { code: 'itemNotFound', message: 'Gone' } } });
    await openInOneDrive(id);
    expect(errors.mock.calls).toEqual([[messages.FILE_TREE_NO_WEB_URL], ['Failed to open in web: OneDrive API error 404: Gone']]);
    expect(open).toHaveBeenCalledTimes(1);
  });
});
