// Makes OneDrive a source of folders: the service loads on first use, and the sign-in
// state is known at once, for restoring remembered folders and for Reconnect.
import { registerCloudService, registerCloudSession } from '../fileServices';
import { ensureOneDriveSignIn, isOneDriveSignedIn, refreshOneDriveToken } from './oneDriveAuth';

export function registerOneDrive(): void {
  registerCloudService('onedrive', async () => (await import('./oneDriveFileService')).oneDriveFileService());
  registerCloudSession('onedrive', {
    isSignedIn: isOneDriveSignedIn,
    trySilentSignIn: async () => (await refreshOneDriveToken(false)) !== null,
    signIn: async () => {
      await ensureOneDriveSignIn();
    },
  });
}
