// Locking a folder in the web app, end to end in Debian's Chromium on a folder of the
// origin-private file system: Cancel in the progress dialog leaves every note as it was
// and no marker; a lock that runs to its end seals every note and writes the marker; the
// tree then offers Decrypt Folder, which brings the plain notes back.
import { describe, expect, it } from 'vitest';
import { messages } from '../../ui/shell/messages';
import { decryptText, isEncryptedText, MARKER_CHECK, MARKER_FILE_NAME } from '../../ui/workspace/encryptedNote';
import { useShellHarness, type ShellPage, type TreeSpec } from './shellHarness';

const harness = useShellHarness();

const PASSWORD = 'web folder ⚡ password';
const NOTES: Record<string, string> = Object.fromEntries(
  Array.from({ length: 10 }, (_, i) => [`${i < 5 ? '' : 'Sub/'}note ${i}.md`, `# Note ${i}\n- [ ] task ${i}\n`]),
);

/** The folder "Vault" holding the notes, and a picture that is not a note. */
function vaultTree(): TreeSpec {
  const vault: TreeSpec = { Sub: {}, 'picture.png': 'not a note' };
  for (const [path, text] of Object.entries(NOTES)) {
    const [first, second] = path.split('/');
    if (second === undefined) vault[first!] = text;
    else (vault[first!] as TreeSpec)[second] = text;
  }
  return { Vault: vault, 'outside.md': 'outside' };
}

/** The notes as the disk holds them, by path inside the vault. */
async function vaultNotes(shell: ShellPage): Promise<Record<string, string>> {
  const vault = (await shell.disk()).Vault as TreeSpec;
  const sub = vault.Sub as TreeSpec;
  const found: Record<string, string> = {};
  for (const [name, text] of Object.entries(vault)) if (typeof text === 'string' && name.endsWith('.md')) found[name] = text;
  for (const [name, text] of Object.entries(sub)) found[`Sub/${name}`] = text as string;
  return found;
}

async function startLock(shell: ShellPage): Promise<void> {
  await shell.contextMenu('Vault', messages.ENCRYPT_LOCK_FOLDER);
  await shell.page.getByLabel(messages.ENCRYPT_PASSWORD_LABEL, { exact: true }).fill(PASSWORD);
  await shell.page.getByLabel(messages.ENCRYPT_CONFIRM_LABEL, { exact: true }).fill(PASSWORD);
  await shell.page.getByLabel(messages.ENCRYPT_CONFIRM_LABEL, { exact: true }).press('Enter');
}

const progress = (shell: ShellPage) => shell.page.locator('.progress-dialog');

describe('locking a folder in the web app', () => {
  it('undoes a lock cancelled in its progress dialog, then seals every note and decrypts them again', async () => {
    const shell = await harness().fresh(vaultTree());
    await shell.openFolder();

    // Each note's key derivation is held back a little, so that a quick machine does not
    // finish the ten notes between the count showing and the click on Cancel.
    await shell.page.evaluate(() => {
      const subtle = crypto.subtle;
      const derive = subtle.deriveKey.bind(subtle);
      subtle.deriveKey = (async (...args: Parameters<SubtleCrypto['deriveKey']>) => {
        await new Promise((resolve) => setTimeout(resolve, 400));
        return derive(...args);
      }) as SubtleCrypto['deriveKey'];
    });
    await startLock(shell);
    await progress(shell).getByText(/^Files inside "Vault" — [1-8]\/10$/).waitFor({ timeout: 30_000 });
    await progress(shell).getByRole('button', { name: messages.ENCRYPT_PROGRESS_CANCEL }).click();
    await shell.page.getByRole('dialog').first().waitFor({ state: 'detached', timeout: 60_000 });
    expect(await vaultNotes(shell)).toEqual(NOTES);
    expect(Object.keys((await shell.disk()).Vault as TreeSpec)).not.toContain(MARKER_FILE_NAME);

    await startLock(shell);
    await progress(shell).waitFor({ state: 'detached', timeout: 120_000 });
    await shell.page.getByRole('dialog').first().waitFor({ state: 'detached', timeout: 10_000 });
    const sealed = await vaultNotes(shell);
    for (const [path, text] of Object.entries(NOTES)) {
      expect(isEncryptedText(sealed[path]!), path).toBe(true);
      expect(await decryptText(sealed[path]!, PASSWORD), path).toBe(text);
    }
    const vault = (await shell.disk()).Vault as TreeSpec;
    expect(await decryptText(vault[MARKER_FILE_NAME] as string, PASSWORD)).toBe(MARKER_CHECK);
    expect(vault['picture.png']).toBe('not a note');
    expect((await shell.disk())['outside.md']).toBe('outside');
    // The marker never shows in the tree.
    expect(await shell.rowLabels()).not.toContain(MARKER_FILE_NAME);

    await shell.contextMenu('Vault', messages.ENCRYPT_DECRYPT_FOLDER);
    await progress(shell).waitFor({ state: 'detached', timeout: 120_000 });
    await shell.waitForDisk((tree) => MARKER_FILE_NAME in (tree.Vault as TreeSpec), false, 10_000);
    expect(await vaultNotes(shell)).toEqual(NOTES);
  }, 300_000);
});
