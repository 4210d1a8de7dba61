// What every benchmark script does around its measurements: check that what it drives is
// built, serve the built interface from a scratch folder, write its figures, and report a
// failure as one line with its stack.
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { serveWeb } from '../../scripts/serve-web.mjs';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const OUT = join(ROOT, 'bench', 'out');

/** Throws unless every `[what, path]` exists, with the step that makes it. @param {[string, string][]} needed @param {string} hint */
export function requireFiles(needed, hint) {
  for (const [what, path] of needed) {
    if (!existsSync(path)) throw new Error(`${what} is missing: ${path} (${hint})`);
  }
}

/**
 * Serves `dir` over loopback and runs `body` with its address and a scratch folder, both gone
 * afterwards, whatever `body` does.
 * @template T @param {string} dir @param {string} tmpPrefix
 * @param {(site: { url: string, tmp: string }) => Promise<T>} body @returns {Promise<T>}
 */
export async function withServedWeb(dir, tmpPrefix, body) {
  const tmp = await mkdtemp(join(tmpdir(), tmpPrefix));
  const { server, url } = await serveWeb({ dir });
  try {
    return await body({ url, tmp });
  } finally {
    await new Promise((ok) => {
      server.closeAllConnections();
      server.close(() => ok(undefined));
    });
    await rm(tmp, { recursive: true, force: true });
  }
}

/** Writes `figures` to bench/out/`name`.json and returns the path. @param {string} name @param {unknown} figures */
export function writeFigures(name, figures) {
  mkdirSync(OUT, { recursive: true });
  const path = join(OUT, `${name}.json`);
  writeFileSync(path, JSON.stringify(figures, null, 2) + '\n');
  return path;
}

/** Runs a benchmark's `main`; a failure prints one line and exits with 1. @param {string} tag @param {() => Promise<void>} main */
export function runBench(tag, main) {
  main().catch((error) => {
    console.error(`[${tag}] could not run: ${error?.stack ?? error}`);
    process.exit(1);
  });
}
