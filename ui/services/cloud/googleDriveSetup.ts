// Makes Google Drive a source of folders: the service loads on first use, the sign-in state
// is known at once (restoring folders asks for it), and Google's scripts start loading
// early when the build has a client id, so that a click can open the sign-in window.
import { registerCloudService, registerCloudSession } from '../fileServices';
import { GOOGLE_CLIENT_ID } from '../../shell/buildSettings';
import { isDriveSignedIn, preloadGoogleScripts, signInDrive } from './googleDriveAuth';

export function registerGoogleDrive(): void {
  registerCloudService('google-drive', async () => (await import('./googleDriveFileService')).googleDriveFileService());
  registerCloudSession('google-drive', {
    isSignedIn: isDriveSignedIn,
    // Drive has no silent sign-in: a token lasts for the browser session, then Reconnect.
    trySilentSignIn: async () => false,
    signIn: async () => {
      await signInDrive();
    },
  });
  if (GOOGLE_CLIENT_ID !== '') preloadGoogleScripts();
}
