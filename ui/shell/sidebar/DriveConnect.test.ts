// Drive in the sidebar. Connect Drive: sign in only when needed, then Google's picker, then
// the workspace; the token client and the picker answer as each case says. Open in Google
// Drive: the item's page, offered only in Drive folders.
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearDriveToken, resetDriveSignIn, type GoogleSignInKit, type PickerApi } from '../../services/cloud/googleDriveAuth';
import { memoryStorage } from '../../services/cloud/testing/memoryStorage';
import { messages } from '../messages';
import { contextMenuItems } from './contextMenu';
import { connectDriveFolder, openInDrive } from './DriveConnect';

/** google.picker answering every picker with `answer`. */
function pickerAnswering(answer: Record<string, unknown>): PickerApi {
  class View {
    setIncludeFolders = () => this;
    setSelectFolderEnabled = () => this;
    setMimeTypes = () => this;
  }
  class Builder {
    private callback: (data: Record<string, unknown>) => void = () => {};
    addView = () => this;
    setOAuthToken = () => this;
    setDeveloperKey = () => this;
    setTitle = () => this;
    setCallback(callback: (data: Record<string, unknown>) => void) {
      this.callback = callback;
      return this;
    }
    build = () => ({ setVisible: () => queueMicrotask(() => this.callback(answer)) });
  }
  const api = {
    DocsView: View,
    PickerBuilder: Builder,
    Action: { PICKED: 'picked', CANCEL: 'cancel' },
    Response: { ACTION: 'action', DOCUMENTS: 'docs' },
    Document: { ID: 'id', NAME: 'name' },
  };
  return api as unknown as PickerApi;
}

let prompts: string[];
let errors: ReturnType<typeof vi.spyOn>;

function install(answer: Record<string, unknown>, tokenAnswer: { access_token?: string; error?: string } = { access_token: 'tok' }) {
  const kit: GoogleSignInKit = {
    initTokenClient: (config) => ({
      requestAccessToken: ({ prompt }) => {
        prompts.push(prompt);
        queueMicrotask(() => config.callback({ ...tokenAnswer, expires_in: 3600 }));
      },
    }),
    loadPicker: async () => pickerAnswering(answer),
  };
  resetDriveSignIn({ kit, clientId: 'client', developerKey: 'key' });
}

beforeEach(() => {
  vi.stubGlobal('sessionStorage', memoryStorage());
  prompts = [];
  errors = vi.spyOn(toast, 'error').mockImplementation(() => 'toast');
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  clearDriveToken();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const picked = { action: 'picked', docs: [{ id: 'f1', name: 'Work' }] };

describe('connectDriveFolder', () => {
  it.each([
    { signedIn: false, prompts: ['consent'] },
    { signedIn: true, prompts: [] },
  ])('signed in $signedIn: asks Google $prompts.length time(s), then opens the picked folder', async ({ signedIn, prompts: expected }) => {
    install(picked);
    if (signedIn) {
      sessionStorage.setItem('nolvik:googleToken', 'tok');
      sessionStorage.setItem('nolvik:googleTokenExpiry', String(Date.now() + 60_000));
    }
    const added: [string, string][] = [];
    await connectDriveFolder(async (id, name) => void added.push([id, name]));
    expect(prompts).toEqual(expected);
    expect(added).toEqual([['f1', 'Work']]);
    expect(errors).not.toHaveBeenCalled();
  });

  it('ends silently when the picker is cancelled', async () => {
    install({ action: 'cancel' });
    const add = vi.fn(async () => {});
    await connectDriveFolder(add);
    expect(add).not.toHaveBeenCalled();
    expect(errors).not.toHaveBeenCalled();
  });

  it.each([
    ['a refused sign-in', () => install(picked, { error: 'access_denied' }), 'Drive: access_denied'],
    ['no client id', () => resetDriveSignIn({ clientId: '' }), `Drive: ${messages.ERR_OAUTH_NOT_CONFIGURED}`],
    ['a folder that cannot be opened', () => install(picked), 'Drive: Drive API error 404: File not found: f1.'],
  ])('shows %s as a Drive error', async (_, arrange, shown) => {
    arrange();
    await connectDriveFolder(async () => {
      throw new Error('Drive API error 404: File not found: f1.');
    });
    expect(errors.mock.calls).toEqual([[shown]]);
  });
});

describe('Open in Google Drive', () => {
  it.each([
    ['google-drive', true],
    ['local', false],
    ['onedrive', false],
  ] as const)('is offered for entries of a %s root: %s', (source, offered) => {
    for (const type of ['file', 'folder'] as const) {
      const items = contextMenuItems({ type, source, scanned: false }, { platform: 'web', system: 'linux' });
      const actions = items.map((item) => item.action);
      expect(actions.includes('open-in-drive')).toBe(offered);
      if (offered) {
        expect(items.find((item) => item.action === 'open-in-drive')?.label).toBe(messages.CTX_OPEN_IN_DRIVE);
        expect(actions.indexOf('open-in-drive')).toBe(actions.indexOf('scan') - 1);
      }
    }
  });

  it.each([
    ['file', '1AbC', 'https://drive.example/file/d/1AbC/view'],
    ['folder', '0FoLd', 'https://drive.example/drive/folders/0FoLd'],
    ['file', 'a/../b?c', 'https://drive.example/file/d/a%2F..%2Fb%3Fc/view'],
  ] as const)('opens a %s with id %s at %s', async (type, id, address) => {
    const open = vi.fn();
    vi.stubGlobal('window', { open });
    await openInDrive(id, type, 'https://drive.example');
    expect(open).toHaveBeenCalledWith(address, '_blank', 'noopener,noreferrer');
    expect(errors).not.toHaveBeenCalled();
  });
});
