// Drive sign-in from the token on: Google's token client and picker are replaced by a kit
// that records what it is asked and answers as the test says; everything this module does
// with the answers is real.
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { messages } from '../../shell/messages';
import { STORAGE_KEYS } from '../../shell/storageKeys';
import {
  DRIVE_NOT_AUTHENTICATED,
  DRIVE_PICKER_CANCELLED,
  DRIVE_SCOPE,
  clearDriveToken,
  consentDrive,
  driveProvider,
  driveToken,
  isDriveSignedIn,
  pickDriveFolder,
  requestDriveToken,
  resetDriveSignIn,
  signInDrive,
  type DriveTokenClientConfig,
  type GoogleSignInKit,
  type PickerApi,
} from './googleDriveAuth';
import { DRIVE_FOLDER_MIME } from './googleDriveTypes';
import { memoryStorage } from './testing/memoryStorage';

const SECRET = 'ya29.secret-access-token';

interface FakeKit extends GoogleSignInKit {
  configs: DriveTokenClientConfig[];
  prompts: string[];
  /** Answers the newest token request as Google's token client would. */
  respond(response: Parameters<DriveTokenClientConfig['callback']>[0]): void;
  windowError(error: { type?: string }): void;
  pickerCalls: [string, unknown][];
  pickerAnswer: Record<string, unknown>;
}

function fakeKit(): FakeKit {
  const kit: FakeKit = {
    configs: [],
    prompts: [],
    pickerCalls: [],
    pickerAnswer: {},
    initTokenClient(config) {
      kit.configs.push(config);
      return { requestAccessToken: ({ prompt }) => void kit.prompts.push(prompt) };
    },
    respond: (response) => kit.configs[0].callback(response),
    windowError: (error) => kit.configs[0].error_callback(error),
    async loadPicker() {
      const record = (name: string) =>
        function (this: unknown, value: unknown) {
          kit.pickerCalls.push([name, value]);
          return this;
        };
      class DocsView {
        setIncludeFolders = record('includeFolders');
        setSelectFolderEnabled = record('selectFolderEnabled');
        setMimeTypes = record('mimeTypes');
      }
      class PickerBuilder {
        private callback: (data: Record<string, unknown>) => void = () => {};
        addView = record('view');
        setOAuthToken = record('token');
        setDeveloperKey = record('developerKey');
        setTitle = record('title');
        setCallback(callback: (data: Record<string, unknown>) => void) {
          this.callback = callback;
          return this;
        }
        build() {
          return { setVisible: (visible: boolean) => (kit.pickerCalls.push(['visible', visible]), queueMicrotask(() => this.callback(kit.pickerAnswer))) };
        }
      }
      const api = {
        DocsView,
        PickerBuilder,
        Action: { PICKED: 'picked', CANCEL: 'cancel' },
        Response: { ACTION: 'action', DOCUMENTS: 'docs' },
        Document: { ID: 'id', NAME: 'name' },
      };
      return api as unknown as PickerApi;
    },
  };
  return kit;
}

let kit: FakeKit;
let logs: MockInstance[];

beforeEach(() => {
  vi.stubGlobal('sessionStorage', memoryStorage());
  kit = fakeKit();
  resetDriveSignIn({ kit, clientId: 'client-1.apps.googleusercontent.com', developerKey: 'dev-key' });
  logs = (['log', 'info', 'warn', 'error', 'debug'] as const).map((level) => vi.spyOn(console, level).mockImplementation(() => {}));
});

