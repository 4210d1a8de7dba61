// OneDrive end to end in Chromium: the web app built for the cloud tests (its OneDrive
// addresses come from the test page, which no other build reads) signs in through the real
// sign-in library against a loopback OAuth 2.0 server with PKCE, picks a folder on a
// loopback Microsoft Graph, and edits notes there: the server's bytes, a conflict settled
// with "Keep both", a renewed token and an outage while typing.
import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { TEST_ENDPOINTS_KEY } from '../../ui/services/cloud/cloudEndpoints';
import { AuthServer } from '../../ui/services/cloud/testing/authServer';
import { GraphServer } from '../../ui/services/cloud/testing/graphServer';
import { launchChromium, serveBuiltWeb, type Browser, type WebServer } from '../support/chromium';

const REPO = fileURLToPath(new URL('../..', import.meta.url));
const BUILD_DIR = join(REPO, 'build', 'web-cloud-test');

/** Builds the app with the test endpoints honoured and a client id, into its own folder. */
function buildCloudTestApp(): Promise<void> {
  return new Promise((resolve, reject) => {
    const child = spawn('npx', ['vite', 'build', '--outDir', BUILD_DIR, '--emptyOutDir', '--logLevel', 'warn'], {
      cwd: REPO,
      env: { ...process.env, VITE_CLOUD_TEST_ENDPOINTS: 'true', VITE_ONEDRIVE_CLIENT_ID: 'mirel-e2e-client' },
      stdio: ['ignore', 'inherit', 'inherit'],
    });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`vite build ended with ${code}`))));
  });
}

/** The deployment's policy, with the two loopback servers standing in for Graph and the login host. */
function allowLoopbackServers(origins: string[]): void {
  const file = join(BUILD_DIR, '_headers');
  const headers = readFileSync(file, 'utf8');
  const widened = headers.replace(/connect-src ([^;]*)/, (_all, sources: string) => `connect-src ${sources} ${origins.join(' ')}`);
  if (widened === headers) throw new Error('the built headers have no connect-src to widen');
  writeFileSync(file, widened);
}

async function until(what: string, check: () => boolean | Promise<boolean>, timeoutMs = 30_000, state?: () => string): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`Gave up waiting until ${what}${state ? `: ${state()}` : ''}`);
}

/** The payload of the note's write staged in the page's database, or null. */
function stagedPayload(id: string): Promise<string | null> {
  return page.evaluate(
    (key) =>
      new Promise<string | null>((resolve) => {
        const open = indexedDB.open('keyval-store');
        open.onerror = () => resolve(null);
        open.onsuccess = () => {
          const db = open.result;
          try {
            const request = db.transaction('keyval', 'readonly').objectStore('keyval').get(key);
            request.onsuccess = () => resolve((request.result as { payload?: string } | undefined)?.payload ?? null);
            request.onerror = () => resolve(null);
          } catch {
            resolve(null);
          } finally {
            db.close();
          }
        };
      }),
    `pending-write:${id}`,
  );
}

let graph: GraphServer;
let auth: AuthServer;
let web: WebServer;
let browser: Browser;
let page: Page;
let root: string;
let noteA: string;
let noteB: string;
const problems: string[] = [];

beforeAll(async () => {
  await buildCloudTestApp();
  graph = await GraphServer.start();
  graph.tokens.clear(); // only tokens the sign-in issues
  auth = await AuthServer.start((token) => graph.tokens.add(token));
  allowLoopbackServers([graph.origin, auth.origin]);
  web = await serveBuiltWeb(BUILD_DIR);
  browser = await launchChromium({ ignoreHttpsErrors: true });
  const endpoints = { graphBase: graph.base, authority: auth.authority, authorityMetadata: auth.metadata };
  await browser.context.addInitScript(
    ([key, value]) => localStorage.setItem(key, value),
    [TEST_ENDPOINTS_KEY, JSON.stringify(endpoints)] as const,
  );
  root = graph.addFolder('root', 'Notes');
  graph.addFolder('root', 'Archive');
  noteA = graph.addFile(root, 'a.md', '# A\n\nfirst line\n');
  noteB = graph.addFile(root, 'b.md', '# B\n');
  graph.addFile(root, 'photo.png', 'not a note');
  page = await browser.context.newPage();
  page.on('pageerror', (error) => problems.push(String(error)));
  await page.goto(web.url);
}, 400_000);

afterAll(async () => {
  await browser?.close();
  await web?.close();
  await auth?.stop();
  await graph?.stop();
});

const editor = () => page.locator('.note-editor .cm-content');
const uploadsOf = (id: string, since = 0) =>
  graph.requests.slice(since).filter((r) => r.method === 'PUT' && r.url.includes(`/items/${id}/content`));

/** Puts the caret at the end of the open note and types `text`. */
async function typeAtEnd(text: string): Promise<void> {
  await editor().click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(text);
}

/** Opens a note from the tree and waits until the editor shows it (opening is asynchronous). */
async function openNote(name: string, shows: string): Promise<void> {
  await page.getByRole('treeitem', { name, exact: true }).click();
  await until(`the editor shows ${name}`, async () => (await editor().innerText().catch(() => '')).includes(shows));
}

