// Google sign-in for Drive: Google Identity Services' token client hands out an access
// token, kept in memory and in the tab's session storage until it expires; there is no
// silent renewal. The Google Picker lets the user choose a folder. Both come from scripts
// Google serves; `GoogleSignInKit` is the seam between them and the rest of this module.
import { DRIVE_FOLDER_MIME } from './googleDriveTypes';
import { GOOGLE_CLIENT_ID, GOOGLE_DEVELOPER_KEY } from '../../shell/buildSettings';
import { messages } from '../../shell/messages';
import { STORAGE_KEYS } from '../../shell/storageKeys';
import type { CloudProvider } from './cloudRequest';

export const DRIVE_SCOPE = 'https://www.googleapis.com/auth/drive';
export const DRIVE_NOT_AUTHENTICATED = 'Not authenticated';
export const DRIVE_PICKER_CANCELLED = 'User cancelled folder picker';

/** The answer of a token request, as Google Identity Services passes it to the callback. */
export interface DriveTokenResponse {
  access_token?: string;
  expires_in?: number | string;
  error?: string;
  error_description?: string;
}

export interface DriveTokenClientConfig {
  client_id: string;
  scope: string;
  callback(response: DriveTokenResponse): void;
  /** Problems of the sign-in window itself: closed by the user, blocked. */
  error_callback(error: { type?: string }): void;
}

export interface DriveTokenClient {
  requestAccessToken(options: { prompt: string }): void;
}

/** The few parts of google.picker this module uses. */
export interface PickerApi {
  DocsView: new () => PickerDocsView;
  PickerBuilder: new () => PickerBuilder;
  Action: { PICKED: string; CANCEL: string };
  Response: { ACTION: string; DOCUMENTS: string };
  Document: { ID: string; NAME: string };
}

export interface PickerDocsView {
  setIncludeFolders(include: boolean): PickerDocsView;
  setSelectFolderEnabled(enabled: boolean): PickerDocsView;
  setMimeTypes(types: string): PickerDocsView;
}

export interface PickerBuilder {
  addView(view: PickerDocsView): PickerBuilder;
  setOAuthToken(token: string): PickerBuilder;
  setDeveloperKey(key: string): PickerBuilder;
  setTitle(title: string): PickerBuilder;
  setCallback(callback: (data: Record<string, unknown>) => void): PickerBuilder;
  build(): { setVisible(visible: boolean): void };
}

/** Google's sign-in and picker, as loaded from Google's scripts (or replaced in tests). */
export interface GoogleSignInKit {
  /** google.accounts.oauth2.initTokenClient; throws when the script is not there. */
  initTokenClient(config: DriveTokenClientConfig): DriveTokenClient;
  /** google.picker, once gapi has loaded its "picker" module. */
  loadPicker(): Promise<PickerApi>;
}

interface GoogleGlobals {
  google?: {
    accounts?: { oauth2?: { initTokenClient?(config: DriveTokenClientConfig): DriveTokenClient } };
    picker?: PickerApi;
  };
  gapi?: { load(name: string, options: { callback(): void; onerror(): void }): void };
}

const IDENTITY_SCRIPT = 'https://accounts.google.com/gsi/client';
const API_LOADER_SCRIPT = 'https://apis.google.com/js/api.js';

function addScript(src: string): void {
  if (typeof document === 'undefined' || document.querySelector(`script[src="${src}"]`)) return;
  const script = document.createElement('script');
  script.src = src;
  script.async = true;
  document.head.append(script);
}

/**
 * Starts loading Google's sign-in and API loader scripts. They must be there before the
 * user clicks: the sign-in window only opens from within the click itself.
 */
export function preloadGoogleScripts(): void {
  addScript(IDENTITY_SCRIPT);
  addScript(API_LOADER_SCRIPT);
}

const globals = () => globalThis as unknown as GoogleGlobals;

