// @vitest-environment jsdom
// Locking notes through the workspace store, against the real host and the real disk:
// what lands on the disk, what the store keeps in memory, and what it never keeps.
import 'fake-indexeddb/auto';
import { readFileSync } from 'node:fs';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { formatMessage, messages } from '../shell/messages';
import { STORAGE_KEYS } from '../shell/storageKeys';
import { decryptText, encryptText, isEncryptedText } from './encryptedNote';
import { ENCRYPTED_SENTINEL } from './encryptionQueries';
import { NO_SESSION_KEY_TEXT } from './noteSealing';
import { cleanUpHostWorkspaces, openHostWorkspace } from './testing/hostWorkspace';
import { persistedStoreText } from './testing/persistedStores';

const PASSWORD = ' correct horse ⚡ battery';
const NEW_PASSWORD = 'staple-7';
const SECRET = '- [ ] call the notary\nsafe code 4417\n';
const EDITED = '- [x] call the notary\nsafe code 9921, edited\n';

afterEach(async () => {
  vi.restoreAllMocks();
  localStorage.clear();
  sessionStorage.clear();
  await cleanUpHostWorkspaces();
});

const rejection = async (promise: Promise<unknown>) => {
  try {
    await promise;
  } catch (error) {
    return { name: (error as Error).name, message: (error as Error).message };
  }
  throw new Error('expected a failure');
};

/** Neither the disk line nor any persisted store may show these. */
async function expectNoneStored(secrets: string[], hostLog: string): Promise<void> {
  const { text, databases } = await persistedStoreText();
  expect(databases).toContain('keyval-store');
  for (const secret of secrets) {
    expect(text.includes(secret), `persisted stores hold ${JSON.stringify(secret)}`).toBe(false);
    expect(hostLog.includes(secret), `host log holds ${JSON.stringify(secret)}`).toBe(false);
  }
}

describe('a note through a whole session', () => {
  it('is locked, saved, locked away, refused, unlocked, re-keyed and decrypted, with only ciphertext on the disk and no secret persisted', { timeout: 120_000 }, async () => {
    const ws = await openHostWorkspace({ 'secret.md': SECRET, 'plain.md': 'plain' });
    const id = await ws.idOf('secret.md');
    const disk = () => readFileSync(ws.path('secret.md'), 'utf8');
    const state = () => ws.store.getState();
    const locked = vi.fn();
    ws.eventBus.on('files-locked', locked);
    // The secret passes through an open-file cache and the staged-write database's reach.
    expect(await state().openFile(id)).toBe(SECRET);

    await state().lockFile(id, PASSWORD);
    expect(isEncryptedText(disk())).toBe(true);
    expect(disk()).not.toContain('notary');
    expect(await decryptText(disk(), PASSWORD)).toBe(SECRET);
    expect(state().fileContents[id]).toBe(SECRET);
    expect([state().isFileEncrypted(id), state().isFileUnlocked(id)]).toEqual([true, true]);
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.ENCRYPTED_FILES)!)).toEqual([id]);
    expect(ws.shown('success')).toEqual([messages.ENCRYPT_LOCK_SUCCESS]);
    expect(await rejection(state().lockFile(id, PASSWORD))).toMatchObject({ message: messages.ENCRYPT_ALREADY_ENCRYPTED });

    await state().saveFile(id, EDITED);
    const saved = disk();
    expect(isEncryptedText(saved)).toBe(true);
    expect(await decryptText(saved, PASSWORD)).toBe(EDITED);
    expect(state().fileContents[id]).toBe(EDITED);

    const epoch = state().lockEpoch;
    await state().lockAllFiles();
    expect(state().lockEpoch).toBe(epoch + 2);
    expect(state().sessionKeys).toEqual({});
    expect(state().fileContents[id]).toBe(ENCRYPTED_SENTINEL);
    expect(state().fileContents[await ws.idOf('plain.md')] ?? 'plain').toBe('plain');
    expect(locked).toHaveBeenCalledTimes(1);
    expect(ws.shown('success').at(-1)).toBe(messages.ENCRYPT_ALL_LOCKED);
    await expectNoneStored([PASSWORD, 'notary', 'edited'], ws.host.stderr());

    // Locked: opened as the sentinel, never saved, never written as the sentinel.
    expect(await state().openFile(id)).toBe(ENCRYPTED_SENTINEL);
    expect(await rejection(state().saveFile(id, 'typed while locked'))).toMatchObject({ message: NO_SESSION_KEY_TEXT });
    expect(await rejection(state().saveFile(id, ENCRYPTED_SENTINEL))).toMatchObject({ message: NO_SESSION_KEY_TEXT });
    expect(await rejection(state().changeFilePassword(id, NEW_PASSWORD))).toMatchObject({ message: messages.ENCRYPT_UNLOCK_FIRST });
    expect(await rejection(state().decryptFile(id))).toMatchObject({ message: messages.ENCRYPT_UNLOCK_FIRST });
    expect(await rejection(state().unlockFile(id, PASSWORD.trim()))).toEqual({ name: 'DecryptionError', message: messages.ENCRYPT_WRONG_PASSWORD });
    expect(disk()).toBe(saved);
    expect(state().fileContents[id]).toBe(ENCRYPTED_SENTINEL);

    expect(await state().unlockFile(id, PASSWORD)).toBe(EDITED);
    expect(state().fileContents[id]).toBe(EDITED);
    expect(ws.shown('success').at(-1)).toBe(messages.ENCRYPT_UNLOCK_SUCCESS);

    await state().changeFilePassword(id, NEW_PASSWORD);
    expect(await decryptText(disk(), NEW_PASSWORD)).toBe(EDITED);
    expect(state().sessionKeys[id]).toBe(NEW_PASSWORD);
    expect(ws.shown('success').at(-1)).toBe(messages.ENCRYPT_PASSWORD_CHANGED);

    await state().decryptFile(id);
    expect(disk()).toBe(EDITED);
    expect([state().isFileEncrypted(id), id in state().sessionKeys]).toEqual([false, false]);
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.ENCRYPTED_FILES)!)).toEqual([]);
    expect(ws.shown('success').at(-1)).toBe(messages.ENCRYPT_FILE_DECRYPT_SUCCESS);

    // Nothing unlocked any more: lock-all is silent.
    const toastsBefore = ws.shown('success').length;
    await state().lockAllFiles();
    expect(locked).toHaveBeenCalledTimes(1);
    expect(ws.shown('success')).toHaveLength(toastsBefore);
    await expectNoneStored([PASSWORD, NEW_PASSWORD], ws.host.stderr());
  });
});

