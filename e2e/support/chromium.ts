// Debian's Chromium driven by playwright-core, and the built web app on a loopback server.
import { mkdtempSync, rmSync } from 'node:fs';
import type { Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type BrowserContext } from 'playwright-core';
// @ts-expect-error -- a plain ES module script without type declarations
import { serveWeb } from '../../scripts/serve-web.mjs';

export const WEB_DIR = fileURLToPath(new URL('../../build/web', import.meta.url));

export interface Browser {
  context: BrowserContext;
  close(): Promise<void>;
}

export interface LaunchOptions {
  /** Accept any certificate: for loopback https servers with a certificate made for the run. */
  ignoreHttpsErrors?: boolean;
  /** The pages' size from their first frame on (else Playwright's default). */
  viewport?: { width: number; height: number };
}

/** A fresh profile each time, so no storage carries over between runs. */
export async function launchChromium(options: LaunchOptions = {}): Promise<Browser> {
  const profile = mkdtempSync(join(tmpdir(), 'mirel-e2e-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    ignoreHTTPSErrors: options.ignoreHttpsErrors ?? false,
    ...(options.viewport ? { viewport: options.viewport } : {}),
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export interface WebServer {
  url: string;
  close(): Promise<void>;
}

/** Serves build/web (or another build of the web app) with its deployment headers on a free loopback port. */
export async function serveBuiltWeb(dir: string = WEB_DIR): Promise<WebServer> {
  const { server, url } = (await serveWeb({ dir, port: 0 })) as { server: Server; url: string };
  return {
    url,
    close: () =>
      new Promise<void>((ok, fail) => {
        server.closeAllConnections();
        server.close((error) => (error ? fail(error) : ok()));
      }),
  };
}
