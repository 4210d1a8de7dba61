// A folder locked, re-keyed and decrypted through the store on the real host while the
// host is killed at random moments. After every kill, each note on the disk is its own
// plain text or one encrypted line that decrypts to it; a folder without its marker holds
// only plain notes; the next unlock says so when a lock was left unfinished; and a run
// after the last kill finishes the work.
import 'fake-indexeddb/auto';
import { existsSync, readFileSync } from 'node:fs';
import { rm } from 'node:fs/promises';
import { join } from 'node:path';
import { expect, it, vi, type MockInstance } from 'vitest';
import { startStdioHost } from '../services/testing/stdioHost';
import { formatMessage, messages } from '../shell/messages';
import { makeNotesFolders, writeNoteFiles } from '../testing/noteFolders';
import { seededRandom } from '../testing/seededRandom';
import { decryptText, isEncryptedText, MARKER_CHECK, MARKER_FILE_NAME, MARKER_UNFINISHED } from './encryptedNote';
import { memoryStorage } from './testing/hostKillRounds';

const SEED = 0xf01d_e5;
const ROUNDS = 8;
const MAX_KILL_DELAY_MS = 5_000;
/** Some rounds let the operation finish, so that the folder moves on to the next operation. */
const UNKILLED_SHARE = 0.3;
const PASSWORD = 'kill-proof folder password';

const NOTES: Record<string, string> = Object.fromEntries(
  Array.from({ length: 12 }, (_, i) => [`Vault/${['', 'Sub/', 'Sub/Deeper/'][i % 3]}note ${i}.md`, `note ${i}\n- [ ] task ${i}\n`]),
);
const OTHERS: Record<string, string> = { 'Vault/picture.png': 'not a note', 'Vault/Sub/data.json': '{}' };

type Store = typeof import('./fileSystemStore').useFileSystemStore;

/**
 * Each note plain or sealed to its own text; whether the marker says the lock finished, or
 * null without one. `allSealed`: every note must be sealed (a decryption cut short leaves
 * a finished marker over some plain notes, for its next run).
 */
async function checkDisk(notes: string, where: string, allSealed = false): Promise<'finished' | 'unfinished' | null> {
  for (const [path, text] of Object.entries(OTHERS)) expect(readFileSync(join(notes, path), 'utf8'), `${where}: ${path}`).toBe(text);
  let sealed = 0;
  for (const [path, text] of Object.entries(NOTES)) {
    const onDisk = readFileSync(join(notes, path), 'utf8');
    if (isEncryptedText(onDisk)) {
      expect(await decryptText(onDisk, PASSWORD), `${where}: ${path}`).toBe(text);
      sealed++;
    } else {
      expect(onDisk, `${where}: ${path}`).toBe(text);
    }
  }
  const markerPath = join(notes, 'Vault', MARKER_FILE_NAME);
  if (!existsSync(markerPath)) {
    expect(sealed, `${where}: notes sealed in a folder without its marker`).toBe(0);
    return null;
  }
  const marker = await decryptText(readFileSync(markerPath, 'utf8'), PASSWORD);
  expect([MARKER_CHECK, MARKER_UNFINISHED], `${where}: the marker`).toContain(marker);
  if (allSealed) expect(sealed, `${where}: notes left plain`).toBe(Object.keys(NOTES).length);
  return marker === MARKER_CHECK ? 'finished' : 'unfinished';
}

async function openVault(store: Store): Promise<string> {
  const root = store.getState().directories[0]!;
  const vault = root.children.find((n) => n.name === 'Vault')!.id;
  await store.getState().expandFolder(vault);
  return vault;
}

