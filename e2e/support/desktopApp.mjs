// The desktop app under WebKitWebDriver for end-to-end tests and benchmarks: throw-away
// home and XDG folders, the folder record, one session per launch, the app's window on the
// X server, and a teardown that waits for the app and its WebKit helpers to end.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { childrenOf, isAlive, waitForExit } from './processes.mjs';
import { WebDriverError } from './webdriver.mjs';
import { requestClose, screenshotWindow, visibleWindows, windowSize } from './x11.mjs';

const APP_BINARY = fileURLToPath(new URL('../../build/mirel', import.meta.url));
export const SCREENSHOTS = fileURLToPath(new URL('../../build/screenshots/', import.meta.url));

export function makeXdgDirs(parent = tmpdir()) {
  mkdirSync(parent, { recursive: true });
  const root = mkdtempSync(join(parent, 'mirel-e2e-xdg-'));
  const home = join(root, 'home');
  mkdirSync(home);
  return { root, home, config: join(root, 'config'), data: join(root, 'data'), cache: join(root, 'cache') };
}

export function removeXdgDirs(xdg) {
  rmSync(xdg.root, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
}

export function recordPath(xdg) {
  return join(xdg.config, 'com.mirel.app', 'granted-folders.json');
}

export function writeRecord(xdg, folders) {
  mkdirSync(dirname(recordPath(xdg)), { recursive: true });
  writeFileSync(recordPath(xdg), JSON.stringify(folders));
}

export function invoke(session, cmd, args = {}) {
  return session.executeAsync(
    `const [cmd, args, done] = arguments;
     window.__mirelHost.invoke(cmd, args).then((ok) => done({ ok }), (e) => done({ error: String(e && e.message) }));`,
    cmd,
    args,
  );
}

// The X11 id of the app's main window: the largest visible window of `pid` titled "Mirel".
function mainWindow(pid) {
  // A tooltip may be gone by the time its size is asked for: it is no candidate then.
  const windows = visibleWindows('Mirel', pid)
    .map((id) => ({ id, ...windowSize(id) }))
    .filter(({ width, height }) => width > 0 && height > 0);
  if (windows.length === 0) throw new Error(`the app (pid ${pid}) shows no window`);
  // Tooltips are windows of the same process and title, always smaller than the main one.
  return windows.reduce((a, b) => (b.width * b.height > a.width * a.height ? b : a)).id;
}

/**
 * The driver hands the app its own environment, so /usr/bin/env sets the home, XDG folders
 * and `env` for this app alone: one driver serves every session, each with its own folders.
 * GTK keeps settings such as the folder chooser's in GSettings: in memory here, so that
 * neither this machine's saved settings nor a missing session bus change what a test meets,
 * and nothing is written outside the test's folders.
 */
export async function startDesktop(driver, xdg, { env = {}, args = [], capabilities = {}, binary = APP_BINARY } = {}) {
  const before = new Set(driver.children());
  const session = await driver.newSession({
    ...capabilities,
    'webkitgtk:browserOptions': {
      binary: '/usr/bin/env',
      args: [
        `HOME=${xdg.home}`,
        `XDG_CONFIG_HOME=${xdg.config}`,
        `XDG_DATA_HOME=${xdg.data}`,
        `XDG_CACHE_HOME=${xdg.cache}`,
        'GSETTINGS_BACKEND=memory',
        ...Object.entries(env).map(([name, value]) => `${name}=${value}`),
        binary,
        '--automation',
        ...args,
      ],
    },
  });
  const started = driver.children().filter((pid) => !before.has(pid));
  if (started.length !== 1) throw new Error(`expected one new app process, found ${started.length}`);
  const pid = started[0];
  // WebKit's network and web processes outlive the app briefly and still write to its folders.
  const helpers = new Set(childrenOf(pid));
  return {
    session,
    pid,
    window: () => mainWindow(pid),
    requestClose: () => requestClose(mainWindow(pid)),
    screenshot(file) {
      screenshotWindow(mainWindow(pid), file);
    },
    async quit() {
      if (isAlive(pid)) for (const helper of childrenOf(pid)) helpers.add(helper);
      try {
        await session.end();
      } catch (error) {
        // The app may have closed its window itself; then the session is already gone.
        if (!(error instanceof WebDriverError)) throw error;
      }
      if (!(await waitForExit(pid, 5_000))) {
        process.kill(pid, 'SIGKILL');
        throw new Error(`the app (pid ${pid}) did not exit after its session ended`);
      }
      for (const helper of helpers) await waitForExit(helper, 5_000);
    },
  };
}
