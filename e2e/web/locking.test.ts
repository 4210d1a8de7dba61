// Locking a note in the web app, end to end in Debian's Chromium: locked from the tree it
// is only ciphertext on disk; the idle timer locks everything (the page's clock is moved on
// instead of waiting), the to-do panel drops the note's tasks and the editor asks for the
// password in place of the note; a wrong password keeps asking, the right one brings the
// note and its tasks back; and nothing the page keeps holds the password afterwards.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { messages } from '../../ui/shell/messages';
import { saveScreenshot, sleep, useShellHarness, type ShellPage, type TreeSpec } from './shellHarness';

const harness = useShellHarness();

const PASSWORD = 'Tr0ub4dor & 3 horses';
const PLAN = '# Plan\n- [ ] Buy milk\n- [x] Pay rent\n';
const NOTES: TreeSpec = { 'Plan.md': PLAN, 'Other.md': '- [ ] Water the plants\n' };

const panel = (page: Page) => page.locator('[data-region="todo"]');
// Sorted: a note opened in the editor is filed under another folder heading, which moves it.
const listed = async (page: Page) => (await panel(page).locator('.todo-row__text').allTextContents()).sort();

async function waitForListed(page: Page, expected: string[], timeoutMs = 10_000): Promise<void> {
  let last: string[] = [];
  for (const deadline = Date.now() + timeoutMs; Date.now() < deadline; await sleep(50)) {
    last = await listed(page);
    if (JSON.stringify(last) === JSON.stringify(expected)) return;
  }
  expect(last).toEqual(expected);
}

async function scanned(): Promise<ShellPage> {
  const shell = await harness().fresh(NOTES);
  await shell.openFolder();
  const scan = panel(shell.page).getByRole('button', { name: `${messages.TODO_SCAN_CTA} "${shell.folder}"`, exact: true });
  await scan.click();
  await scan.waitFor({ state: 'detached' });
  return shell;
}

/** Everything the page keeps: local and session storage and every IndexedDB record, as text. */
function storedEverywhere(page: Page): Promise<string> {
  return page.evaluate(async () => {
    const parts: string[] = [];
    const decoder = new TextDecoder();
    const asText = (value: unknown): string =>
      JSON.stringify(value, (_key, inner: unknown) => {
        if (inner instanceof ArrayBuffer) return decoder.decode(inner);
        if (ArrayBuffer.isView(inner)) return decoder.decode(inner);
        if (inner instanceof Map) return [...inner.entries()];
        if (inner instanceof Set) return [...inner];
        return inner;
      }) ?? String(value);
    for (const storage of [localStorage, sessionStorage]) {
      for (let i = 0; i < storage.length; i++) {
        const key = storage.key(i)!;
        parts.push(`${key}=${storage.getItem(key)}`);
      }
    }
    for (const { name } of await indexedDB.databases()) {
      if (!name) continue;
      const db = await new Promise<IDBDatabase>((ok, fail) => {
        const request = indexedDB.open(name);
        request.onsuccess = () => ok(request.result);
        request.onerror = () => fail(request.error);
      });
      for (const storeName of db.objectStoreNames) {
        const store = db.transaction(storeName, 'readonly').objectStore(storeName);
        const [keys, values] = await Promise.all(
          [store.getAllKeys(), store.getAll()].map(
            (request) => new Promise<unknown[]>((ok, fail) => {
              request.onsuccess = () => ok(request.result);
              request.onerror = () => fail(request.error);
            }),
          ),
        );
        parts.push(`${name}/${storeName}: ${asText(keys)} ${asText(values)}`);
      }
      db.close();
    }
    return parts.join('\n');
  });
}

async function fillPassword(scope: ReturnType<Page['locator']>, password: string, confirm?: string): Promise<void> {
  await scope.getByLabel(messages.ENCRYPT_PASSWORD_LABEL, { exact: true }).fill(password);
  if (confirm !== undefined) await scope.getByLabel(messages.ENCRYPT_CONFIRM_LABEL, { exact: true }).fill(confirm);
}

