// A small W3C WebDriver client for WebKitWebDriver, and helpers that run the desktop app
// under it with throw-away configuration, data and cache folders.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const APP_BINARY = fileURLToPath(new URL('../../build/mirel', import.meta.url));
// The W3C key of element references in requests and answers.
const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  override name = 'WebDriverError';
  constructor(
    readonly status: number,
    readonly error: string,
    message: string,
  ) {
    super(`${error}: ${message}`);
  }
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

async function request<T>(method: string, url: string, body?: unknown): Promise<T> {
  const response = await fetch(url, {
    method,
    headers: body === undefined ? undefined : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = (await response.json()) as { value: unknown };
  if (!response.ok) {
    const failure = (answer.value ?? {}) as { error?: string; message?: string };
    throw new WebDriverError(response.status, failure.error ?? 'unknown error', failure.message ?? '');
  }
  return answer.value as T;
}

export class Session {
  constructor(
    readonly base: string,
    readonly id: string,
  ) {}

  private call<T>(method: string, path: string, body?: unknown): Promise<T> {
    return request<T>(method, `${this.base}/session/${this.id}${path}`, body);
  }

  /** Runs `script` as a function body; `arguments` holds `args`. */
  execute<T>(script: string, ...args: unknown[]): Promise<T> {
    return this.call<T>('POST', '/execute/sync', { script, args });
  }

  /** Like execute, with a callback appended to `arguments` that delivers the result. */
  executeAsync<T>(script: string, ...args: unknown[]): Promise<T> {
    return this.call<T>('POST', '/execute/async', { script, args });
  }

  navigate(url: string): Promise<null> {
    return this.call('POST', '/url', { url });
  }

  url(): Promise<string> {
    return this.call('GET', '/url');
  }

  title(): Promise<string> {
    return this.call('GET', '/title');
  }

  async findElement(css: string): Promise<string> {
    const found = await this.call<Record<string, string>>('POST', '/element', { using: 'css selector', value: css });
    return found[ELEMENT_KEY];
  }

  /** Polls for the element: the interface renders after the page has loaded. */
  async waitForElement(css: string, timeoutMs = 5_000): Promise<string> {
    for (const deadline = Date.now() + timeoutMs; ; await sleep(50)) {
      try {
        return await this.findElement(css);
      } catch (error) {
        if (!(error instanceof WebDriverError && error.error === 'no such element') || Date.now() > deadline) throw error;
      }
    }
  }

  elementText(element: string): Promise<string> {
    return this.call('GET', `/element/${element}/text`);
  }

  elementDisplayed(element: string): Promise<boolean> {
    return this.call('GET', `/element/${element}/displayed`);
  }

  click(element: string): Promise<null> {
    return this.call('POST', `/element/${element}/click`, {});
  }

  windowHandles(): Promise<string[]> {
    return this.call('GET', '/window/handles');
  }

  windowRect(): Promise<Rect> {
    return this.call('GET', '/window/rect');
  }

  // No screenshot: with compositing off the web view's snapshot never arrives; tests
  // read the window's pixels from X11 instead (x11-screenshot.py).

  end(): Promise<null> {
    return request('DELETE', `${this.base}/session/${this.id}`);
  }
}

/** Calls `__mirelHost.invoke` in the page: `ok` holds the result, `error` the rejection's message. */
export function invoke(session: Session, cmd: string, args: object = {}): Promise<{ ok?: unknown; error?: string }> {
  return session.executeAsync(
    `const [cmd, args, done] = arguments;
     window.__mirelHost.invoke(cmd, args).then((ok) => done({ ok }), (e) => done({ error: String(e && e.message) }));`,
    cmd,
    args,
  );
}

async function freePort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address() as { port: number };
  await new Promise((ok) => server.close(ok));
  return port;
}

const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

export function isAlive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** Waits until `pid` has exited; false if it is still running after `timeoutMs`. */
export async function waitForExit(pid: number, timeoutMs: number): Promise<boolean> {
  for (const deadline = Date.now() + timeoutMs; Date.now() < deadline; await sleep(50)) {
    if (!isAlive(pid) || isZombie(pid)) return true;
  }
  return !isAlive(pid) || isZombie(pid);
}

function isZombie(pid: number): boolean {
  try {
    return statFields(pid)[0] === 'Z';
  } catch {
    return false;
  }
}

// The fields of /proc/<pid>/stat after the command name, which may itself hold spaces.
function statFields(pid: number): string[] {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
}

function childrenOf(parent: number): number[] {
  const out: number[] = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const [state, ppid] = statFields(Number(name));
      if (Number(ppid) === parent && state !== 'Z') out.push(Number(name));
    } catch {
      // The process ended while the table was being read.
    }
  }
  return out;
}