/** Google's own scripts, found on the page. */
export const googleScriptsKit: GoogleSignInKit = {
  initTokenClient(config) {
    const init = globals().google?.accounts?.oauth2?.initTokenClient;
    if (!init) throw new Error('Google sign-in has not loaded');
    return init(config);
  },
  loadPicker() {
    return new Promise((resolve, reject) => {
      const gapi = globals().gapi;
      if (!gapi) {
        reject(new Error('The Google API loader has not loaded'));
        return;
      }
      gapi.load('picker', {
        callback: () => {
          const picker = globals().google?.picker;
          if (picker) resolve(picker);
          else reject(new Error('The Google Picker did not load'));
        },
        onerror: () => reject(new Error('The Google Picker did not load')),
      });
    });
  },
};

interface SignInState {
  kit: GoogleSignInKit;
  clientId: string;
  developerKey: string;
  client: DriveTokenClient | null;
  token: string | null;
  /** Milliseconds since 1970. */
  expiry: number;
  pending: Promise<string> | null;
  handlers: { resolve(token: string): void; reject(error: Error): void } | null;
}

let state: SignInState = freshState(googleScriptsKit, GOOGLE_CLIENT_ID, GOOGLE_DEVELOPER_KEY);

function freshState(kit: GoogleSignInKit, clientId: string, developerKey: string): SignInState {
  return { kit, clientId, developerKey, client: null, token: null, expiry: 0, pending: null, handlers: null };
}

/**
 * Replaces Google's scripts and the build's client id and key, and forgets the token and
 * the token client; for tests only (the page has no way to reach it).
 */
export function resetDriveSignIn(options: { kit?: GoogleSignInKit; clientId?: string; developerKey?: string } = {}): void {
  state = freshState(options.kit ?? googleScriptsKit, options.clientId ?? GOOGLE_CLIENT_ID, options.developerKey ?? GOOGLE_DEVELOPER_KEY);
}

function session(): Storage | null {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null; // storage denied to the page
  }
}

function settle(outcome: { token: string } | { error: Error }): void {
  const handlers = state.handlers;
  state.handlers = null;
  if (!handlers) return;
  if ('token' in outcome) handlers.resolve(outcome.token);
  else handlers.reject(outcome.error);
}

function onTokenResponse(response: DriveTokenResponse): void {
  if (response.error || !response.access_token) {
    console.error(messages.LOG_OAUTH_ERROR, response.error ?? 'no access token');
    settle({ error: new Error(response.error ?? 'OAuth error') });
    return;
  }
  const token = response.access_token;
  const seconds = Number(response.expires_in);
  state.token = token;
  state.expiry = Date.now() + (Number.isFinite(seconds) ? seconds : 3600) * 1000;
  try {
    session()?.setItem(STORAGE_KEYS.GOOGLE_TOKEN, token);
    session()?.setItem(STORAGE_KEYS.GOOGLE_TOKEN_EXPIRY, String(state.expiry));
  } catch (error) {
    console.warn('[driveAuth] could not keep the token for reloads:', error);
  }
  settle({ token });
}

function onWindowError(error: { type?: string }): void {
  console.error(messages.LOG_OAUTH_CALLBACK_ERROR, error?.type ?? error);
  settle({ error: new Error(error?.type || 'OAuth error') });
}

function tokenClient(): DriveTokenClient | null {
  if (state.client || state.clientId === '') return state.client;
  state.client = state.kit.initTokenClient({
    client_id: state.clientId,
    scope: DRIVE_SCOPE,
    callback: onTokenResponse,
    error_callback: onWindowError,
  });
  return state.client;
}

/**
 * Asks Google for an access token; `prompt` "consent" always shows the consent screen.
 * Called from a click, it must reach the token client without waiting first.
 */