describe('locking a note', () => {
  it('locks from the tree, auto-locks after the idle time and unlocks from the editor', async () => {
    const shell = await scanned();
    const { page } = shell;
    await waitForListed(page, ['Buy milk', 'Water the plants']);
    // From here on the page's time moves only as the test says (and naturally in between).
    await page.clock.install();

    // Lock it from the tree: the confirmation must match before anything is written.
    await shell.contextMenu('Plan', messages.ENCRYPT_LOCK_FILE);
    const dialog = page.getByRole('dialog', { name: messages.ENCRYPT_PROMPT_LOCK_TITLE });
    await fillPassword(dialog, PASSWORD, `${PASSWORD}!`);
    await dialog.getByLabel(messages.ENCRYPT_CONFIRM_LABEL, { exact: true }).press('Enter');
    await dialog.getByRole('alert').filter({ hasText: messages.ENCRYPT_PASSWORD_MISMATCH }).waitFor();
    expect((await shell.disk())['Plan.md']).toBe(PLAN);
    await fillPassword(dialog, PASSWORD, PASSWORD);
    await dialog.getByRole('button', { name: messages.ENCRYPT_LOCK_FILE, exact: true }).click();
    await dialog.waitFor({ state: 'detached', timeout: 15_000 });

    const sealed = (await shell.disk())['Plan.md'] as string;
    expect(sealed).toMatch(/^mirel-enc-v2:600000:[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$/);
    expect(sealed).not.toContain('milk');
    expect((await shell.disk())['Other.md']).toBe(NOTES['Other.md']);
    await shell.row('Plan').locator('[data-lock="unlocked"]').waitFor();

    // Still unlocked for this session: the note opens and its tasks stay listed.
    await shell.row('Plan').click();
    await page.locator('.note-editor .cm-content', { hasText: 'Buy milk' }).waitFor();
    await waitForListed(page, ['Buy milk', 'Water the plants']);

    // Idle past the 15 minutes of the default: everything locks, once.
    await page.clock.fastForward('15:20');
    await page.locator('[data-sonner-toast]', { hasText: messages.ENCRYPT_ALL_LOCKED }).waitFor();
    await waitForListed(page, ['Water the plants']);
    const prompt = page.locator('[data-column="primary"]').getByRole('dialog', { name: messages.ENCRYPT_PROMPT_UNLOCK_TITLE });
    await prompt.waitFor();
    expect(await page.locator('.note-editor').count()).toBe(0);
    expect(await page.locator('[data-region="editor"]').textContent()).not.toContain('milk');
    await shell.row('Plan').locator('[data-lock="locked"]').waitFor();
    await saveScreenshot(page, 'locking-inline-prompt');

    // A wrong password keeps the prompt, with the reason.
    await fillPassword(prompt, 'not the password');
    await prompt.getByLabel(messages.ENCRYPT_PASSWORD_LABEL, { exact: true }).press('Enter');
    await prompt.getByRole('alert').filter({ hasText: messages.ENCRYPT_WRONG_PASSWORD }).waitFor({ timeout: 15_000 });
    await waitForListed(page, ['Water the plants']);

    // The right one shows the note again, and its tasks come back.
    await fillPassword(prompt, PASSWORD);
    await prompt.getByRole('button', { name: messages.ENCRYPT_UNLOCK_FILE, exact: true }).click();
    await page.locator('.note-editor .cm-content', { hasText: 'Buy milk' }).waitFor({ timeout: 15_000 });
    await waitForListed(page, ['Buy milk', 'Water the plants']);
    expect((await shell.disk())['Plan.md']).toMatch(/^mirel-enc-v2:600000:/);

    // Typing into the unlocked note saves ciphertext only.
    await page.locator('.note-editor .cm-line', { hasText: 'Pay rent' }).click();
    await page.keyboard.press('End');
    await page.keyboard.type(' on time');
    await page.clock.runFor(1_500);
    await shell.waitForDisk((tree) => {
      const text = tree['Plan.md'] as string;
      return text !== sealed && /^mirel-enc-v2:600000:[^\n]+$/.test(text) && !text.includes('rent');
    }, true);

    const stored = await storedEverywhere(page);
    expect(stored).toContain('nolvik:encryptedFiles');
    expect(stored).not.toContain(PASSWORD);
    expect(JSON.stringify(await shell.disk())).not.toContain(PASSWORD);
    expect(shell.problems).toEqual([]);
  });
});
