// A large note saved over and over through the store and the real host, while the host is
// killed at random moments. Whatever moment the kill hits, the note on disk is one whole
// version, never a truncated or mixed one.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { readdir, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { expect, it } from 'vitest';
import { saveThroughHostKills } from './testing/hostKillRounds';

const SEED = 0x5eed_2024;
const KILLS = 20;
const LINES = 60_000;
const MAX_KILL_DELAY_MS = 300;

/** About 2 MB of numbered lines, closed by a line with the checksum of all lines above it. */
function version(label: string): string {
  const body = Array.from({ length: LINES }, (_, i) => `${label} ${String(i).padStart(6, '0')} all of this belongs to ${label}\n`).join('');
  return `${body}checksum ${createHash('sha256').update(body).digest('hex')}\n`;
}

function describeText(text: string): string {
  const lines = text.split('\n');
  return `${text.length} chars, first line ${JSON.stringify(lines[0])}, last line ${JSON.stringify(lines.at(-2))}`;
}

it('keeps a 2 MB note whole through host kills in the middle of saves', { timeout: 60_000 }, async () => {
  const A = version('A');
  const B = version('B');
  expect(A.length).toBeGreaterThan(2_000_000);
  const figures = { killedSaveLanded: 0, killedSaveLost: 0, leftoverTempFiles: 0 };

  const { kills, savesCompleted } = await saveThroughHostKills({
    name: 'big.md',
    versions: [A, B],
    seed: SEED,
    kills: KILLS,
    maxKillDelayMs: MAX_KILL_DELAY_MS,
    async check({ round, notes, path, lastWritten, inFlight }) {
      const onDisk = readFileSync(path, 'utf8');
      if (onDisk !== A && onDisk !== B) throw new Error(`round ${round}: the note is neither version: ${describeText(onDisk)}`);
      // Either the killed save had already replaced the note, or the note is the last version written.
      expect([lastWritten, inFlight]).toContain(onDisk);
      if (inFlight !== null) {
        if (onDisk === inFlight) figures.killedSaveLanded++;
        else figures.killedSaveLost++;
      }

      const temps = (await readdir(notes)).filter((name) => name.endsWith('.mirel-tmp'));
      expect(temps.length, `temporary files after round ${round}: ${temps.join(', ')}`).toBeLessThanOrEqual(1);
      figures.leftoverTempFiles += temps.length;
      // A later run would clear them no differently: they are never listed and never read.
      for (const temp of temps) await rm(join(notes, temp));
    },
  });

  console.log(
    `[crashSafety] ${kills} kills (seed ${SEED}), ${savesCompleted} saves of 2 MB completed; ` +
      `the killed save had landed ${figures.killedSaveLanded} times and was lost ${figures.killedSaveLost} times; ` +
      `${figures.leftoverTempFiles} temporary files were left behind`,
  );
  expect(kills).toBe(KILLS);
  expect(savesCompleted).toBeGreaterThan(0);
});