export class WebDriverServer {
  private constructor(
    private readonly child: ChildProcess,
    readonly base: string,
  ) {}

  /** Starts WebKitWebDriver on a free loopback port; the app it launches inherits `env`. */
  static async start(env: NodeJS.ProcessEnv = process.env): Promise<WebDriverServer> {
    const port = await freePort();
    const child = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'inherit'] });
    const server = new WebDriverServer(child, `http://127.0.0.1:${port}`);
    for (const deadline = Date.now() + 10_000; ; await sleep(50)) {
      if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
      try {
        await request('GET', `${server.base}/status`);
        return server;
      } catch (error) {
        if (Date.now() > deadline) {
          await server.stop();
          throw new Error(`WebKitWebDriver did not answer on port ${port}: ${String(error)}`);
        }
      }
    }
  }

  get pid(): number {
    return this.child.pid!;
  }

  /** The processes the driver started (the applications of its sessions). */
  children(): number[] {
    return childrenOf(this.pid);
  }

  async newSession(capabilities: object): Promise<Session> {
    const created = await request<{ sessionId: string }>('POST', `${this.base}/session`, {
      capabilities: { alwaysMatch: capabilities },
    });
    return new Session(this.base, created.sessionId);
  }

  async stop(): Promise<void> {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    const exited = new Promise((ok) => this.child.once('exit', ok));
    this.child.kill('SIGTERM');
    await exited;
  }
}

/** Throw-away XDG folders: the app keeps its record, web storage and cache under them. */
export interface XdgDirs {
  root: string;
  config: string;
  data: string;
  cache: string;
}

export function makeXdgDirs(): XdgDirs {
  const root = mkdtempSync(join(tmpdir(), 'mirel-e2e-xdg-'));
  return { root, config: join(root, 'config'), data: join(root, 'data'), cache: join(root, 'cache') };
}

export function removeXdgDirs(xdg: XdgDirs): void {
  rmSync(xdg.root, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
}

/** The record of granted folders inside `xdg`. */
export function recordPath(xdg: XdgDirs): string {
  return join(xdg.config, 'com.mirel.app', 'granted-folders.json');
}

export interface DesktopApp {
  session: Session;
  /** The process id of the app, to see whether it is still running. */
  pid: number;
  /** Ends the WebDriver session (if the app still runs) and waits for the app to exit. */
  quit(): Promise<void>;
}

/**
 * Starts the desktop app in a new session. The driver hands the app its own environment,
 * so /usr/bin/env sets the XDG folders for this app alone: one driver serves every
 * session of a test file, each with its own folders.
 */
export async function startDesktop(driver: WebDriverServer, xdg: XdgDirs): Promise<DesktopApp> {
  const before = new Set(driver.children());
  const session = await driver.newSession({
    'webkitgtk:browserOptions': {
      binary: '/usr/bin/env',
      args: [
        `XDG_CONFIG_HOME=${xdg.config}`,
        `XDG_DATA_HOME=${xdg.data}`,
        `XDG_CACHE_HOME=${xdg.cache}`,
        APP_BINARY,
        '--automation',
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