describe('a note that cannot be opened with the password', () => {
  it('names the fault, writes nothing and keeps the note locked', { timeout: 60_000 }, async () => {
    const other = await encryptText(SECRET, 'another password');
    const [prefix, iterations, salt, iv, data] = other.split(':') as [string, string, string, string, string];
    const flipped = `${prefix}:${iterations}:${salt}:${iv}:${(data[0] === 'A' ? 'B' : 'A') + data.slice(1)}`;
    const cases: Array<[file: string, text: string, password: string, name: string, message: string]> = [
      ['wrong.md', other, PASSWORD, 'DecryptionError', messages.ENCRYPT_WRONG_PASSWORD],
      ['altered.md', flipped, 'another password', 'DecryptionError', messages.ENCRYPT_WRONG_PASSWORD],
      ['truncated.md', `${prefix}:${iterations}:${salt}:${iv.slice(0, 7)}`, PASSWORD, 'MalformedCiphertextError', messages.ENCRYPT_MALFORMED],
      ['few-rounds.md', `${prefix}:99999:${salt}:${iv}:${data}`, PASSWORD, 'MalformedCiphertextError', messages.ENCRYPT_MALFORMED],
      ['newer.md', `mirel-enc-v3:${salt}:${iv}:${data}`, PASSWORD, 'NewerFormatError', messages.ENCRYPT_NEWER_FORMAT],
      ['many-rounds.md', `${prefix}:10000001:${salt}:${iv}:${data}`, PASSWORD, 'NewerFormatError', messages.ENCRYPT_NEWER_FORMAT],
    ];
    const ws = await openHostWorkspace(Object.fromEntries(cases.map(([file, text]) => [file, text])));
    const state = () => ws.store.getState();
    for (const [file, text, password, name, message] of cases) {
      const id = await ws.idOf(file);
      expect(await state().openFile(id), file).toBe(ENCRYPTED_SENTINEL);
      expect(await rejection(state().unlockFile(id, password)), file).toEqual({ name, message });
      expect(readFileSync(ws.path(file), 'utf8'), file).toBe(text);
      expect(state().fileContents[id], file).toBe(ENCRYPTED_SENTINEL);
      expect(state().isFileUnlocked(id), file).toBe(false);
    }
    expect(ws.shown('success')).toEqual([]);
  });
});

