// Google Drive folders in the built web app, end to end in Debian's Chromium. The page talks
// to https://www.googleapis.com as in production; the browser context hands those requests
// to a loopback Drive v3 server. Google's sign-in script cannot run here, so the account is
// signed in the way a reload finds it: a token in the tab's session storage.
import type { Page, Route } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startDriveServer, type DriveServer } from '../../ui/services/cloud/testing/driveServer';
import { OPEN_DIRS_KEY, useShellHarness, type ShellPage } from './shellHarness';

const harness = useShellHarness();
const GOOGLE_API = 'https://www.googleapis.com/**';
const TOKEN = 'drive-e2e-token';

let server: DriveServer;
/** Requests the page sent while the server was unreachable. */
let refused = 0;
let reachable = true;

async function forward(route: Route): Promise<void> {
  if (!reachable) {
    refused++;
    await route.abort('connectionrefused');
    return;
  }
  const url = new URL(route.request().url());
  try {
    const response = await route.fetch({ url: `${server.origin}${url.pathname}${url.search}` });
    await route.fulfill({ response });
  } catch {
    await route.abort('connectionfailed');
  }
}

beforeAll(async () => {
  server = await startDriveServer({ tokens: [TOKEN], maxPageSize: 400 });
});
afterAll(() => server.close());
afterEach(async () => {
  reachable = true;
  server.acceptToken(TOKEN);
  await harness().browser.context.unroute(GOOGLE_API, forward);
});

/** The app with `folderId` remembered as an open Drive folder and a token for this tab. */
async function openDriveFolder(folderId: string, name: string, token = TOKEN): Promise<ShellPage> {
  const shell = await harness().fresh({});
  await harness().browser.context.route(GOOGLE_API, forward);
  await shell.page.evaluate(
    ({ key, record, token }) => {
      localStorage.setItem(key, record);
      sessionStorage.setItem('nolvik:googleToken', token);
      sessionStorage.setItem('nolvik:googleTokenExpiry', String(Date.now() + 3_600_000));
    },
    { key: OPEN_DIRS_KEY, record: JSON.stringify([{ id: folderId, name, source: 'google-drive' }]), token },
  );
  await shell.page.reload();
  await shell.page.locator(`[data-root-id="${folderId}"]`).waitFor();
  return shell;
}

async function typeAtEnd(page: Page, text: string): Promise<void> {
  await page.locator('.note-editor .cm-content').click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(text);
}

