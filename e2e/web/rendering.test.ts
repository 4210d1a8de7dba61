// Rendering in Debian's Chromium: hostile Markdown and HTML in a note stay harmless (no script
// runs, nothing is fetched but the secure picture, the content policy never has to step in),
// and fenced code is coloured with a language mode fetched only once a note needs it.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { WEB_DIR } from '../support/chromium';
import { saveScreenshot, useShellHarness, type ShellPage } from './shellHarness';

const harness = useShellHarness();

declare global {
  interface Window {
    __pwned?: unknown;
    __violations: string[];
  }
}

// A one-pixel PNG for the secure picture the note shows.
const PIXEL = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
  'base64',
);
const ALLOWED_PICTURE = 'https://images.test/ok.png';

/** Runs in every page before its scripts: counts what the content policy refused. */
function watchPolicy() {
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (event) => {
    window.__violations.push(`${event.violatedDirective} ${event.blockedURI} ${event.sourceFile}:${event.lineNumber}`);
  });
}

let requests: string[] = [];
let dialogs: string[] = [];

beforeAll(async () => {
  const { context } = harness().browser;
  await context.addInitScript(watchPolicy);
  context.on('request', (request) => requests.push(request.url()));
  context.on('dialog', (dialog) => {
    dialogs.push(dialog.message());
    void dialog.dismiss();
  });
  await context.route('https://images.test/**', (route) =>
    route.fulfill({ status: 200, contentType: 'image/png', body: PIXEL }),
  );
});

beforeEach(() => {
  requests = [];
  dialogs = [];
});

/** Requests that left the app's own origin (the harness's web-font stub aside). */
function outsideRequests(shell: ShellPage): string[] {
  const origin = new URL(shell.page.url()).origin;
  return requests.filter((url) => !url.startsWith(origin) && !url.startsWith('https://fonts.googleapis.com/'));
}

async function openNote(shell: ShellPage, label: string): Promise<void> {
  await shell.row(label).click();
  await shell.page.locator('.note-editor .cm-content').waitFor();
}

