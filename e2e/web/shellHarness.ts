// The built web app in Debian's Chromium with a folder of notes on the origin-private file
// system. Only the directory picker is replaced: it hands out that OPFS folder, a real
// directory handle whose permission is granted and which persists in IndexedDB.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import { launchChromium, serveBuiltWeb, type Browser, type WebServer } from '../support/chromium';

/** Files as text; nested objects are folders. */
export interface TreeSpec {
  [name: string]: string | TreeSpec;
}

export const PREFERENCES_KEY = 'nolvik:preferences';
export const OPEN_DIRS_KEY = 'nolvik:openDirs';

export const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

const SCREENSHOTS = fileURLToPath(new URL('../../build/screenshots', import.meta.url));

/** Writes the page's picture to build/screenshots/`name`.png, for a person to look at. */
export async function saveScreenshot(page: Page, name: string): Promise<void> {
  mkdirSync(SCREENSHOTS, { recursive: true });
  await page.screenshot({ path: join(SCREENSHOTS, `${name}.png`) });
}

/**
 * One harness for a test file: started before its tests, each test's pages closed after it,
 * stopped at the end. Returns the harness once it has started.
 */
export function useShellHarness(): () => ShellHarness {
  let harness: ShellHarness | undefined;
  beforeAll(async () => {
    harness = await ShellHarness.start();
  });
  afterEach(async () => {
    await harness?.closePages();
  });
  afterAll(async () => {
    await harness?.stop();
  });
  return () => {
    if (!harness) throw new Error('the shell harness has not started');
    return harness;
  };
}

// Answered by the test itself: a page of the app's origin where no app code runs, so storage
// can be wiped while nothing holds a connection to it.
const BLANK_PATH = '__e2e_blank__';

declare global {
  interface Window {
    __pickerCalls: unknown[];
  }
}

/** Runs in the page before its scripts: the picker answers with the test's OPFS folder. */
function replacePicker(folder: string) {
  window.__pickerCalls = [];
  (window as unknown as { showDirectoryPicker: (options: unknown) => Promise<FileSystemDirectoryHandle> }).showDirectoryPicker =
    async (options) => {
      window.__pickerCalls.push(options);
      return (await navigator.storage.getDirectory()).getDirectoryHandle(folder, { create: true });
    };
}

async function wipeAndFill({ folder, tree, storage }: { folder: string; tree: TreeSpec; storage: Record<string, string> }) {
  localStorage.clear();
  sessionStorage.clear();
  for (const { name } of await indexedDB.databases()) {
    if (!name) continue;
    await new Promise<void>((done, fail) => {
      const request = indexedDB.deleteDatabase(name);
      request.onsuccess = () => done();
      request.onerror = () => fail(request.error);
      request.onblocked = () => fail(new Error(`IndexedDB ${name} is still open elsewhere`));
    });
  }
  const opfs = await navigator.storage.getDirectory();
  for await (const name of opfs.keys()) await opfs.removeEntry(name, { recursive: true });
  const fill = async (dir: FileSystemDirectoryHandle, spec: TreeSpec): Promise<void> => {
    for (const [name, content] of Object.entries(spec)) {
      if (typeof content !== 'string') {
        await fill(await dir.getDirectoryHandle(name, { create: true }), content);
        continue;
      }
      const stream = await (await dir.getFileHandle(name, { create: true })).createWritable();
      await stream.write(content);
      await stream.close();
    }
  };
  await fill(await opfs.getDirectoryHandle(folder, { create: true }), tree);
  for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
}

export interface FreshOptions {
  viewport?: { width: number; height: number };
  name?: string;
  storage?: Record<string, string>;
}

export class ShellHarness {
  private serial = 0;
  private pages: Page[] = [];

  private constructor(
    readonly browser: Browser,
    readonly web: WebServer,
  ) {}

  static async start(): Promise<ShellHarness> {
    const [browser, web] = await Promise.all([launchChromium(), serveBuiltWeb()]);
    // The network is closed: the web-font service answers with an empty stylesheet.
    await browser.context.route('https://fonts.googleapis.com/**', (route) =>
      route.fulfill({ status: 200, contentType: 'text/css', body: '' }),
    );
    await browser.context.route(`${web.url}${BLANK_PATH}`, (route) =>
      route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>blank</title>' }),
    );
    return new ShellHarness(browser, web);
  }

  async stop(): Promise<void> {
    await Promise.all([this.browser?.close(), this.web?.close()]);
  }