async function until(what: string, check: () => boolean, timeoutMs = 30_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > end) throw new Error(`Gave up waiting until ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

const uploadsOf = (id: string, from = 0) =>
  server.requests.slice(from).filter((r) => r.method === 'PATCH' && r.path === `/upload/drive/v3/files/${id}`);

describe('a Google Drive folder', () => {
  it('opens, and a typed note reaches Drive byte for byte', async () => {
    const root = server.addFolder('Plans');
    const note = server.addFile('Plan.md', '# Plan\n', { parentId: root });
    server.addFile('photo.png', '', { parentId: root, mimeType: 'image/png' });
    const shell = await openDriveFolder(root, 'Plans');
    expect(await shell.rowLabels()).toEqual(['Plan']);
    await shell.row('Plan').click();
    await typeAtEnd(shell.page, 'First step ✓');
    await until('the note reaches Drive', () => server.text(note) === '# Plan\nFirst step ✓');
    await shell.page.locator('.status-bar', { hasText: 'Saved' }).waitFor();
    expect(uploadsOf(note).every((r) => r.authorization === `Bearer ${TOKEN}`)).toBe(true);
    expect(shell.problems).toEqual([]);
  });

  it('a note changed on Drive meanwhile opens the conflict dialog; "Keep both" keeps both', async () => {
    const root = server.addFolder('Shared');
    const note = server.addFile('Ideas.md', 'start\n', { parentId: root });
    const shell = await openDriveFolder(root, 'Shared');
    await shell.row('Ideas').click();
    await shell.page.locator('.note-editor .cm-content', { hasText: 'start' }).waitFor();
    server.setContent(note, 'theirs\n');
    await typeAtEnd(shell.page, 'mine');
    const keepBoth = shell.page.getByRole('button', { name: /Keep both/ });
    await keepBoth.click();
    await until('the copy is written', () =>
      server.children(root).some((f) => f.name.startsWith('Ideas (conflicted copy ') && server.text(f.id) === 'start\nmine'),
    );
    expect(server.text(note)).toBe('theirs\n');
    await shell.page.locator('.note-editor .cm-content', { hasText: 'theirs' }).waitFor();
    expect(server.children(root)).toHaveLength(2);
  });

  it('while Drive cannot be reached the note keeps changing; afterwards its latest text arrives once', async () => {
    const root = server.addFolder('Travel');
    const note = server.addFile('Trip.md', 'pack\n', { parentId: root });
    const shell = await openDriveFolder(root, 'Travel');
    await shell.row('Trip').click();
    await shell.page.locator('.note-editor .cm-content', { hasText: 'pack' }).waitFor();

    reachable = false;
    refused = 0;
    await typeAtEnd(shell.page, 'tent');
    await until('a save has failed', () => refused > 0);
    const failedSoFar = refused;
    await shell.page.keyboard.type(' stove');
    await until('the second save has failed', () => refused > failedSoFar);
    expect(server.text(note)).toBe('pack\n');

    const from = server.requests.length;
    reachable = true;
    await until('the latest text arrives', () => server.text(note) === 'pack\ntent stove', 45_000);
    // Give a second replay, if one were wrongly queued, the time to show itself.
    await shell.page.waitForTimeout(1500);
    expect(uploadsOf(note, from)).toHaveLength(1);
  }, 90_000);

  it('a token Drive no longer accepts: the write waits, the reconnect notice shows, and the write arrives once signed in again', async () => {
    const root = server.addFolder('Journal');
    const note = server.addFile('Day.md', 'morning\n', { parentId: root });
    const shell = await openDriveFolder(root, 'Journal');
    await shell.row('Day').click();
    await shell.page.locator('.note-editor .cm-content', { hasText: 'morning' }).waitFor();

    server.revokeTokens();
    await typeAtEnd(shell.page, 'evening');
    await shell.page.locator('[data-sonner-toast]', { hasText: 'Signed out of Google Drive' }).waitFor();
    await shell.page.locator('.status-bar', { hasText: 'Queued' }).waitFor();
    expect(await shell.page.evaluate(() => sessionStorage.getItem('nolvik:googleToken'))).toBeNull();
    expect(server.text(note)).toBe('morning\n');

    // Signed in again in this tab (what Reconnect's token request leaves behind), then reloaded.
    server.acceptToken('second-token');
    await shell.page.evaluate(() => {
      sessionStorage.setItem('nolvik:googleToken', 'second-token');
      sessionStorage.setItem('nolvik:googleTokenExpiry', String(Date.now() + 3_600_000));
    });
    const from = server.requests.length;
    await shell.page.reload();
    await until('the queued write arrives', () => server.text(note) === 'morning\nevening');
    expect(uploadsOf(note, from).map((r) => r.authorization)).toEqual(['Bearer second-token']);
  });

  it('lists a folder of 1,000 notes from its pages', async () => {
    const root = server.addFolder('Archive');
    const names = Array.from({ length: 1000 }, (_, i) => `note ${String(i).padStart(4, '0')}`);
    for (const name of names) server.addFile(`${name}.md`, '', { parentId: root });
    const from = server.requests.length;
    const shell = await openDriveFolder(root, 'Archive');
    const lists = server.requests.slice(from).filter((r) => r.method === 'GET' && r.path === '/drive/v3/files');
    expect(lists.map((r) => r.query.has('pageToken'))).toEqual([false, true, true]);
    await shell.row(names[0]).waitFor();
    await shell.tree.evaluate((tree) => {
      tree.scrollTop = tree.scrollHeight;
    });
    await shell.row(names[999]).waitFor();
  });

  it('"Open in Google Drive" opens the note\'s and the folder\'s Drive pages', async () => {
    const root = server.addFolder('Pages');
    const sub = server.addFolder('Sub', root);
    const note = server.addFile('Read.md', '', { parentId: root });
    const shell = await openDriveFolder(root, 'Pages');
    const opened: string[] = [];
    await shell.page.exposeFunction('__recordOpen', (url: string) => void opened.push(url));
    await shell.page.evaluate(() => {
      window.open = ((url?: string | URL) => {
        (window as unknown as { __recordOpen(url: string): void }).__recordOpen(String(url));
        return null;
      }) as typeof window.open;
    });
    await shell.contextMenu('Read', 'Open in Google Drive');
    await shell.contextMenu('Sub', 'Open in Google Drive');
    await until('both pages are opened', () => opened.length === 2);
    expect(opened).toEqual([`https://drive.google.com/file/d/${note}/view`, `https://drive.google.com/drive/folders/${sub}`]);
  });

  it('Connect Drive in a build without a Google client id says sign-in is not configured', async () => {
    const shell = await harness().fresh({});
    await shell.page.getByRole('button', { name: 'Connect Drive' }).click();
    await shell.page.locator('[data-sonner-toast]', { hasText: 'Drive: Google OAuth not configured' }).waitFor();
  });
});