describe('lock-all cutting across running work', () => {
  it('fails an unlock that it overtook and caches nothing of it', { timeout: 60_000 }, async () => {
    const ws = await openHostWorkspace({ 'secret.md': await encryptText(SECRET, PASSWORD) });
    const id = await ws.idOf('secret.md');
    const state = () => ws.store.getState();
    const unlocking = rejection(state().unlockFile(id, PASSWORD));
    await state().lockAllFiles();
    expect(await unlocking).toMatchObject({ message: messages.ENCRYPT_LOCKED_MEANWHILE });
    expect(state().sessionKeys).toEqual({});
    expect(Object.values(state().fileContents).some((text) => text.includes('notary'))).toBe(false);
  });

  it('lets a lock and a save it overtook finish sealed, keeping neither password nor plaintext', { timeout: 60_000 }, async () => {
    const ws = await openHostWorkspace({ 'a.md': 'first note', 'b.md': 'second note' });
    const a = await ws.idOf('a.md');
    const b = await ws.idOf('b.md');
    const state = () => ws.store.getState();
    await state().lockFile(b, PASSWORD);

    const locking = state().lockFile(a, PASSWORD);
    const saving = state().saveFile(b, 'second note, edited');
    await state().lockAllFiles();
    await Promise.all([locking, saving]);

    expect(await decryptText(readFileSync(ws.path('a.md'), 'utf8'), PASSWORD)).toBe('first note');
    expect(await decryptText(readFileSync(ws.path('b.md'), 'utf8'), PASSWORD)).toBe('second note, edited');
    expect(state().sessionKeys).toEqual({});
    expect([state().fileContents[a], state().fileContents[b]]).toEqual([ENCRYPTED_SENTINEL, ENCRYPTED_SENTINEL]);
    expect([...state().encryptedFiles].sort()).toEqual([a, b].sort());
  });
});

describe('lock-all and the editors', () => {
  it('writes what an editor still holds, sealed, before the passwords go', { timeout: 60_000 }, async () => {
    const ws = await openHostWorkspace({ 'open.md': 'as opened' });
    const id = await ws.idOf('open.md');
    const state = () => ws.store.getState();
    await state().lockFile(id, PASSWORD);
    // An editor with typing not saved yet: its save runs when it is asked to flush.
    const { registerPendingSave } = await import('./pendingSaves');
    let flushed = 0;
    registerPendingSave({ fileId: id, flush: () => (flushed++, state().saveFile(id, 'typed just before lock-all')) });

    await state().lockAllFiles();
    expect(flushed).toBe(1);
    const onDisk = readFileSync(ws.path('open.md'), 'utf8');
    expect(onDisk).not.toContain('typed');
    expect(await decryptText(onDisk, PASSWORD)).toBe('typed just before lock-all');
    expect(state().fileContents[id]).toBe(ENCRYPTED_SENTINEL);
  });
});