describe('a OneDrive folder in Chromium', { timeout: 180_000 }, () => {
  it('signs in through a popup with PKCE, and the picker adds the chosen folder', async () => {
    const popup = page.context().waitForEvent('page');
    await page.getByRole('button', { name: 'Connect OneDrive', exact: true }).click();
    await (await popup).waitForEvent('close', { timeout: 30_000 });
    const picker = page.getByRole('dialog', { name: 'Choose a OneDrive folder' });
    await picker.waitFor();
    expect(auth.grants.map((g) => g.grant)).toEqual(['authorization_code']);
    expect(auth.authorizeRequests[0].get('scope')).toContain('Files.ReadWrite');
    expect(auth.authorizeRequests[0].get('redirect_uri')).toBe(new URL(web.url).origin);

    await picker.getByRole('listitem').filter({ hasText: 'Notes' }).click();
    await picker.getByText('No folders found').waitFor();
    await picker.getByRole('button', { name: 'Select', exact: true }).click();
    await page.getByRole('treeitem', { name: 'a', exact: true }).waitFor();
    const rows = await page.locator('[data-file-tree] [role="treeitem"][data-id]').allTextContents();
    expect(rows).toEqual(['a', 'b']); // .md is not shown
    // The token came from the library, and no request went out without it.
    expect(graph.requests.every((r) => r.authorization === `Bearer ${auth.grants[0].accessToken}`)).toBe(true);
  });

  it('an edited note reaches the server; a token Graph stops taking is renewed without losing the write', async () => {
    await openNote('a', 'first line');
    await typeAtEnd('typed in Chromium ✓');
    await until('the edit is on the server', () => graph.text(noteA).includes('typed in Chromium ✓'));
    expect(graph.text(noteA)).toBe('# A\n\nfirst line\ntyped in Chromium ✓');

    graph.tokens.clear(); // the token lapses at Graph before its reported expiry
    await typeAtEnd(' and after renewal');
    await until('the write after renewal arrives', () => graph.text(noteA).endsWith('and after renewal'));
    expect(auth.grants.map((g) => g.grant)).toEqual(['authorization_code', 'refresh_token']);
    expect(uploadsOf(noteA).at(-1)?.authorization).toBe(`Bearer ${auth.grants[1].accessToken}`);
  });

  it('a change elsewhere reaches the conflict dialog, and "Keep both" keeps both versions', async () => {
    graph.editElsewhere(noteA, 'theirs\n');
    await typeAtEnd(' mine');
    const dialog = page.getByRole('dialog').filter({ hasText: 'Changed elsewhere' });
    await dialog.getByRole('button', { name: /Keep both/ }).click();
    const copyText = () => {
      const copy = graph.childNames(root).find((n) => n.startsWith('a (conflicted copy '));
      return copy ? graph.text(graph.childId(root, copy) as string) : '';
    };
    // The copy is created empty, then written.
    await until('my version is in the copy', () => copyText() !== '');
    expect(copyText()).toMatch(/and after renewal mine$/);
    expect(graph.childNames(root)).toHaveLength(4); // a, b, photo.png and the copy
    expect(graph.text(noteA)).toBe('theirs\n');
    await page.locator('.note-editor .cm-content', { hasText: 'theirs' }).waitFor();
  });

  it('Graph drops while the user types; once back, the latest text arrives exactly once', async () => {
    await openNote('b', '# B');
    graph.down = true;
    await typeAtEnd('offline one');
    await until('the failed save is staged', async () => (await stagedPayload(noteB))?.endsWith('offline one') === true);
    await typeAtEnd(', offline two');
    await until('the next one replaces it', async () => (await stagedPayload(noteB))?.endsWith('offline one, offline two') === true);
    const sinceReturn = graph.requests.length;
    graph.down = false;
    // The write queue tries again after its back-off (1 s, 5 s, then 15 s after more failures).
    await until('the latest text arrives', () => graph.text(noteB).endsWith('offline one, offline two'), 90_000, () =>
      `server has ${JSON.stringify(graph.text(noteB))}, ${uploadsOf(noteB, sinceReturn).length} uploads since the return`,
    );
    await until('the staged write is gone', async () => (await stagedPayload(noteB)) === null);
    expect(graph.text(noteB)).toBe('# B\noffline one, offline two');
    expect(uploadsOf(noteB, sinceReturn)).toHaveLength(1);
    expect(problems).toEqual([]);
  });

  it('after a reload the folder reopens through the sign-in library’s session cache, with no popup and no token kept by the app', async () => {
    const grantsBefore = auth.grants.length;
    const popups: Page[] = [];
    const onPage = (opened: Page) => popups.push(opened);
    browser.context.on('page', onPage);
    await page.reload();
    await page.getByRole('treeitem', { name: 'b', exact: true }).waitFor();
    browser.context.off('page', onPage);
    expect(popups).toEqual([]);
    expect(auth.grants.slice(grantsBefore).every((g) => g.grant === 'refresh_token')).toBe(true);
    const local = await page.evaluate(() => JSON.stringify({ ...localStorage }));
    for (const { accessToken } of auth.grants) expect(local).not.toContain(accessToken);
  });
});
