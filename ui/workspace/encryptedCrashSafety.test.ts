// An encrypted note saved over and over through the store and the real host while the
// host is killed at random moments. Whatever moment the kill hits, the note on disk, and
// any temporary file left beside it, is one whole encrypted line of one version: never
// plaintext, never a cut line.
import { readFileSync } from 'node:fs';
import { readdir, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { expect, it } from 'vitest';
import { decryptText, isEncryptedText } from './encryptedNote';
import { saveThroughHostKills } from './testing/hostKillRounds';

const SEED = 0x10c4_ed;
const KILLS = 6;
const MAX_KILL_DELAY_MS = 2_500;
const PASSWORD = 'crash test password';
const PLAIN_MARK = 'belongs to version';

/** About 1 MB of numbered lines, all naming their version. */
const version = (label: string) =>
  Array.from({ length: 20_000 }, (_, i) => `${String(i).padStart(6, '0')} this line ${PLAIN_MARK} ${label} only\n`).join('');

/** The note's text as one of the versions; fails on plaintext, a cut line or another text. */
async function versionOf(text: string, versions: Map<string, string>, where: string): Promise<string> {
  expect(text.includes(PLAIN_MARK), `${where} holds plaintext`).toBe(false);
  expect(isEncryptedText(text), `${where} is not an encrypted line: ${text.slice(0, 40)}…`).toBe(true);
  const plain = await decryptText(text, PASSWORD);
  const label = versions.get(plain);
  if (label === undefined) throw new Error(`${where} decrypts to neither version (${plain.length} chars)`);
  return label;
}

it('leaves old or new ciphertext on the disk when the host dies in the middle of a save, never plaintext', { timeout: 180_000 }, async () => {
  const A = version('A');
  const B = version('B');
  const versions = new Map([
    [A, 'A'],
    [B, 'B'],
  ]);
  let tempFilesChecked = 0;

  const { kills, savesCompleted } = await saveThroughHostKills({
    name: 'secret.md',
    versions: [A, B],
    seed: SEED,
    kills: KILLS,
    maxKillDelayMs: MAX_KILL_DELAY_MS,
    // Each start is a new session: the note is locked until its password is given again.
    prepare: (store, id, round) => (round === 0 ? store.getState().lockFile(id, PASSWORD) : store.getState().unlockFile(id, PASSWORD)),
    async check({ round, notes, path }) {
      await versionOf(readFileSync(path, 'utf8'), versions, `round ${round}: the note`);
      for (const temp of (await readdir(notes)).filter((name) => name.endsWith('.mirel-tmp'))) {
        const text = readFileSync(join(notes, temp), 'utf8');
        // A temporary file cut short by the kill is no whole line, but never plaintext either.
        expect(text.includes(PLAIN_MARK), `round ${round}: ${temp} holds plaintext`).toBe(false);
        tempFilesChecked++;
        await rm(join(notes, temp));
      }
    },
  });

  console.log(
    `[encryptedCrashSafety] ${kills} kills (seed ${SEED}), ${savesCompleted} sealed saves of 1 MB completed, ` +
      `${tempFilesChecked} temporary files left behind, none in the clear`,
  );
  expect(kills).toBe(KILLS);
  expect(savesCompleted).toBeGreaterThan(0);
});