describe('encrypted folders in the tree', () => {
  it('are found by their marker, hide it, take new notes sealed, keep plain notes out and are unmarked when the marker goes', { timeout: 90_000 }, async () => {
    const ws = await openHostWorkspace({
      'vault/mirel-encrypted-folder.md': 'mirel-enc-v2:600000:c2FsdHNhbHRzYWx0c2FsdA==:aXZpdml2aXZpdml2:dGFndGFndGFndGFndGFnIQ==',
      'vault/inner': null,
      'outside.md': '- [ ] plain',
    });
    const state = () => ws.store.getState();
    const vault = await ws.idOf('vault');
    await ws.idOf('vault/inner');
    expect(ws.childrenOf(vault).map((n) => n.name)).toEqual(['inner']);
    expect([state().isFolderEncrypted(vault), state().isFolderUnlocked(vault), state().hasEncryptedChildren(ws.rootId)]).toEqual([true, false, true]);
    const inner = await ws.idOf('vault/inner');
    expect(state().getEncryptedFolderForFile(inner)).toBe(vault);

    // While a folder operation runs in this root, the lock actions are refused at once; saves are not.
    ws.store.setState({ busyFolders: { [vault]: 'lock' } });
    const outsideId = await ws.idOf('outside.md');
    expect(await rejection(state().lockFile(outsideId, PASSWORD))).toMatchObject({
      message: formatMessage(messages.ENCRYPT_FOLDER_BUSY, { name: 'vault' }),
    });
    await state().saveFile(outsideId, '- [ ] plain, saved while busy');
    ws.store.setState({ busyFolders: {} });

    // Locked: no new note.
    expect(await state().createFile(vault, 'new.md')).toBeNull();
    expect(ws.shown('error').at(-1)).toBe(formatMessage(messages.ENCRYPT_CREATE_IN_LOCKED, { name: 'vault' }));

    // Unlocked (as the folder actions leave it): the new note is encrypted from its first byte.
    ws.store.setState({ folderSessionKeys: { [vault]: PASSWORD } });
    const created = await state().createFile(inner, 'new.md');
    const onDisk = readFileSync(ws.path('vault/inner/new.md'), 'utf8');
    expect(isEncryptedText(onDisk)).toBe(true);
    expect(await decryptText(onDisk, PASSWORD)).toBe('');
    expect([state().isFileEncrypted(created!.id), state().sessionKeys[created!.id]]).toEqual([true, PASSWORD]);
    expect(await state().openFile(created!.id)).toBe('');

    const outside = await ws.idOf('outside.md');
    expect(await rejection(state().moveFile(outside, inner))).toMatchObject({ message: messages.ENCRYPT_PLAIN_INTO_ENCRYPTED });
    await state().importExternalFiles(vault, [{ name: 'dropped.md', text: 'plain from outside' }]);
    expect(ws.shown('error').at(-1)).toBe(messages.ENCRYPT_PLAIN_INTO_ENCRYPTED);
    expect(await rejection(state().lockFile(created!.id, NEW_PASSWORD))).toMatchObject({
      message: formatMessage(messages.ENCRYPT_IN_ENCRYPTED_FOLDER, { name: 'new.md', folder: 'vault' }),
    });
    await state().lockFile(outside, NEW_PASSWORD);
    expect(await rejection(state().moveFile(outside, vault))).toMatchObject({ message: messages.ENCRYPT_DND_INTO_ENCRYPTED });
    expect(readFileSync(ws.path('outside.md'), 'utf8')).toMatch(/^mirel-enc-v2:/);

    // Within the folder a note moves freely, and keeps being saved sealed, through the folder password.
    expect(await state().moveFile(created!.id, vault)).toBe(true);
    const moved = await ws.idOf('vault/new.md');
    await state().saveFile(moved, 'written in the vault');
    expect(await decryptText(readFileSync(ws.path('vault/new.md'), 'utf8'), PASSWORD)).toBe('written in the vault');
    await state().lockAllFiles();
    expect(await rejection(state().saveFile(moved, 'after lock-all'))).toMatchObject({
      message: formatMessage(messages.ENCRYPT_FOLDER_LOCKED_SAVE, { folder: 'vault' }),
    });

    // Decrypted elsewhere: the marker is gone at the next listing.
    const { rm } = await import('node:fs/promises');
    await rm(ws.path('vault/mirel-encrypted-folder.md'));
    await state().expandFolder(vault);
    expect([state().isFolderEncrypted(vault), vault in state().folderMarkers]).toEqual([false, false]);
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.ENCRYPTED_FOLDERS)!)).toEqual([]);
  });

  it('an opened root holding the marker is encrypted, and refuses new notes with the root message', { timeout: 30_000 }, async () => {
    const ws = await openHostWorkspace({ 'Mirel-Encrypted-Folder.md': 'mirel-enc-v2:600000:c2FsdA==:aXY=:dGFn', 'a.md': 'x' });
    const state = () => ws.store.getState();
    expect(ws.childrenOf(ws.rootId).map((n) => n.name)).toEqual(['a.md']);
    expect(state().isFolderEncrypted(ws.rootId)).toBe(true);
    expect(state().getEncryptedFolderForFile(await ws.idOf('a.md'))).toBe(ws.rootId);
    expect(await state().createFile(ws.rootId, 'b.md')).toBeNull();
    expect(ws.shown('error').at(-1)).toBe(formatMessage(messages.ENCRYPT_CREATE_IN_LOCKED_ROOT, { name: 'notes' }));
  });
});
