// Start-up: a sign-in popup only relays its answer; otherwise old sign-in data is cleared,
// the desktop host learns the remembered folders, and the frame and toast area render.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { handOverStoredFolders } from './services/nativeFileService';
import { authPopupReturn } from './shell/authPopupReturn';
import { clearLegacyAuthStorage } from './shell/legacyAuthStorage';
import { isHostPresent, isMobileHost } from './services/platform';
import { desktopLayout } from './shell/desktopLayoutLoader';
import { mobileLayout } from './shell/mobile/mobileLayoutLoader';
import { MOBILE_WIDTH_QUERY } from './shell/useMediaQuery';

const narrowScreen = () =>
  isMobileHost() || (typeof window.matchMedia === 'function' && window.matchMedia(MOBILE_WIDTH_QUERY).matches);

/** The screen's layout arrives with the frame; if it fails here, the frame's own loader tries again and reports. */
const loadLayout = () => (narrowScreen() ? mobileLayout.load() : desktopLayout.load()).catch(() => undefined);

async function loadFrame() {
  const [{ App }, { ToastArea }, { setUpClouds }] = await Promise.all([
    import('./shell/App'),
    import('./shell/ToastArea'),
    import('./shell/cloudSetup'),
    loadLayout(),
  ]);
  setUpClouds();
  return { App, ToastArea };
}

const loadSignInBridge = () => import('./services/cloud/signInBridge').then((m) => m.signInBridge);

async function start(): Promise<void> {
  if (await authPopupReturn(loadSignInBridge)) return;
  // Downloads while the steps below run; awaited (and its failure reported) further down.
  const frame = loadFrame();
  frame.catch(() => {});

  // Old sign-in data is only tidied up: nothing that goes wrong there may stop the app.
  try {
    clearLegacyAuthStorage();
  } catch (error) {
    console.error('[main] old sign-in data could not be cleared:', error);
  }
  if (isHostPresent()) {
    try {
      await handOverStoredFolders();
    } catch (error) {
      console.error('[main] the opened folders could not be recorded:', error);
    }
  }

  const { App, ToastArea } = await frame;
  const root = document.getElementById('root');
  if (!root) throw new Error('the page has no #root element');
  createRoot(root).render(
    <StrictMode>
      <App />
      <ToastArea />
    </StrictMode>,
  );
}

start().catch((error: unknown) => console.error('[main] the app failed to start:', error));