async function settle(shell: ShellPage): Promise<void> {
  await shell.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

const HOSTILE = [
  '# Hostile',
  '',
  '| what | payload |',
  '| --- | --- |',
  `| image error | <img src="x" onerror="window.__pwned='img'"> |`,
  `| script | <script>window.__pwned='script'</script>kept |`,
  `| svg | <svg onload="alert('svg')"><script>window.__pwned='svg script'</script><image href="http://images.test/svg.png"/></svg> |`,
  `| links | [js](javascript:window.__pwned=1) [vb](vbscript:x) [data](data:text/html,x) [ftp](ftp://files.test/f) |`,
  `| events | <details open ontoggle="window.__pwned='toggle'">d</details><b onmouseover="alert('hover')">hover</b> |`,
  `| style | <style>*{display:none}</style><b style="color:red">styled</b> |`,
  `| form | <form action="https://forms.test/"><input name="q"><button>go</button></form> |`,
  `| frames | <iframe src="https://frames.test/"></iframe><object data="https://objects.test/x"></object><embed src="https://objects.test/y"> |`,
  `| pictures | ![ok](${ALLOWED_PICTURE}) ![plain](http://images.test/no.png) <img srcset="https://images.test/set.png 1x"> |`,
  `| media | <video poster="http://images.test/p.png" src="https://media.test/v.mp4"></video> |`,
  '',
  'Raw HTML in the text itself:',
  '',
  `<script>window.__pwned = 'raw'</script>`,
  '<img src="x" onerror="alert(\'raw\')">',
  '',
  'The end.',
  '',
].join('\n');

/** The hostile note opened in a fresh app, its table drawn. */
async function openHostile() {
  const shell = await harness().fresh({ 'Hostile.md': HOSTILE });
  const { page } = shell;
  await shell.openFolder();
  await openNote(shell, 'Hostile');
  const table = page.locator('.note-editor .cm-lp-table-widget table');
  await table.waitFor();
  return { shell, page, table };
}

describe('hostile input in a note', () => {
  it('renders harmless in a table and as raw HTML: nothing runs, nothing refused, only the secure picture fetched', async () => {
    const { shell, page, table } = await openHostile();
    expect(await table.locator('tbody tr').count()).toBe(10);
    await page.waitForFunction(() => {
      const picture = document.querySelector<HTMLImageElement>('.cm-lp-table-widget img[alt="ok"]');
      return picture !== null && picture.complete && picture.naturalWidth === 1;
    });
    // Pointer over every cell: no event attribute is left to answer.
    for (const cell of await table.locator('td').all()) await cell.hover();
    await settle(shell);
    await saveScreenshot(page, 'rendering-hostile');

    expect(await page.evaluate(() => window.__pwned)).toBeUndefined();
    expect(dialogs).toEqual([]);
    expect(await page.evaluate(() => window.__violations)).toEqual([]);
    expect(outsideRequests(shell)).toEqual([ALLOWED_PICTURE]);
    // What is harmless stays; the raw HTML is shown as text.
    expect(await table.locator('td', { hasText: 'kept' }).count()).toBe(1);
    expect(await table.locator('b', { hasText: 'styled' }).getAttribute('style')).toBeNull();
    expect(await page.locator('.cm-lp-table-widget style, .cm-lp-table-widget form, .cm-lp-table-widget iframe').count()).toBe(0);
    await page.locator('.note-editor .cm-line', { hasText: "<script>window.__pwned = 'raw'</script>" }).waitFor();
    expect((await shell.disk())['Hostile.md']).toBe(HOSTILE);
    expect(shell.problems).toEqual([]);
  });

  it('a click on an FTP link opens nothing and says so; a javascript: link is no link', async () => {
    const { shell, page, table } = await openHostile();
    const address = page.url();
    const pages = page.context().pages().length;

    await table.locator('a', { hasText: 'ftp' }).click();
    await page.locator('[data-sonner-toast]', { hasText: 'Could not open that link in your browser.' }).waitFor();
    // The sanitiser took the address away: the words are plain text, and a click on them
    // only puts the caret into the table.
    expect(await table.locator('a', { hasText: 'js' }).getAttribute('href')).toBeNull();
    await table.getByText('js', { exact: true }).click();
    await settle(shell);

    expect(page.url()).toBe(address);
    expect(page.context().pages().length).toBe(pages);
    expect(await page.evaluate(() => window.__pwned)).toBeUndefined();
    expect(outsideRequests(shell).filter((url) => url !== ALLOWED_PICTURE)).toEqual([]);
    expect(shell.problems).toEqual([]);
  });

  it('a middle click on an FTP link opens no tab either, and says so', async () => {
    const { shell, page, table } = await openHostile();
    const address = page.url();
    const pages = page.context().pages().length;

    await table.locator('a', { hasText: 'ftp' }).click({ button: 'middle' });
    await page.locator('[data-sonner-toast]', { hasText: 'Could not open that link in your browser.' }).waitFor();
    await settle(shell);

    expect(page.url()).toBe(address);
    expect(page.context().pages().length).toBe(pages);
    expect(outsideRequests(shell).filter((url) => url !== ALLOWED_PICTURE)).toEqual([]);
    expect(shell.problems).toEqual([]);
  });
});

// The built chunks that hold the Python language: its list of built-in names is in no other.
function pythonChunks(): string[] {
  const assets = join(WEB_DIR, 'assets');
  return readdirSync(assets).filter(
    (name) => name.endsWith('.js') && readFileSync(join(assets, name), 'utf8').includes('ConnectionAbortedError'),
  );
}

describe('fenced code', () => {
  it('is coloured in its language, whose mode is fetched only when a note needs it', async () => {
    const chunks = pythonChunks();
    expect(chunks.length).toBeGreaterThan(0);
    const fetchedPython = () => requests.filter((url) => chunks.some((chunk) => url.endsWith(`/assets/${chunk}`)));

    const shell = await harness().fresh({
      'Plain.md': '# Plain\n\nNo code here.\n',
      'Code.md': '# Code\n\n```python\ndef area(r):\n    return 3.14 * r  # square\n```\n\nAfter the code.\n',
    });
    const { page } = shell;
    await shell.openFolder();
    await openNote(shell, 'Plain');
    await page.locator('.note-editor .cm-line', { hasText: 'No code here.' }).waitFor();
    await settle(shell);
    expect(fetchedPython()).toEqual([]);

    await openNote(shell, 'Code');
    const colourOf = (text: string) =>
      page.evaluate((text) => {
        const span = [...document.querySelectorAll('.note-editor .cm-line span')].find((s) => s.textContent === text);
        return span ? getComputedStyle(span).color : null;
      }, text);
    await expect.poll(() => colourOf('def'), { timeout: 20_000 }).toBe('rgb(198, 120, 221)');
    expect(await colourOf('3.14')).toBe('rgb(209, 154, 102)');
    expect(await colourOf('# square')).toBe('rgb(127, 140, 152)');
    expect(fetchedPython().length).toBeGreaterThan(0);
    await saveScreenshot(page, 'rendering-python');
    expect(shell.problems).toEqual([]);
  });
});