afterEach(() => {
  // Whatever happened, the token never reached the console.
  for (const log of logs) expect(JSON.stringify(log.mock.calls)).not.toContain(SECRET);
  clearDriveToken();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('token requests', () => {
  it('keeps the token in memory and in session storage until it expires', async () => {
    vi.useFakeTimers({ now: 1_000_000 });
    try {
      const request = requestDriveToken('');
      expect(kit.configs).toHaveLength(1);
      expect(kit.configs[0]).toMatchObject({ client_id: 'client-1.apps.googleusercontent.com', scope: DRIVE_SCOPE });
      expect(DRIVE_SCOPE.endsWith('/auth/drive')).toBe(true);
      kit.respond({ access_token: SECRET, expires_in: 3599 });
      await expect(request).resolves.toBe(SECRET);
      expect(sessionStorage.getItem(STORAGE_KEYS.GOOGLE_TOKEN)).toBe(SECRET);
      expect(sessionStorage.getItem(STORAGE_KEYS.GOOGLE_TOKEN_EXPIRY)).toBe(String(1_000_000 + 3_599_000));
      expect(await driveProvider.renewToken(false)).toBeNull();
      expect(driveProvider.currentToken()).toBe(SECRET);

      // A reload: memory is gone, session storage is not.
      resetDriveSignIn({ kit: fakeKit(), clientId: 'client-1.apps.googleusercontent.com' });
      expect(isDriveSignedIn()).toBe(true);
      vi.setSystemTime(1_000_000 + 3_599_000);
      expect(driveToken()).toBeNull();
      expect(sessionStorage.getItem(STORAGE_KEYS.GOOGLE_TOKEN)).toBeNull();
      expect(sessionStorage.getItem(STORAGE_KEYS.GOOGLE_TOKEN_EXPIRY)).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['no expiry', { [STORAGE_KEYS.GOOGLE_TOKEN]: SECRET }],
    ['no token', { [STORAGE_KEYS.GOOGLE_TOKEN_EXPIRY]: String(Date.now() + 60_000) }],
    ['an expiry that is not a number', { [STORAGE_KEYS.GOOGLE_TOKEN]: SECRET, [STORAGE_KEYS.GOOGLE_TOKEN_EXPIRY]: 'soon' }],
  ])('counts a stored token with %s as signed out and removes both keys', (_, stored) => {
    for (const [key, value] of Object.entries(stored)) sessionStorage.setItem(key, value);
    expect(isDriveSignedIn()).toBe(false);
    expect(sessionStorage.length).toBe(0);
  });

  it('a forced renewal after a 401 forgets the token everywhere', async () => {
    const request = requestDriveToken('');
    kit.respond({ access_token: SECRET, expires_in: 3600 });
    await request;
    expect(await driveProvider.renewToken(true)).toBeNull();
    expect(isDriveSignedIn()).toBe(false);
    expect(sessionStorage.length).toBe(0);
  });

  it.each([
    ['an error answer', (k: FakeKit) => k.respond({ error: 'access_denied' }), 'access_denied', messages.LOG_OAUTH_ERROR],
    ['a closed sign-in window', (k: FakeKit) => k.windowError({ type: 'popup_closed' }), 'popup_closed', messages.LOG_OAUTH_CALLBACK_ERROR],
    ['a window error without a type', (k: FakeKit) => k.windowError({}), 'OAuth error', messages.LOG_OAUTH_CALLBACK_ERROR],
  ])('fails the request on %s, logs it, and the next request starts afresh', async (_, fail, message, logLine) => {
    const first = signInDrive();
    fail(kit);
    await expect(first).rejects.toThrow(message);
    expect(logs[3].mock.calls.some(([line]) => line === logLine)).toBe(true);
    expect(isDriveSignedIn()).toBe(false);
    const second = signInDrive();
    expect(second).not.toBe(first);
    expect(kit.prompts).toEqual(['', '']);
    kit.respond({ access_token: SECRET, expires_in: 60 });
    await expect(second).resolves.toBe(SECRET);
  });

  it('fails without a client id, and when the sign-in script has not loaded', async () => {
    resetDriveSignIn({ kit, clientId: '' });
    await expect(signInDrive()).rejects.toThrow(messages.ERR_OAUTH_NOT_CONFIGURED);
    expect(kit.configs).toHaveLength(0);

    resetDriveSignIn({ kit: { ...kit, initTokenClient: () => { throw new Error('Google sign-in has not loaded'); } }, clientId: 'id' });
    await expect(consentDrive()).rejects.toThrow('Google sign-in has not loaded');
  });
});

describe('one request at a time', () => {
  it('sign-in joins the request on its way; consent waits for it to settle, success or not', async () => {
    const first = signInDrive();
    expect(signInDrive()).toBe(first);
    const consent = consentDrive();
    expect(kit.prompts).toEqual(['']);
    kit.windowError({ type: 'popup_failed_to_open' });
    await expect(first).rejects.toThrow('popup_failed_to_open');
    await vi.waitFor(() => expect(kit.prompts).toEqual(['', 'consent']));
    kit.respond({ access_token: SECRET, expires_in: 60 });
    await expect(consent).resolves.toBe(SECRET);
    expect(kit.configs).toHaveLength(1);
  });
});

describe('folder picker', () => {
  async function signedIn() {
    const request = signInDrive();
    kit.respond({ access_token: SECRET, expires_in: 3600 });
    await request;
  }

  it('needs a token', async () => {
    await expect(pickDriveFolder()).rejects.toThrow(DRIVE_NOT_AUTHENTICATED);
  });

  it('shows folders only, with the token, the key and the title, and returns the first pick', async () => {
    await signedIn();
    kit.pickerAnswer = { action: 'picked', docs: [{ id: 'folder-1', name: 'Work' }, { id: 'folder-2', name: 'Other' }] };
    await expect(pickDriveFolder()).resolves.toEqual({ id: 'folder-1', name: 'Work' });
    const calls = Object.fromEntries(kit.pickerCalls);
    expect(calls).toMatchObject({
      includeFolders: true,
      selectFolderEnabled: true,
      mimeTypes: DRIVE_FOLDER_MIME,
      token: SECRET,
      developerKey: 'dev-key',
      title: messages.DRIVE_FOLDER_PICKER_TITLE,
      visible: true,
    });
  });

  it('fails with the cancel text when the user closes it', async () => {
    await signedIn();
    kit.pickerAnswer = { action: 'cancel' };
    await expect(pickDriveFolder()).rejects.toThrow(DRIVE_PICKER_CANCELLED);
  });
});
