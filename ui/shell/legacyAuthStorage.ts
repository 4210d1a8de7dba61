// Earlier versions kept sign-in tokens in persistent storage; they now live in tab-scoped
// storage or in the sign-in library's own cache. Stale copies are removed at every start.
import { ONEDRIVE_CLIENT_ID } from './buildSettings';
import { STORAGE_KEYS } from './storageKeys';

const MSAL_PREFIX = 'msal.';
const MSAL_COOKIE = 'msal.cache.encryption';

export function clearLegacyAuthStorage(
  storageOrDefault?: Storage,
  oneDriveClientId: string = ONEDRIVE_CLIENT_ID,
): void {
  try {
    // Reading `localStorage` itself throws where the browser denies storage to the page.
    const storage = storageOrDefault ?? window.localStorage;
    storage.removeItem(STORAGE_KEYS.GOOGLE_TOKEN);
    storage.removeItem(STORAGE_KEYS.GOOGLE_TOKEN_EXPIRY);
    // Collected first: removing while walking the indices would skip keys.
    const stale: string[] = [];
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (key === null) continue;
      if (key.startsWith(MSAL_PREFIX) || (oneDriveClientId !== '' && key.includes(oneDriveClientId))) stale.push(key);
    }
    for (const key of stale) storage.removeItem(key);
    document.cookie = `${MSAL_COOKIE}=; max-age=0; path=/`;
  } catch (error) {
    console.warn('[legacyAuthStorage] could not clear old tokens:', error);
  }
}
