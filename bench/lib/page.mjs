// The benchmark pages: each a folder of bench/ with a page.html and the scripts it loads,
// built with Vite as the app's own build is, then loaded afresh for every measurement.
import { join } from 'node:path';
import { build } from 'vite';

import { until } from './chromium.mjs';

/** Builds the page in `pageDir` into `outDir`; how long that took, in ms. @param {string} pageDir @param {string} outDir */
export async function buildBenchPage(pageDir, outDir) {
  const started = Date.now();
  await build({
    configFile: false,
    root: pageDir,
    base: '/',
    publicDir: false,
    // Errors still stop the build; its warnings (one large chunk, a library's 'use client')
    // say nothing about what is measured.
    logLevel: 'error',
    build: {
      outDir,
      emptyOutDir: true,
      // As the app's own build (vite.config.ts).
      target: 'es2022',
      sourcemap: false,
      rolldownOptions: { input: join(pageDir, 'page.html') },
    },
  });
  return Date.now() - started;
}

let loads = 0;

/**
 * Loads page.html from `url` afresh with `query`, and waits until the page's
 * `window.mirelEditorBench` answers for this load and `ready` (a script expression) holds.
 * @param {any} page @param {string} url @param {Record<string, string>} [query] @param {string} [ready]
 */
export async function loadBenchPage(page, url, query = {}, ready = 'true') {
  const load = String(++loads);
  await page.send('Page.navigate', { url: `${url}page.html?${new URLSearchParams({ load, ...query })}` });
  await until(
    'the bench page',
    () => page.evaluate(`return window.mirelEditorBench?.loadId === ${JSON.stringify(load)} && (${ready}) ? true : null`).catch(() => null),
    30_000,
    20,
  );
}
