// Serves the interface's source modules to a real browser through Vite's dev server, so
// a fixture page can exercise one module against the browser's own interfaces.
import { mkdtempSync, rmSync } from 'node:fs';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from 'vite';

const REPO_ROOT = fileURLToPath(new URL('../..', import.meta.url));

export interface ModuleServer {
  /** e.g. http://127.0.0.1:41234 — a secure context for the browser. */
  origin: string;
  close(): Promise<void>;
}

/** A dev server rooted at the repository on a free loopback port. */
export async function startModuleServer(): Promise<ModuleServer> {
  // A private cache, so that this server never races another one over node_modules/.vite.
  const cacheDir = mkdtempSync(join(tmpdir(), 'mirel-e2e-vite-'));
  const server = await createServer({
    configFile: false,
    root: REPO_ROOT,
    cacheDir,
    logLevel: 'error',
    appType: 'mpa',
    // No dependency scan: a re-optimisation mid-test would reload the page under the test.
    optimizeDeps: { noDiscovery: true, include: [] },
    server: {
      host: '127.0.0.1',
      port: 0,
      strictPort: true,
      hmr: false,
      watch: null,
      fs: { strict: true, allow: [REPO_ROOT] },
    },
  });
  await server.listen();
  const address = server.httpServer?.address() as AddressInfo | null;
  if (!address) {
    await server.close();
    throw new Error('the module server is not listening');
  }
  return {
    origin: `http://127.0.0.1:${address.port}`,
    async close() {
      await server.close();
      rmSync(cacheDir, { recursive: true, force: true });
    },
  };
}