export function requestDriveToken(prompt: '' | 'consent'): Promise<string> {
  let client: DriveTokenClient | null;
  try {
    client = tokenClient();
  } catch (error) {
    return Promise.reject(error instanceof Error ? error : new Error(String(error)));
  }
  if (!client) return Promise.reject(new Error(messages.ERR_OAUTH_NOT_CONFIGURED));
  const started = client;
  // A request still open is failed rather than left hanging: the client answers only the newest.
  settle({ error: new Error('OAuth error') });
  const request = new Promise<string>((resolve, reject) => {
    state.handlers = { resolve, reject };
    started.requestAccessToken({ prompt });
  });
  state.pending = request;
  const forget = () => {
    if (state.pending === request) state.pending = null;
  };
  request.then(forget, forget);
  return request;
}

/** Joins the request on its way, else asks without forcing consent (Reconnect, restoring folders). */
export function signInDrive(): Promise<string> {
  return state.pending ?? requestDriveToken('');
}

/** Asks with the consent screen, once any request on its way has settled (Connect Drive). */
export function consentDrive(): Promise<string> {
  const pending = state.pending;
  if (!pending) return requestDriveToken('consent');
  return pending.then(
    () => requestDriveToken('consent'),
    () => requestDriveToken('consent'),
  );
}

/** The token held in memory, else a valid one kept in session storage, else null. */
export function driveToken(): string | null {
  const now = Date.now();
  if (state.token !== null && now < state.expiry) return state.token;
  state.token = null;
  const storage = session();
  if (!storage) return null;
  const token = storage.getItem(STORAGE_KEYS.GOOGLE_TOKEN);
  const expiryText = storage.getItem(STORAGE_KEYS.GOOGLE_TOKEN_EXPIRY);
  const expiry = expiryText === null ? NaN : Number(expiryText);
  if (token === null || !Number.isFinite(expiry) || now >= expiry) {
    storage.removeItem(STORAGE_KEYS.GOOGLE_TOKEN);
    storage.removeItem(STORAGE_KEYS.GOOGLE_TOKEN_EXPIRY);
    return null;
  }
  state.token = token;
  state.expiry = expiry;
  return token;
}

export function isDriveSignedIn(): boolean {
  return driveToken() !== null;
}

export function clearDriveToken(): void {
  state.token = null;
  state.expiry = 0;
  const storage = session();
  storage?.removeItem(STORAGE_KEYS.GOOGLE_TOKEN);
  storage?.removeItem(STORAGE_KEYS.GOOGLE_TOKEN_EXPIRY);
}

/**
 * The request layer's view of Drive sign-in: there is no silent renewal, and a forced one
 * (after a 401) drops the token, so the user is asked to reconnect.
 */
export const driveProvider: CloudProvider = {
  name: 'Drive',
  source: 'google-drive',
  currentToken: driveToken,
  async renewToken(force) {
    if (force) clearDriveToken();
    return null;
  },
};

/** Opens Google's folder picker; the chosen folder's id and name. */
export async function pickDriveFolder(): Promise<{ id: string; name: string }> {
  const token = driveToken();
  if (!token) throw new Error(DRIVE_NOT_AUTHENTICATED);
  const picker = await state.kit.loadPicker();
  return new Promise((resolve, reject) => {
    const view = new picker.DocsView().setIncludeFolders(true).setSelectFolderEnabled(true).setMimeTypes(DRIVE_FOLDER_MIME);
    new picker.PickerBuilder()
      .addView(view)
      .setOAuthToken(token)
      .setDeveloperKey(state.developerKey)
      .setTitle(messages.DRIVE_FOLDER_PICKER_TITLE)
      .setCallback((data) => {
        const action = data[picker.Response.ACTION];
        if (action === picker.Action.PICKED) {
          const documents = data[picker.Response.DOCUMENTS] as Record<string, unknown>[] | undefined;
          const first = documents?.[0];
          if (!first) {
            reject(new Error(DRIVE_PICKER_CANCELLED));
            return;
          }
          resolve({ id: String(first[picker.Document.ID]), name: String(first[picker.Document.NAME]) });
        } else if (action === picker.Action.CANCEL) {
          reject(new Error(DRIVE_PICKER_CANCELLED));
        }
      })
      .build()
      .setVisible(true);
  });
}
