// Quick files in the web app, end to end in Debian's Chromium: scratch notes kept in the
// browser's IndexedDB come back after a reload with their tasks in the to-do panel, are
// saved to disk through the save picker (answered here by a file of the origin-private
// file system), and a storage that refuses writes costs nothing of what was typed.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { looseFileTexts } from '../../ui/services/looseFileTexts';
import { messages } from '../../ui/shell/messages';
import { sleep, useShellHarness, type ShellPage } from './shellHarness';

const harness = useShellHarness();

declare global {
  interface Window {
    __saveCalls: unknown[];
    __storageFull: boolean;
  }
}

/** Runs before the app: the save picker hands out OPFS files, and writes of quick files can be refused. */
function replaceSavePickerAndStorage() {
  window.__saveCalls = [];
  window.__storageFull = false;
  (window as unknown as { showSaveFilePicker: (options: { suggestedName: string }) => Promise<FileSystemFileHandle> }).showSaveFilePicker =
    async (options) => {
      window.__saveCalls.push(options);
      return (await navigator.storage.getDirectory()).getFileHandle(`saved-${options.suggestedName}`, { create: true });
    };
  const put = IDBObjectStore.prototype.put;
  IDBObjectStore.prototype.put = function (this: IDBObjectStore, value: unknown, key?: IDBValidKey) {
    if (window.__storageFull && typeof key === 'string' && key.startsWith('loose:')) {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    }
    return put.call(this, value, key);
  };
}

async function freshWithPicker(): Promise<ShellPage> {
  const shell = await harness().fresh({});
  await shell.page.addInitScript(replaceSavePickerAndStorage);
  await shell.page.reload();
  await shell.page.locator('[data-layout]').waitFor();
  return shell;
}

const quickRows = (page: Page) => page.locator('[data-quick-file]');
const quickRow = (page: Page, name: string) => page.locator('[data-quick-file]', { hasText: name });
const editor = (page: Page) => page.locator('.note-editor .cm-content');
const todoTexts = (page: Page) => page.locator('[data-region="todo"] .todo-row__text').allTextContents();

/** What IndexedDB holds for the quick file of that name. */
function storedText(page: Page, name: string): Promise<string | undefined> {
  return page.evaluate(async (name) => {
    const list = JSON.parse(localStorage.getItem('nolvik:looseFiles') ?? '{}') as { state?: { looseFiles?: { id: string; name: string }[] } };
    const id = list.state?.looseFiles?.find((record) => record.name === name)?.id;
    if (!id) return undefined;
    const db = await new Promise<IDBDatabase>((ok, fail) => {
      const open = indexedDB.open('keyval-store');
      open.onsuccess = () => ok(open.result);
      open.onerror = () => fail(open.error);
    });
    try {
      return await new Promise<string | undefined>((ok, fail) => {
        const request = db.transaction('keyval').objectStore('keyval').get(`loose:${id}`);
        request.onsuccess = () => ok(request.result as string | undefined);
        request.onerror = () => fail(request.error);
      });
    } finally {
      db.close();
    }
  }, name);
}

/** The text of an OPFS file, or undefined when there is none. */
function opfsText(page: Page, name: string): Promise<string | undefined> {
  return page.evaluate(async (name) => {
    try {
      const handle = await (await navigator.storage.getDirectory()).getFileHandle(name);
      return await (await handle.getFile()).text();
    } catch {
      return undefined;
    }
  }, name);
}

async function until<T>(read: () => Promise<T>, expected: T, timeoutMs = 8_000): Promise<void> {
  let last: T | undefined;
  for (const deadline = Date.now() + timeoutMs; Date.now() < deadline; await sleep(50)) {
    last = await read();
    if (JSON.stringify(last) === JSON.stringify(expected)) return;
  }
  expect(last).toEqual(expected);
}

async function newQuickFile(page: Page, name: string): Promise<void> {
  await page.getByRole('button', { name: messages.LOOSE_FILES_CREATE, exact: true }).first().click();
  await quickRow(page, name).waitFor();
  await editor(page).waitFor();
}

