// The update flow in the desktop app under Xvfb: the updater test host (the real program,
// its update endpoint and key taken from the environment) installed in a temporary
// folder, a loopback server offering a newer build signed for the run, and the toasts
// clicked through as a user would.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { formatMessage, messages } from '../../ui/shell/messages';
import {
  installTestHost,
  prepareUpdateRun,
  releaseManifest,
  startUpdateServer,
  testHostVersion,
  type InstalledApp,
  type UpdateRun,
  type UpdateServer,
} from '../../ui/services/testing/updateOffer';
import { startStdioHost } from '../../ui/services/testing/stdioHost';
import { makeXdgDirs, removeXdgDirs, startDesktop, type DesktopApp } from '../support/desktopApp.mjs';
import { eventually } from '../support/desktopTree';
import { isAlive } from '../support/processes.mjs';
import { WebDriverServer, type Session } from '../support/webdriver.mjs';

const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));
const RUNNING_VERSION = testHostVersion();

let driver: WebDriverServer;
let run: UpdateRun;
let newer: { bytes: Buffer; version: string };
const cleanups: Array<() => Promise<void> | void> = [];

beforeAll(async () => {
  driver = await WebDriverServer.start();
  run = await prepareUpdateRun('mirel-e2e-update-');
  newer = run.newer;
});

afterEach(async () => {
  for (const undo of cleanups.splice(0).reverse()) await undo();
});

afterAll(async () => {
  await driver?.stop();
  await run?.remove();
});

async function offeredApp(packageBytes: Buffer): Promise<{ app: InstalledApp; desktop: DesktopApp; server: UpdateServer }> {
  const server = await startUpdateServer();
  cleanups.push(() => server.close());
  server.offer(releaseManifest(newer.version, { url: server.packageUrl, signature: await run.sign(newer.bytes) }), packageBytes);
  const app = await installTestHost();
  cleanups.push(() => app.remove());
  const xdg = makeXdgDirs();
  cleanups.push(() => removeXdgDirs(xdg));
  const desktop = await startDesktop(driver, xdg, {
    binary: app.executable,
    env: run.sourceEnv(server),
  });
  cleanups.push(() => desktop.quit());
  return { app, desktop, server };
}

function toastTexts(session: Session): Promise<string[]> {
  return session.evaluate(`return [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent);`);
}

async function waitForToast(session: Session, text: string, timeoutMs = 30_000): Promise<void> {
  for (const deadline = Date.now() + timeoutMs; ; await sleep(100)) {
    const texts = await toastTexts(session);
    if (texts.some((t) => t.includes(text))) return;
    if (Date.now() > deadline) throw new Error(`no toast "${text}"; shown: ${JSON.stringify(texts)}`);
  }
}

/** Clicks the toast's action button (Install) once the toast has come to rest. */
async function clickInstall(session: Session): Promise<void> {
  const selector = '[data-sonner-toast][data-mounted="true"] [data-action]';
  const button = await session.waitForElement(selector, 10_000);
  // The toast fades in: until it shows, WebDriver reads its rendered text as empty.
  await eventually(() => session.elementText(button), messages.UPDATE_INSTALL);
  // The toast slides in: a click while it moves can miss the button.
  let last = '';
  for (const deadline = Date.now() + 10_000; Date.now() < deadline; await sleep(100)) {
    const rect: string = await session.evaluate(
      `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.x, r.y, r.width, r.height].join();`,
      selector,
    );
    if (rect === last) break;
    last = rect;
  }
  await session.click(button);
}

describe('update flow in the desktop app', () => {
  it('offers the newer build once started; Install installs it for the next start', async () => {
    const { app, desktop } = await offeredApp(newer.bytes);
    await waitForToast(desktop.session, formatMessage(messages.UPDATE_AVAILABLE, { version: newer.version }));
    await clickInstall(desktop.session);
    await waitForToast(desktop.session, formatMessage(messages.UPDATE_INSTALLED, { version: newer.version }));

    expect(readFileSync(app.executable).equals(newer.bytes)).toBe(true);
    // Mirel does not restart itself: the old program keeps running until the user quits.
    await sleep(500);
    expect(isAlive(desktop.pid)).toBe(true);
    expect(await toastTexts(desktop.session)).toHaveLength(1);
    await desktop.quit();
    expect(execFileSync(app.executable, ['--version'], { encoding: 'utf8' }).trim()).toBe(`Mirel ${newer.version}`);
  });

  it('ends a tampered offer in the failure toast, the executable byte for byte as it was', async () => {
    const tampered = Buffer.from(newer.bytes);
    tampered[tampered.length - 100] ^= 0x40;
    const { app, desktop } = await offeredApp(tampered);
    const before = readFileSync(app.executable);
    await waitForToast(desktop.session, formatMessage(messages.UPDATE_AVAILABLE, { version: newer.version }));
    await clickInstall(desktop.session);
    await waitForToast(desktop.session, messages.UPDATE_FAILED);

    expect(readFileSync(app.executable).equals(before)).toBe(true);
    expect(readdirSync(app.dir)).toEqual(['mirel']);
  });

  it('is scriptable over --ipc-stdio: check {}, download {}, install {}, then the next start', async () => {
    const server = await startUpdateServer();
    cleanups.push(() => server.close());
    const signature = await run.sign(newer.bytes, { legacy: true });
    server.offer({ version: newer.version, platforms: { 'linux-x86_64': { url: server.packageUrl, signature } } }, newer.bytes);
    const app = await installTestHost();
    cleanups.push(() => app.remove());
    const env = run.sourceEnv(server);
    const host = await startStdioHost({ configHome: join(run.work, 'config'), binary: app.executable, env });
    cleanups.push(() => host.stop());

    expect(await host.bridge.invoke('updater.check', {})).toMatchObject({ version: newer.version, currentVersion: RUNNING_VERSION });
    expect(await host.bridge.invoke('updater.download', {})).toMatchObject({ version: newer.version, verified: true });
    expect(await host.bridge.invoke('updater.install', {})).toMatchObject({ version: newer.version, installed: app.executable });
    expect(readFileSync(app.executable).equals(newer.bytes)).toBe(true);
    expect(execFileSync(app.executable, ['--version'], { encoding: 'utf8' }).trim()).toBe(`Mirel ${newer.version}`);

    // The shipped executable never takes its update source from the environment.
    const shipped = await startStdioHost({ configHome: join(run.work, 'config'), env });
    cleanups.push(() => shipped.stop());
    await expect(shipped.bridge.invoke('updater.check', {})).rejects.toThrow('this build has no update key');
  });
});