  /**
   * A new page on empty storage with `tree` as the only OPFS folder, the app loaded and
   * showing its empty state. Unless named, the folder's name is new for every call;
   * `storage` is put in local storage before the app starts.
   */
  async fresh(tree: TreeSpec, options: FreshOptions = {}): Promise<ShellPage> {
    const { viewport = { width: 1280, height: 800 }, name, storage = {} } = options;
    await this.closePages();
    this.serial += 1;
    const folder = name ?? `Notes ${this.serial}`;
    const page = await this.browser.context.newPage();
    this.pages.push(page);
    const problems: string[] = [];
    page.on('pageerror', (error) => problems.push(error.message));
    await page.setViewportSize(viewport);
    await page.goto(`${this.web.url}${BLANK_PATH}`);
    await page.evaluate(wipeAndFill, { folder, tree, storage });
    await page.addInitScript(replacePicker, folder);
    await page.goto(this.web.url);
    const shell = new ShellPage(page, folder, problems);
    await page.locator('[data-layout]').waitFor();
    return shell;
  }

  async closePages(): Promise<void> {
    const pages = this.pages;
    this.pages = [];
    await Promise.all(pages.map((page) => page.close()));
  }
}

export class ShellPage {
  constructor(
    readonly page: Page,
    /** The OPFS folder the picker hands out; also the root's name in the sidebar. */
    readonly folder: string,
    /** Uncaught page errors seen so far. */
    readonly problems: string[],
  ) {}

  get tree(): Locator {
    return this.page.locator('[data-file-tree]');
  }

  get rootHeader(): Locator {
    return this.page.locator('[data-root-id]');
  }

  row(label: string): Locator {
    return this.page.getByRole('treeitem', { name: label, exact: true });
  }

  /** The labels of the rows on screen, top to bottom. */
  async rowLabels(): Promise<string[]> {
    return this.page.evaluate(() =>
      Array.from(document.querySelectorAll<HTMLElement>('[data-file-tree] [role="treeitem"][data-id]'))
        .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top)
        .map((row) => row.textContent ?? ''),
    );
  }

  /** Whether the note editor shows the line holding `text` inside its scroller's visible part. */
  async editorLineInView(text: string): Promise<boolean> {
    return this.page.evaluate((text) => {
      const scroller = document.querySelector('.note-editor .cm-scroller');
      const line = [...document.querySelectorAll('.note-editor .cm-line')].find((l) => l.textContent?.includes(text));
      if (!scroller || !line) return false;
      const view = scroller.getBoundingClientRect();
      const box = line.getBoundingClientRect();
      return box.top >= view.top && box.bottom <= view.bottom;
    }, text);
  }

  /** Opens the folder through the "Open Folder" button and waits for its header. */
  async openFolder(): Promise<void> {
    await this.page.getByRole('button', { name: 'Open Folder', exact: true }).click();
    await this.rootHeader.waitFor();
  }

  /** What the folder holds on disk, read straight from OPFS. */
  async disk(): Promise<TreeSpec> {
    return this.page.evaluate(async (folder) => {
      const read = async (dir: FileSystemDirectoryHandle): Promise<TreeSpec> => {
        const tree: TreeSpec = {};
        for await (const [name, handle] of dir.entries()) {
          tree[name] = handle.kind === 'directory' ? await read(handle) : await (await handle.getFile()).text();
        }
        return tree;
      };
      return read(await (await navigator.storage.getDirectory()).getDirectoryHandle(folder));
    }, this.folder);
  }

  /**
   * Polls the folder on disk until `read` of it gives `expected`, then asserts it (a timeout
   * shows the difference). A save in flight can make a file vanish or change between listing
   * and reading it: such a read is tried again.
   */
  async waitForDisk(read: (tree: TreeSpec) => unknown, expected: unknown, timeoutMs = 5_000): Promise<void> {
    let last: unknown;
    for (const deadline = Date.now() + timeoutMs; Date.now() < deadline; await sleep(50)) {
      const tree = await this.disk().catch(() => null);
      if (tree === null) continue;
      last = read(tree);
      if (last === expected) return;
    }
    expect(last).toBe(expected);
  }

  async storedJson<T>(key: string): Promise<T | null> {
    const text = await this.page.evaluate((key) => localStorage.getItem(key), key);
    return text === null ? null : (JSON.parse(text) as T);
  }

  /** Clicks one of the root header's hover buttons. */
  async rootButton(title: string): Promise<void> {
    await this.rootHeader.hover();
    await this.rootHeader.getByRole('button', { name: title, exact: true }).click();
  }

  async contextMenu(rowLabel: string, item: string): Promise<void> {
    await this.row(rowLabel).click({ button: 'right' });
    await this.page.getByRole('menu').getByRole('menuitem', { name: item, exact: true }).click();
  }

  async theme(): Promise<string> {
    return this.page.evaluate(() => document.documentElement.className);
  }
}
