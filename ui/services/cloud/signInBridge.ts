// The page a OneDrive sign-in popup returns to hands the answer to the window that opened
// it, through the sign-in library's own bridge.
import { broadcastResponseToMainFrame } from '@azure/msal-browser/redirect-bridge';
import type { SignInRedirectBridge } from '../../shell/authPopupReturn';

export const signInBridge: SignInRedirectBridge = {
  relayToOpener: () => broadcastResponseToMainFrame(),
};
