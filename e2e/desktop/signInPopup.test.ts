// The sign-in window of the desktop app under Xvfb: the test host (the real program, with a
// loopback server standing in for an identity provider through MIREL_TEST_SIGN_IN_ORIGIN)
// opens it from a real click, it moves between the provider's pages and Mirel's return
// page only, holds no bridge, and closes when the main window closes it.
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { TEST_HOST_BINARY } from '../../ui/services/testing/stdioHost';
import { makeXdgDirs, removeXdgDirs, startDesktop, type DesktopApp, type XdgDirs } from '../support/desktopApp.mjs';
import { WebDriverServer, type Session } from '../support/webdriver.mjs';
import { visibleWindows } from '../support/x11.mjs';

const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));
const PROVIDER_TITLE = 'Loopback sign-in';

interface Site {
  origin: string;
  hits: string[];
  close(): Promise<void>;
}

// A loopback page per path: /authorize is the provider's sign-in page, /answer sends the
// window back to Mirel with a sign-in answer, as a provider's redirect does, and /cut-off is
// a sign-in page whose opener policy cuts its window off from the one that opened it (as
// real providers' pages may) before it moves on to /answer.
async function startSite(): Promise<Site> {
  const hits: string[] = [];
  const server = createServer((req, res) => {
    hits.push(req.url ?? '');
    if (req.url?.startsWith('/cut-off')) {
      res.writeHead(200, { 'Content-Type': 'text/html', 'Cross-Origin-Opener-Policy': 'same-origin' });
      res.end(`<title>${PROVIDER_TITLE}</title><script>setTimeout(() => { location.href = '/answer'; }, 300)</script>`);
      return;
    }
    if (req.url?.startsWith('/answer')) {
      res.writeHead(302, { Location: 'mirel://localhost/?state=e2e-state&code=e2e-code' });
      res.end();
      return;
    }
    res.setHeader('Content-Type', 'text/html');
    res.end(`<title>${PROVIDER_TITLE}</title><p>sign in here</p>`);
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  return {
    origin: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
    hits,
    close() {
      server.closeAllConnections();
      return new Promise<void>((ok) => server.close(() => ok()));
    },
  };
}

async function until<T>(read: () => T | Promise<T>, done: (value: T) => boolean, what: string, ms = 10_000): Promise<T> {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await read();
    if (done(value)) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}: last ${JSON.stringify(value)}`);
    await sleep(100);
  }
}

let driver: WebDriverServer;
let provider: Site;
let outside: Site;
let xdg: XdgDirs;
let app: DesktopApp;
let session: Session;

beforeAll(async () => {
  provider = await startSite();
  outside = await startSite();
  driver = await WebDriverServer.start();
  xdg = makeXdgDirs();
  app = await startDesktop(driver, xdg, {
    binary: TEST_HOST_BINARY,
    env: { MIREL_TEST_SIGN_IN_ORIGIN: provider.origin },
  });
  session = app.session;
  await session.waitForElement('[data-layout="desktop"]');
});

afterAll(async () => {
  await app?.quit();
  await driver?.stop();
  if (xdg) removeXdgDirs(xdg);
  await provider?.close();
  await outside?.close();
});

/** Opens `url` from a real click, as the sign-in button does; answers whether a window came back. */
async function openFromClick(url: string): Promise<boolean> {
  await session.execute(
    `document.getElementById('e2e-open')?.remove();
     const button = document.createElement('button');
     button.id = 'e2e-open'; button.textContent = 'sign in';
     button.onclick = () => { window.__opened = window.open(arguments[0], '_blank', 'width=480,height=600'); };
     document.body.prepend(button);`,
    url,
  );
  await session.click(await session.findElement('#e2e-open'));
  return session.execute<boolean>('return window.__opened != null');
}

const providerWindows = () => visibleWindows(PROVIDER_TITLE, app.pid);
const mirelWindows = () => visibleWindows('Mirel', app.pid);

describe('the sign-in window', () => {
  it('opens for nothing but a sign-in page', async () => {
    for (const url of ['https://example.com/', `${outside.origin}/authorize`, 'mirel://localhost/', 'file:///etc/hostname']) {
      expect(await openFromClick(url), url).toBe(false);
    }
    await sleep(400);
    expect(mirelWindows()).toHaveLength(1);
    expect(outside.hits).toEqual([]);
  });

  it('shows the provider, refuses other hosts, returns to Mirel without a bridge and is closed by the main window', async () => {
    expect(await openFromClick(`${provider.origin}/authorize?state=e2e-state`)).toBe(true);
    await session.execute('window.__signIn = window.__opened');
    await until(providerWindows, (windows) => windows.length === 1, 'the provider page in its own window');
    // One sign-in at a time.
    expect(await openFromClick(`${provider.origin}/authorize?again`)).toBe(false);

    // A page elsewhere stays out of the sign-in window too.
    await session.execute(`window.__signIn.location.href = arguments[0]`, `${outside.origin}/phish`);
    await sleep(500);
    expect(outside.hits).toEqual([]);
    expect(providerWindows()).toHaveLength(1);

    // The provider's answer leads back to Mirel's own page, which the main window can read.
    await session.execute(`window.__signIn.location.href = arguments[0]`, `${provider.origin}/answer`);
    const back = await until(
      () => session.execute<string | null>(`try { return window.__signIn.location.href } catch { return null }`),
      (href) => href?.startsWith('mirel://localhost/') === true,
      'the return page',
    );
    expect(back).toBe('mirel://localhost/?state=e2e-state&code=e2e-code');
    // Mirel's page in the sign-in window gets no bridge, and the host refuses what it posts.
    expect(await session.execute(`return typeof window.__signIn.__mirelHost`)).toBe('undefined');
    const posted = await session.evaluate<string>(
      `try {
         await window.__signIn.webkit.messageHandlers.mirel.postMessage({ cmd: 'app.version', args: {}, token: '' });
         return 'answered';
       } catch (error) { return String(error.message ?? error); }`,
    );
    expect(posted).toMatch(/only Mirel's own page/);
    await until(mirelWindows, (windows) => windows.length === 2, 'the return page in the sign-in window');

    await session.execute('window.__signIn.close()');
    await until(mirelWindows, (windows) => windows.length === 1, 'the sign-in window to close');
    expect(await session.execute<boolean>('return window.__signIn.closed')).toBe(true);
    expect(provider.hits.filter((hit) => hit.startsWith('/authorize'))).toEqual(['/authorize?state=e2e-state']);
  });

  it('keeps the bridge from the return page of a window cut off from Mirel, and gives it back to a reloaded main page', async () => {
    const main = await session.call('GET', '/window');
    expect(await openFromClick(`${provider.origin}/cut-off`)).toBe(true);
    // The windows are apart: the main window sees its sign-in window as closed.
    await until(() => session.execute<boolean>('return window.__opened.closed'), (closed) => closed, 'the windows to be cut apart');
    const others = await until(
      async () => ((await session.call('GET', '/window/handles')) as string[]).filter((handle) => handle !== main),
      (handles) => handles.length === 1,
      'the sign-in window',
    );
    await session.call('POST', '/window', { handle: others[0] });
    try {
      const back = await until(() => session.execute<string>('return location.href'), (href) => href.startsWith('mirel://localhost/'), 'the return page');
      expect(back).toBe('mirel://localhost/?state=e2e-state&code=e2e-code');
      // No opener to tell it apart, and still no bridge; what it posts is refused.
      expect(await session.execute('return [window.opener === null, typeof window.__mirelHost]')).toEqual([true, 'undefined']);
      const posted = await session.evaluate<string>(
        `try {
           await window.webkit.messageHandlers.mirel.postMessage({ cmd: 'app.version', args: {}, token: '' });
           return 'answered';
         } catch (error) { return String(error.message ?? error); }`,
      );
      expect(posted).toMatch(/only Mirel's own page/);
    } finally {
      await session.call('POST', '/window', { handle: main });
    }

    // A reload of the main window ends the sign-in; the new page has the bridge again.
    await session.execute('window.__before = true; location.reload()');
    await until(mirelWindows, (windows) => windows.length === 1, 'the sign-in window to close');
    await until(() => session.execute<boolean>('return window.__before !== true && document.querySelector(\'[data-layout="desktop"]\') !== null'), (fresh) => fresh, 'the reloaded page');
    expect(await session.evaluate<string>(`return await window.__mirelHost.invoke('app.name')`)).toBe('Mirel');
  });

  it('leaves the main window as strict as before', async () => {
    const start = await session.url();
    await session.execute(`window.__stayed = 'yes'; location.href = arguments[0];`, `${provider.origin}/authorize?main`);
    await sleep(500);
    expect(await session.execute(`return [location.href, window.__stayed ?? 'gone']`)).toEqual([start, 'yes']);
    expect(provider.hits).not.toContain('/authorize?main');
  });
});
