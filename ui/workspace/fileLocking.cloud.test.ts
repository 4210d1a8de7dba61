// @vitest-environment jsdom
// Locking cloud notes: a change that has not uploaded yet holds the lock back, a given-up
// one is sealed with the note, and what waits in the browser's database for an encrypted
// note is ciphertext, or goes up only once its password is there.
import 'fake-indexeddb/auto';
import { clear } from 'idb-keyval';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { registerMemoryClouds, spyOnToasts } from '../shell/sidebar/testing/memoryClouds';
import type { MemoryFileService } from '../shell/sidebar/testing/memoryFileService';
import { formatMessage, messages } from '../shell/messages';
import { decryptText, isEncryptedText } from './encryptedNote';
import { useFileSystemStore } from './fileSystemStore';
import { getStagedWrite, markStagedConflict, MAX_REPLAY_ATTEMPTS, recordStagedFailure, stageWrite } from './stagedWrites';

const PASSWORD = 'cloud password';
const initialWorkspace = useFileSystemStore.getState();
const store = () => useFileSystemStore.getState();
let drive: MemoryFileService;

const textAt = (id: string) => drive.entries.get(id)!.text;

beforeEach(async () => {
  localStorage.clear();
  await clear();
  useFileSystemStore.setState(initialWorkspace, true);
  ({ drive } = registerMemoryClouds());
  spyOnToasts();
  drive.seed('D', 'Drive', { 'a.md': 'note a', 'b.md': 'note b', F: null });
  await store().addDriveDirectory('D', 'Drive');
});

afterEach(() => {
  vi.restoreAllMocks();
});

const stage = (fileId: string, payload: string) =>
  stageWrite({ fileId, fileName: fileId.slice(2), payload, source: 'google-drive', baseRevision: null });

describe('an encrypted note that gets a new id', () => {
  it('stays encrypted and unlocked when moved, so its next save is sealed; its duplicate is encrypted too', { timeout: 60_000 }, async () => {
    await store().lockFile('D/a.md', PASSWORD);
    await store().expandFolder('D/F');
    expect(await store().moveFile('D/a.md', 'D/F')).toBe(true);
    const moved = drive.idAt('D/F/a.md')!;
    expect(moved).not.toBe('D/a.md');
    expect([store().isFileEncrypted(moved), store().isFileUnlocked(moved), store().isFileEncrypted('D/a.md')]).toEqual([true, true, false]);
    expect(JSON.parse(localStorage.getItem('nolvik:encryptedFiles')!)).toEqual([moved]);

    await store().saveFile(moved, 'saved after the move');
    expect(isEncryptedText(textAt(moved))).toBe(true);
    expect(await decryptText(textAt(moved), PASSWORD)).toBe('saved after the move');

    const copy = await store().duplicateFile(moved);
    expect(store().isFileEncrypted(copy!.id)).toBe(true);
    expect(textAt(copy!.id)).toBe(textAt(moved));
  });
});

describe('a staged cloud write and the lock actions', () => {
  it('refuses to lock while the write will still upload, then seals it with the note once it was given up, re-keys it with the note and unseals it on decrypt', { timeout: 60_000 }, async () => {
    const token = await stage('D/a.md', 'typed offline');
    await expect(store().lockFile('D/a.md', PASSWORD)).rejects.toThrow(formatMessage(messages.ENCRYPT_UPLOAD_PENDING, { name: 'a.md' }));
    expect(textAt('D/a.md')).toBe('note a');
    expect(store().isFileEncrypted('D/a.md')).toBe(false);

    for (let i = 0; i < MAX_REPLAY_ATTEMPTS; i++) await recordStagedFailure('D/a.md', token, 'network down');
    await store().lockFile('D/a.md', PASSWORD);
    expect(await decryptText(textAt('D/a.md'), PASSWORD)).toBe('note a');
    const sealed = (await getStagedWrite('D/a.md'))!;
    expect(isEncryptedText(sealed.payload)).toBe(true);
    expect(await decryptText(sealed.payload, PASSWORD)).toBe('typed offline');
    expect(sealed.attempts).toBe(MAX_REPLAY_ATTEMPTS);

    await store().changeFilePassword('D/a.md', 'new cloud password');
    const resealed = (await getStagedWrite('D/a.md'))!;
    expect(await decryptText(resealed.payload, 'new cloud password')).toBe('typed offline');
    expect(await decryptText(textAt('D/a.md'), 'new cloud password')).toBe('note a');

    await store().decryptFile('D/a.md');
    expect(textAt('D/a.md')).toBe('note a');
    expect((await getStagedWrite('D/a.md'))!.payload).toBe('typed offline');
  });

  it('stages only ciphertext for an encrypted note saved offline', { timeout: 60_000 }, async () => {
    await store().lockFile('D/b.md', PASSWORD);
    const online = vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    await expect(store().saveFile('D/b.md', 'offline edit')).rejects.toMatchObject({ name: 'WriteQueuedError' });
    const staged = (await getStagedWrite('D/b.md'))!;
    expect(isEncryptedText(staged.payload)).toBe(true);
    expect(await decryptText(staged.payload, PASSWORD)).toBe('offline edit');
    expect(store().fileContents['D/b.md']).toBe('offline edit');
    online.mockRestore();
    expect(await store().flushPendingWrites()).toMatchObject({ sent: 1 });
    expect(await decryptText(textAt('D/b.md'), PASSWORD)).toBe('offline edit');
  });

  it('uploads a plain staged write of an encrypted note only sealed, and leaves it waiting while the note is locked', { timeout: 60_000 }, async () => {
    await store().lockFile('D/b.md', PASSWORD);
    const sealedBefore = textAt('D/b.md');
    await stage('D/b.md', 'written before it was locked');
    await store().lockAllFiles();
    expect(await store().flushPendingWrites()).toMatchObject({ sent: 0, skipped: 1 });
    expect(textAt('D/b.md')).toBe(sealedBefore);

    await store().unlockFile('D/b.md', PASSWORD);
    expect(await store().flushPendingWrites()).toMatchObject({ sent: 1 });
    expect(isEncryptedText(textAt('D/b.md'))).toBe(true);
    expect(await decryptText(textAt('D/b.md'), PASSWORD)).toBe('written before it was locked');
    expect(await getStagedWrite('D/b.md')).toBeUndefined();
  });

  it('writes a plain version kept by a conflict over an encrypted note only sealed, and not at all while it is locked', { timeout: 60_000 }, async () => {
    await store().lockFile('D/b.md', PASSWORD);
    const token = await stage('D/b.md', 'my version from an earlier run');
    await markStagedConflict('D/b.md', token, 'rev-elsewhere');
    await store().loadSaveConflicts();
    await store().lockAllFiles();
    const sealedBefore = textAt('D/b.md');

    await expect(store().resolveSaveConflict('D/b.md', 'mine')).rejects.toThrow(
      formatMessage(messages.SAVE_CONFLICT_LOCKED, { name: 'b.md' }),
    );
    expect(textAt('D/b.md')).toBe(sealedBefore);

    await store().unlockFile('D/b.md', PASSWORD);
    await store().resolveSaveConflict('D/b.md', 'mine');
    expect(await decryptText(textAt('D/b.md'), PASSWORD)).toBe('my version from an earlier run');
    expect(store().saveConflicts['D/b.md']).toBeUndefined();
  });
});