it('keeps every note whole and readable through host kills in the middle of folder operations', { timeout: 300_000 }, async () => {
  const { dir, notes, config } = await makeNotesFolders('mirel-folder-kill-');
  await writeNoteFiles(notes, { ...NOTES, ...OTHERS });
  vi.stubGlobal('localStorage', memoryStorage());
  // Killed operations complain on the console; that is what they are expected to do.
  const quiet = ['log', 'warn', 'error'].map((method) => vi.spyOn(console, method as 'warn').mockImplementation(() => {}));
  const random = seededRandom(SEED);
  const seen = { kills: 0, finished: 0, unfinished: 0, plain: 0, reportedUnfinished: 0 };

  /** A fresh interface on a fresh host, reopening the folder as after a restart. */
  async function startRound(round: number) {
    const host = await startStdioHost({ configHome: config, pickFolder: notes });
    vi.resetModules();
    const { useFileSystemStore: store } = await import('./fileSystemStore');
    const { toast } = await import('sonner');
    const errors: MockInstance = vi.spyOn(toast, 'error').mockImplementation(() => 'toast');
    // The toast module outlives the fresh modules: only this round's toasts count.
    errors.mockClear();
    vi.spyOn(toast, 'success').mockImplementation(() => 'toast');
    if (round === 0) await store.getState().addDirectory();
    else await store.getState().restoreSession();
    const vault = await openVault(store);
    return { host, store, vault, errors: () => errors.mock.calls.map((call) => call[0] as string) };
  }

  /** Unlocks the folder where it is encrypted; checks the unfinished-lock notice against the marker. */
  async function unlockAsFound(store: Store, vault: string, marker: 'finished' | 'unfinished' | null, errors: () => string[]) {
    expect(store.getState().isFolderEncrypted(vault)).toBe(marker !== null);
    if (marker === null) return;
    await store.getState().unlockFolder(vault, PASSWORD);
    const notice = formatMessage(messages.ENCRYPT_LOCK_UNFINISHED, { name: 'Vault' });
    expect(errors().includes(notice)).toBe(marker === 'unfinished');
    if (marker === 'unfinished') seen.reportedUnfinished++;
  }

  try {
    let marker: 'finished' | 'unfinished' | null = null;
    for (let round = 0; round < ROUNDS; round++) {
      const { host, store, vault, errors } = await startRound(round);
      await unlockAsFound(store, vault, marker, errors);
      // Plain: lock it. Unfinished: the password change that finishes it. Finished: decrypt it.
      const operation =
        marker === null
          ? store.getState().lockFolder(vault, PASSWORD)
          : marker === 'unfinished'
            ? store.getState().changeFolderPassword(vault, PASSWORD)
            : store.getState().decryptFolder(vault);
      const settled = operation.then(
        () => 'done',
        () => 'failed',
      );
      if (random() >= UNKILLED_SHARE) {
        let timer: ReturnType<typeof setTimeout> | undefined;
        const killTime = new Promise<'kill'>((resolve) => (timer = setTimeout(() => resolve('kill'), random() * MAX_KILL_DELAY_MS)));
        if ((await Promise.race([settled, killTime])) === 'kill') seen.kills++;
        clearTimeout(timer);
      }
      host.crash();
      await settled;
      await host.stop();
      marker = await checkDisk(notes, `after round ${round + 1}`);
      seen[marker ?? 'plain']++;
    }

    // One more run, without a kill, finishes whatever was left and decrypts the folder.
    const { host, store, vault, errors } = await startRound(ROUNDS);
    await unlockAsFound(store, vault, marker, errors);
    if (marker === null) await store.getState().lockFolder(vault, PASSWORD);
    else await store.getState().changeFolderPassword(vault, PASSWORD);
    expect(await checkDisk(notes, 'after the last run', true)).toBe('finished');
    expect(errors().filter((text) => text !== formatMessage(messages.ENCRYPT_LOCK_UNFINISHED, { name: 'Vault' }))).toEqual([]);
    await store.getState().decryptFolder(vault);
    expect(await checkDisk(notes, 'after decrypting')).toBeNull();
    await host.stop();
  } finally {
    for (const spy of quiet) spy.mockRestore();
    vi.unstubAllGlobals();
    await rm(dir, { recursive: true, force: true });
  }
  expect(seen.kills).toBeGreaterThan(0);
  console.log(
    `[folderLockingCrash] ${ROUNDS} rounds, ${seen.kills} kills in the middle (seed ${SEED}): the folder was left plain ${seen.plain} times, ` +
      `locked ${seen.finished} times and half locked ${seen.unfinished} times; the next unlock reported ${seen.reportedUnfinished} unfinished locks`,
  );
});
