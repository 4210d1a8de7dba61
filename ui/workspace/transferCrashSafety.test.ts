// A large note copied from one opened folder into another through the store and the real
// host, while the host is killed at random moments. Whatever moment the kill hits, the
// target holds no copy or a whole one, never a short one, and at most the temporary file
// of the cut write; the source is untouched.
import { readdirSync, readFileSync } from 'node:fs';
import { mkdir, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { expect, it, vi } from 'vitest';
import { makeNotesFolders } from '../testing/noteFolders';
import { seededRandom } from '../testing/seededRandom';
import { memoryStorage, pause, startFreshInterface } from './testing/hostKillRounds';

const SEED = 0xc0_91e5;
const KILLS = 10;
/** The copy writes the target in its last part: kills land from this share of its usual length on. */
const EARLIEST_KILL = 0.4;
/** About 4 MB: the copy takes long enough for kills to land inside it. */
const NOTE = Array.from({ length: 100_000 }, (_, i) => `line ${String(i).padStart(6, '0')} of the note being copied\n`).join('');

it('leaves no copy or a whole one in the other folder when the host dies in the middle of a copy', { timeout: 120_000 }, async () => {
  const { dir, config } = await makeNotesFolders('mirel-copy-kill-');
  const [left, right] = [join(dir, 'left'), join(dir, 'right')];
  await mkdir(left);
  await mkdir(right);
  await writeFile(join(left, 'big.md'), NOTE);
  vi.stubGlobal('localStorage', memoryStorage());
  const quiet = (['warn', 'error'] as const).map((method) => vi.spyOn(console, method).mockImplementation(() => {}));
  const random = seededRandom(SEED);
  const seen = { whole: 0, none: 0, temps: 0 };

  /** One copy on a fresh host, killed `killAfterMs` after it began (never, when undefined); how long it ran. */
  async function copyOnce(round: number, killAfterMs?: number): Promise<number> {
    const { host, store } = await startFreshInterface(config, [left, right], round === 0);
    const roots = store.getState().directories;
    const [from, to] = ['left', 'right'].map((name) => roots.find((d) => d.name === name)!.id) as [string, string];
    const note = roots.find((d) => d.id === from)!.children.find((n) => n.name === 'big.md')!.id;
    const began = Date.now();
    const copying = store.getState().crossDirectoryTransfer(note, from, to, to, 'copy').catch(() => {});
    if (killAfterMs !== undefined) {
      await Promise.race([copying, pause(killAfterMs)]);
      host.crash();
    }
    await copying;
    const took = Date.now() - began;

    await host.stop();
    return took;
  }

  try {
    // The first copy warms up; the second sets the usual length.
    let usualMs = 0;
    for (const round of [0, 1]) {
      usualMs = await copyOnce(round);
      expect(readFileSync(join(right, 'big.md'), 'utf8')).toBe(NOTE);
      await rm(join(right, 'big.md'));
    }

    for (let round = 2; round < KILLS + 2; round++) {
      await copyOnce(round, (EARLIEST_KILL + (1 - EARLIEST_KILL) * random()) * usualMs);
      expect(readFileSync(join(left, 'big.md'), 'utf8'), `round ${round}: the source`).toBe(NOTE);
      const names = readdirSync(right);
      const temps = names.filter((name) => name.endsWith('.mirel-tmp'));
      const copies = names.filter((name) => !name.endsWith('.mirel-tmp'));
      expect(temps.length, `round ${round}: temporary files ${temps.join(', ')}`).toBeLessThanOrEqual(1);
      expect(copies.length, `round ${round}: ${copies.join(', ')}`).toBeLessThanOrEqual(1);
      for (const copy of copies) {
        const text = readFileSync(join(right, copy), 'utf8');
        expect(text.length === NOTE.length && text === NOTE, `round ${round}: ${copy} holds ${text.length} of ${NOTE.length} chars`).toBe(true);
      }
      seen[copies.length === 1 ? 'whole' : 'none']++;
      seen.temps += temps.length;
      for (const name of names) await rm(join(right, name));
    }
  } finally {
    for (const spy of quiet) spy.mockRestore();
    vi.unstubAllGlobals();
    await rm(dir, { recursive: true, force: true });
  }
  console.log(
    `[transferCrashSafety] ${KILLS} kills (seed ${SEED}) in copies of 4 MB: the copy was whole ${seen.whole} times and absent ${seen.none} times; ` +
      `${seen.temps} temporary files were left behind`,
  );
  // Kills that all came after the copy, or all before it began, would prove nothing.
  expect(seen.none).toBeGreaterThan(0);
});
