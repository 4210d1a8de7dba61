// Debian's Chromium started by hand with a DevTools port, as both browser benchmarks need it.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { connectCdp } from './cdp.mjs';
import { sleep } from './procs.mjs';

export const CHROMIUM = '/usr/bin/chromium';

// Without the networking flags Chromium keeps reaching for Google's services, which this
// machine's closed network refuses, many at a time.
export const CHROMIUM_BASE_FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--no-default-browser-check',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--password-store=basic',
];

/** Polls `probe` until it returns something other than null/undefined. */
export async function until(what, probe, timeoutMs = 30_000, everyMs = 10) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value !== null && value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(everyMs);
  }
}

/**
 * The DevTools endpoint of a Chromium started with --remote-debugging-port=0 and the
 * profile `profile`: its port and the browser's WebSocket address.
 * @param {string} profile @returns {Promise<{ port: number, browserWs: string }>}
 */
export async function devToolsEndpoint(profile) {
  const portFile = join(profile, 'DevToolsActivePort');
  const [port, browserPath] = await until('the DevTools port', () => {
    if (!existsSync(portFile)) return null;
    const lines = readFileSync(portFile, 'utf8').split('\n');
    return Number(lines[0]) && lines[1] ? [Number(lines[0]), lines[1]] : null;
  });
  return { port, browserWs: `ws://127.0.0.1:${port}${browserPath}` };
}

/** Asks the browser to close; the caller's signals handle a browser that does not. */
export async function closeBrowser(browserWs) {
  if (!browserWs) return;
  try {
    const browser = await connectCdp(browserWs);
    await Promise.race([browser.send('Browser.close').catch(() => {}), sleep(3000)]);
    browser.close();
  } catch {
    // the caller's signals see to it
  }
}
