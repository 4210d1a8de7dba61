// A cloud sign-in opens Mirel's own page in a popup and returns there with a "state"
// parameter. Such a page only hands the answer to the window that opened it; any other
// page with a "state" parameter starts normally, with its address and title untouched.
import { messages } from './messages';

/** Hands a sign-in answer in the current URL to the window that opened the popup. */
export interface SignInRedirectBridge {
  relayToOpener(): Promise<void>;
}

export type SignInBridgeLoader = () => Promise<SignInRedirectBridge>;

// The sign-in library's redirect bridge arrives with the cloud services; until then no
// page is a sign-in response, and start-up goes on.
const noSignInBridge: SignInBridgeLoader = () =>
  Promise.reject(new Error('the sign-in bridge is unavailable in this build'));

const DONE_DELAY_MS = 500;

function hasStateParameter(location: Location): boolean {
  const query = new URLSearchParams(location.search);
  const fragment = new URLSearchParams(location.hash.replace(/^#/, ''));
  return query.has('state') || fragment.has('state');
}

/**
 * True when this page was a sign-in popup and has relayed its answer: the caller must not
 * start the application. False otherwise.
 */
export async function authPopupReturn(loadBridge: SignInBridgeLoader = noSignInBridge): Promise<boolean> {
  if (!hasStateParameter(window.location)) return false;
  const url = window.location.href;
  const title = document.title;
  try {
    const bridge = await loadBridge();
    await bridge.relayToOpener();
  } catch (error) {
    console.warn('[authPopupReturn] not a sign-in response:', error);
    // The bridge may have rewritten the address while it looked at it.
    window.history.replaceState(window.history.state, '', url);
    document.title = title;
    return false;
  }
  setTimeout(() => {
    // A popup the library already closed, or a page that is not a popup, shows nothing.
    if (window.closed || window.top !== window.self) return;
    const root = document.getElementById('root');
    if (root) root.textContent = messages.AUTH_POPUP_DONE;
  }, DONE_DELAY_MS);
  return true;
}
