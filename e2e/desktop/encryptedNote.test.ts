// Encrypted notes on the desktop app's WebKitGTK Web Crypto, checked against Node's crypto.
// The app serves only its built interface, so the module comes in as a bundle through the
// driver.
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { makeXdgDirs, removeXdgDirs, startDesktop, type DesktopApp, type XdgDirs } from '../support/desktopApp.mjs';
import {
  callInPage,
  ENCRYPTED_NOTE_GLOBAL,
  linesOpenBothWays,
  refusalsKeepTheirKinds,
  type EngineCall,
  type Outcome,
} from '../support/encryptedNoteEngine';
import { bundleAsGlobal } from '../support/moduleBundle.mjs';
import { WebDriverServer } from '../support/webdriver.mjs';

const MODULE = fileURLToPath(new URL('../../ui/workspace/encryptedNote.ts', import.meta.url));

let driver: WebDriverServer;
let xdg: XdgDirs;
let app: DesktopApp;

const call: EngineCall = (op, text, password) =>
  app.session.evaluate(`return (${callInPage.toString()})(arguments);`, op, text, password) as Promise<Outcome>;

beforeAll(async () => {
  const script = await bundleAsGlobal(MODULE, ENCRYPTED_NOTE_GLOBAL);
  driver = await WebDriverServer.start();
  xdg = makeXdgDirs();
  app = await startDesktop(driver, xdg, { capabilities: { timeouts: { script: 120_000 } } });
  await app.session.waitForElement('[data-layout="desktop"]');
  await app.session.execute(script);
});

afterAll(async () => {
  await app?.quit();
  await driver?.stop();
  if (xdg) removeXdgDirs(xdg);
});

describe('encrypted notes in WebKitGTK', () => {
  it("writes lines Node's crypto opens and opens the lines it writes", () => linesOpenBothWays(call), 120_000);
  it('refuses bad lines with the kind and message of their fault', () => refusalsKeepTheirKinds(call));
});
