// Encrypted notes on Chromium's Web Crypto, checked against Node's crypto.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { startModuleServer, type ModuleServer } from '../support/browserModule';
import { launchChromium, type Browser } from '../support/chromium';
import {
  callInPage,
  ENCRYPTED_NOTE_GLOBAL,
  linesOpenBothWays,
  refusalsKeepTheirKinds,
  type EngineCall,
  type EngineOp,
} from '../support/encryptedNoteEngine';

let server: ModuleServer;
let browser: Browser;
let page: Page;

const call: EngineCall = (op, text, password) => page.evaluate(callInPage, [op, text, password] as [EngineOp, string, string]);

beforeAll(async () => {
  [server, browser] = await Promise.all([startModuleServer(), launchChromium()]);
  page = browser.context.pages()[0] ?? (await browser.context.newPage());
  await page.goto(`${server.origin}/e2e/web/fixtures/encryptedNote.html`);
  await page.waitForFunction((name) => name in window, ENCRYPTED_NOTE_GLOBAL);
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

describe('encrypted notes in Chromium', () => {
  it("writes lines Node's crypto opens and opens the lines it writes", () => linesOpenBothWays(call), 120_000);
  it('refuses bad lines with the kind and message of their fault', () => refusalsKeepTheirKinds(call));
});
