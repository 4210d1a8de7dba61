// A small W3C WebDriver client for WebKitWebDriver: the server on a free loopback port and
// the session commands the end-to-end tests and the desktop benchmarks use.
// Plain JavaScript so that benchmarks run by node import it too; types in webdriver.d.mts.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { childrenOf } from './processes.mjs';

// The W3C key of element references in requests and answers.
export const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

export class WebDriverError extends Error {
  /** @param {number} status @param {string} error @param {string} message */
  constructor(status, error, message) {
    super(`${error}: ${message}`);
    this.name = 'WebDriverError';
    this.status = status;
    this.error = error;
  }
}

async function request(method, url, body) {
  const response = await fetch(url, {
    method,
    headers: body === undefined ? undefined : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await response.json().catch(() => ({}));
  if (!response.ok) {
    const failure = answer.value ?? {};
    throw new WebDriverError(response.status, failure.error ?? 'unknown error', failure.message ?? '');
  }
  return answer.value;
}

export class Session {
  /** @param {string} base @param {string} id */
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  call(method, path, body) {
    return request(method, `${this.base}/session/${this.id}${path}`, body);
  }

  execute(script, ...args) {
    return this.call('POST', '/execute/sync', { script, args });
  }

  executeAsync(script, ...args) {
    return this.call('POST', '/execute/async', { script, args });
  }

  async evaluate(body, ...args) {
    const wrapped = `const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      (async function () { ${body} }).apply(null, args)
        .then((value) => done({ ok: true, value }), (e) => done({ ok: false, error: String((e && e.message) || e) }));`;
    const result = await this.executeAsync(wrapped, ...args);
    if (!result?.ok) throw new WebDriverError(500, 'javascript error', result ? result.error : 'no answer');
    return result.value;
  }

  navigate(url) {
    return this.call('POST', '/url', { url });
  }

  url() {
    return this.call('GET', '/url');
  }

  title() {
    return this.call('GET', '/title');
  }

  async findElement(css) {
    const found = await this.call('POST', '/element', { using: 'css selector', value: css });
    return found[ELEMENT_KEY];
  }

  async waitForElement(css, timeoutMs = 5_000) {
    for (const deadline = Date.now() + timeoutMs; ; await sleep(50)) {
      try {
        return await this.findElement(css);
      } catch (error) {
        if (!(error instanceof WebDriverError && error.error === 'no such element') || Date.now() > deadline) throw error;
      }
    }
  }

  elementText(element) {
    return this.call('GET', `/element/${element}/text`);
  }

  elementDisplayed(element) {
    return this.call('GET', `/element/${element}/displayed`);
  }

  click(element) {
    return this.call('POST', `/element/${element}/click`, {});
  }

  sendKeys(element, text) {
    return this.call('POST', `/element/${element}/value`, { text });
  }

  performActions(actions) {
    return this.call('POST', '/actions', { actions });
  }

  releaseActions() {
    return this.call('DELETE', '/actions');
  }

  windowHandles() {
    return this.call('GET', '/window/handles');
  }

  windowRect() {
    return this.call('GET', '/window/rect');
  }

  // No screenshot command: with compositing off the web view's snapshot never arrives;
  // desktopApp.mjs reads the window's pixels from the X server instead.

  end() {
    return request('DELETE', `${this.base}/session/${this.id}`);
  }
}

function freePort() {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => ok(port));
    });
  });
}

export class WebDriverServer {
  /** @param {import('node:child_process').ChildProcess} child @param {string} base */
  constructor(child, base) {
    this.child = child;
    this.base = base;
  }

  static async start({ env = process.env, output } = {}) {
    const port = await freePort();
    const child = spawn('WebKitWebDriver', [`--port=${port}`], {
      env,
      stdio: output ? ['ignore', 'pipe', 'pipe'] : ['ignore', 'ignore', 'inherit'],
    });
    if (output) {
      child.stdout.pipe(output, { end: false });
      child.stderr.pipe(output, { end: false });
    }
    const server = new WebDriverServer(child, `http://127.0.0.1:${port}`);
    for (const deadline = Date.now() + 10_000; ; await sleep(25)) {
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

  get pid() {
    return this.child.pid;
  }

  children() {
    return childrenOf(this.pid);
  }

  async newSession(capabilities) {
    const created = await request('POST', `${this.base}/session`, { capabilities: { alwaysMatch: capabilities } });
    return new Session(this.base, created.sessionId);
  }

  async stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    const exited = new Promise((ok) => this.child.once('exit', ok));
    this.child.kill('SIGTERM');
    const stopped = await Promise.race([exited.then(() => true), sleep(5_000).then(() => false)]);
    if (!stopped) {
      this.child.kill('SIGKILL');
      await exited;
    }
  }
}