describe('quick files in the browser', () => {
  it('keep their text across a reload, and their tasks show in the to-do panel and tick back into them', async () => {
    const shell = await freshWithPicker();
    const { page } = shell;
    await newQuickFile(page, 'Untitled.md');
    await editor(page).click();
    await page.keyboard.type('Errands\n- [ ] call Ada');
    await page.locator('.status-bar', { hasText: messages.STATUS_SAVED }).waitFor();
    await until(() => storedText(page, 'Untitled.md'), 'Errands\n- [ ] call Ada');
    await until(() => todoTexts(page), ['call Ada']);

    await page.reload();
    await quickRow(page, 'Untitled.md').waitFor();
    await editor(page).filter({ hasText: 'call Ada' }).waitFor();
    // No folder was opened, no scan ran: the index read the quick note itself.
    await until(() => todoTexts(page), ['call Ada']);

    await page.locator('[data-region="todo"] .todo-row', { hasText: 'call Ada' }).locator('.todo-row__tick').click();
    await until(() => storedText(page, 'Untitled.md'), 'Errands\n- [~] call Ada');
    expect(shell.problems).toEqual([]);
  });

  it('save to disk through the save picker, with the quick file’s name and the note types offered', async () => {
    const shell = await freshWithPicker();
    const { page } = shell;
    await newQuickFile(page, 'Untitled.md');
    await editor(page).click();
    await page.keyboard.type('# Kept on disk');
    const row = quickRow(page, 'Untitled.md');
    await row.hover();
    await row.getByRole('button', { name: `${messages.LOOSE_FILES_SAVE}: Untitled.md` }).click();
    await page.getByText(messages.LOOSE_FILES_SAVE_SUCCESS).waitFor();
    // The pending keystrokes were written first: the file holds everything typed.
    expect(await opfsText(page, 'saved-Untitled.md')).toBe('# Kept on disk');
    const calls = await page.evaluate(() => window.__saveCalls);
    expect(calls).toEqual([
      {
        suggestedName: 'Untitled.md',
        types: [
          {
            description: 'Mirel files',
            accept: { 'text/markdown': ['.md'], 'text/plain': ['.txt'], 'text/html': ['.html'], 'application/json': ['.canvas'] },
          },
        ],
      },
    ]);
    expect(shell.problems).toEqual([]);
  });

  it('when IndexedDB refuses the text: an error in the status bar and a toast, the text stays and can be saved to disk', async () => {
    const shell = await freshWithPicker();
    const { page } = shell;
    await newQuickFile(page, 'Untitled.md');
    await editor(page).click();
    await page.keyboard.type('first line');
    await until(() => storedText(page, 'Untitled.md'), 'first line');
    await page.locator('.status-bar', { hasText: messages.STATUS_SAVED }).waitFor();

    await page.evaluate(() => (window.__storageFull = true));
    await page.keyboard.type(' and more');
    await page.locator('.status-bar', { hasText: messages.STATUS_ERROR }).waitFor();
    await page.getByText(looseFileTexts.STORAGE_FULL, { exact: false }).first().waitFor();
    expect(await storedText(page, 'Untitled.md')).toBe('first line');
    await expect(editor(page).innerText()).resolves.toContain('first line and more');

    // Closing the note and opening it again shows what was typed, not what was stored.
    await page.keyboard.press('Escape');
    await editor(page).waitFor({ state: 'detached' });
    await quickRow(page, 'Untitled.md').click();
    await editor(page).filter({ hasText: 'first line and more' }).waitFor();

    const row = quickRow(page, 'Untitled.md');
    await row.hover();
    await row.getByRole('button', { name: `${messages.LOOSE_FILES_SAVE}: Untitled.md` }).click();
    await until(() => opfsText(page, 'saved-Untitled.md'), 'first line and more');

    // Storage back: the next edit stores everything.
    await page.evaluate(() => (window.__storageFull = false));
    await editor(page).click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('!');
    await until(() => storedText(page, 'Untitled.md'), 'first line and more!');
    await page.locator('.status-bar', { hasText: messages.STATUS_SAVED }).waitFor();
    expect(await quickRows(page).allTextContents()).toEqual(['Untitled.md']);
  });
});
