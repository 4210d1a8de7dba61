// A minimal W3C WebDriver client for WebKitWebDriver, enough for the benchmarks:
// start the driver, open a session on the desktop app, run scripts, close.
import { spawn } from 'node:child_process';
import { freePort, sleep, waitForExit } from './procs.mjs';

export class WebDriverError extends Error {}

/**
 * Starts WebKitWebDriver on a free loopback port with the given environment.
 * @param {{ env: NodeJS.ProcessEnv, log?: import('node:stream').Writable | 'ignore' }} options
 */
export async function startDriver({ env, log = 'ignore' }) {
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`], {
    env,
    stdio: ['ignore', log === 'ignore' ? 'ignore' : 'pipe', log === 'ignore' ? 'ignore' : 'pipe'],
  });
  if (log !== 'ignore') {
    child.stdout?.pipe(log, { end: false });
    child.stderr?.pipe(log, { end: false });
  }
  const base = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 10_000;
  for (;;) {
    if (child.exitCode !== null) throw new WebDriverError(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const res = await fetch(`${base}/status`);
      if (res.ok) break;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) throw new WebDriverError('WebKitWebDriver did not start within 10 s');
    await sleep(25);
  }
  return new Driver(child, base);
}

class Driver {
  /** @param {import('node:child_process').ChildProcess} child @param {string} base */
  constructor(child, base) {
    this.child = child;
    this.base = base;
  }

  /** @param {string} method @param {string} path @param {unknown} [body] */
  async call(method, path, body) {
    const res = await fetch(this.base + path, {
      method,
      headers: body === undefined ? undefined : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await res.json().catch(() => ({}));
    if (!res.ok || (answer.value && answer.value.error)) {
      const v = answer.value ?? {};
      throw new WebDriverError(`${method} ${path}: ${v.error ?? res.status} ${v.message ?? ''}`.trim());
    }
    return answer.value;
  }

  /**
   * Opens a session; WebKitWebDriver launches the binary for it.
   * @param {string} binary @param {string[]} args
   */
  async newSession(binary, args) {
    const value = await this.call('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary, args },
          timeouts: { script: 600_000 },
        },
      },
    });
    return new Session(this, value.sessionId);
  }

  async stop() {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.child.kill('SIGTERM');
      if (!(await waitForExit(this.child, 5000))) this.child.kill('SIGKILL');
    }
  }
}

class Session {
  /** @param {Driver} driver @param {string} id */
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  /** Runs a function body synchronously in the page and returns its value. */
  execute(script, args = []) {
    return this.driver.call('POST', `/session/${this.id}/execute/sync`, { script, args });
  }

  /**
   * Runs an async function body in the page: `script` is the body of an async function that
   * receives `args` as `arguments`; its resolved value (or thrown message) comes back.
   */
  async executeAsync(script, args = []) {
    const wrapped = `const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      (async function () { ${script} }).apply(null, args)
        .then((value) => done({ ok: true, value }), (e) => done({ ok: false, error: String(e && e.message || e) }));`;
    const result = await this.driver.call('POST', `/session/${this.id}/execute/async`, { script: wrapped, args });
    if (!result || !result.ok) throw new WebDriverError(`script failed: ${result ? result.error : 'no answer'}`);
    return result.value;
  }

  close() {
    return this.driver.call('DELETE', `/session/${this.id}`);
  }
}
