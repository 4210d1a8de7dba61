// Debian's Chromium started by hand with a DevTools port, as the browser benchmarks need it.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { rm } from 'node:fs/promises';
import { join } from 'node:path';
import { connectCdp } from './cdp.mjs';
import { allGone, processTable, processTree, signalEach, sleep, waitForExit } from './procs.mjs';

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

/**
 * Starts Chromium on about:blank with a new profile under `dir` and connects to its page.
 * `atStart` scripts run in every document before the page's own; `focus` gives the headless
 * page window focus, without which an editor never has it. `close` ends the browser and every
 * process it started, and removes the profile.
 * @param {string} dir @param {string[]} flags
 * @param {{ atStart?: string[], focus?: boolean }} [options]
 */
export async function launchPage(dir, flags, { atStart = [], focus = false } = {}) {
  const profile = join(dir, `profile-${Date.now()}-${Math.random().toString(36).slice(2)}`);
  mkdirSync(profile, { recursive: true });
  const child = spawn(CHROMIUM, [`--user-data-dir=${profile}`, '--remote-debugging-port=0', ...flags, 'about:blank'], {
    stdio: 'ignore',
  });
  /** @type {Awaited<ReturnType<typeof connectCdp>> | undefined} */
  let page;
  let browserWs = '';
  const close = async () => {
    const pids = processTree(child.pid ?? -1);
    page?.close();
    await closeBrowser(browserWs);
    if (!(await waitForExit(child, 10_000))) child.kill('SIGKILL');
    const deadline = Date.now() + 5000;
    while (!allGone(pids) && Date.now() < deadline) await sleep(50);
    const left = pids.filter((pid) => processTable().has(pid));
    if (left.length) signalEach(left, 'SIGKILL');
    await rm(profile, { recursive: true, force: true });
  };
  try {
    const endpoint = await devToolsEndpoint(profile);
    browserWs = endpoint.browserWs;
    const target = await until('the page', async () => {
      const list = await (await fetch(`http://127.0.0.1:${endpoint.port}/json/list`)).json();
      return list.find((t) => t.type === 'page') ?? null;
    });
    page = await connectCdp(target.webSocketDebuggerUrl);
    if (focus) await page.send('Emulation.setFocusEmulationEnabled', { enabled: true });
    if (atStart.length) {
      // Scripts for new documents need the Page domain; it sends a few events per navigation only.
      await page.send('Page.enable');
      for (const source of atStart) await page.send('Page.addScriptToEvaluateOnNewDocument', { source });
    }
    return { page, close };
  } catch (error) {
    await close();
    throw error;
  }
}

/**
 * A real click (pointer moved, pressed, released) at the centre of the element that the page
 * expression `selectorExpression` gives.
 * @param {Awaited<ReturnType<typeof connectCdp>>} page @param {string} selectorExpression
 */
export async function clickElement(page, selectorExpression) {
  const box = await page.evaluate(`
    const element = ${selectorExpression};
    if (!element) return null;
    const r = element.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
  if (!box) throw new Error(`nothing to click: ${selectorExpression}`);
  for (const type of ['mouseMoved', 'mousePressed', 'mouseReleased']) {
    await page.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: type === 'mouseMoved' ? 0 : 1 });
  }
}

/**
 * Flags of a headless editor-bench browser with a window of `size`; the page may collect the
 * previous run's garbage (`gc()`) before it starts timing the next.
 * @param {{ width: number, height: number }} size
 */
export function editorBenchFlags(size) {
  return [
    ...CHROMIUM_BASE_FLAGS,
    '--headless',
    '--disable-extensions',
    '--js-flags=--expose-gc',
    `--window-size=${size.width},${size.height}`,
  ];
}
