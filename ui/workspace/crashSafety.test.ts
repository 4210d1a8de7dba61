// A large note saved over and over through the store and the real host, while the host is
// killed at random moments. Whatever moment the kill hits, the note on disk is one whole
// version, never a truncated or mixed one. It runs in plain Node, where the harness's
// process module takes the mock below; browser storage is a small stand-in.
import 'fake-indexeddb/auto';
import type { ChildProcess } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { mkdir, mkdtemp, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, expect, it, vi } from 'vitest';
import { startStdioHost } from '../services/testing/stdioHost';
import { seededRandom } from '../testing/seededRandom';

// The host processes the stdio harness starts, so the test can kill them. A killed host
// leaves its input pipe broken; writes still buffered for it fail, and that is expected.
const spawned = vi.hoisted(() => [] as ChildProcess[]);
vi.mock('node:child_process', async (importOriginal) => {
  const original = await importOriginal<typeof import('node:child_process')>();
  return {
    ...original,
    spawn: (...args: Parameters<typeof original.spawn>) => {
      const child = original.spawn(...args);
      child.stdin?.on('error', () => {});
      spawned.push(child);
      return child;
    },
  };
});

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

/** Browser storage for plain Node: where the interface remembers the folder across restarts. */
function memoryStorage(): Storage {
  const items = new Map<string, string>();
  return {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, String(value)),
    removeItem: (key) => void items.delete(key),
    clear: () => items.clear(),
    key: (index) => [...items.keys()][index] ?? null,
    get length() {
      return items.size;
    },
  };
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
const dirs: string[] = [];

afterAll(async () => {
  vi.unstubAllGlobals();
  for (const dir of dirs) await rm(dir, { recursive: true, force: true });
});

it('keeps a 2 MB note whole through host kills in the middle of saves', { timeout: 60_000 }, async () => {
  const A = version('A');
  const B = version('B');
  expect(A.length).toBeGreaterThan(2_000_000);
  const dir = await mkdtemp(join(tmpdir(), 'mirel-crash-'));
  dirs.push(dir);
  const notes = join(dir, 'notes');
  const config = join(dir, 'config');
  await mkdir(notes);
  await mkdir(config);
  const path = join(notes, 'big.md');
  writeFileSync(path, A);

  // The killed saves' clean-up warnings ("could not remove" the temporary file) are expected.
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.stubGlobal('localStorage', memoryStorage());
  const random = seededRandom(SEED);
  const figures = { kills: 0, savesCompleted: 0, killedSaveLanded: 0, killedSaveLost: 0, leftoverTempFiles: 0 };
  let next = 0;

  for (let round = 0; round < KILLS; round++) {
    const host = await startStdioHost({ configHome: config, pickFolder: notes });
    const child = spawned.at(-1)!;
    vi.resetModules();
    const { useFileSystemStore: store } = await import('./fileSystemStore');
    // Picked once; every restart after that reopens it the way the shell does.
    if (round === 0) await store.getState().addDirectory();
    else await store.getState().restoreSession();
    const note = store.getState().directories[0]!.children.find((n) => n.name === 'big.md')!;

    let killed = false;
    let inFlight: string | null = null;
    let lastWritten = readFileSync(path, 'utf8');
    const saving = (async () => {
      while (!killed) {
        const text = next++ % 2 === 0 ? B : A;
        inFlight = text;
        try {
          await store.getState().saveFile(note.id, text);
        } catch {
          return;
        }
        inFlight = null;
        lastWritten = text;
        figures.savesCompleted++;
      }
    })();

    await pause(random() * MAX_KILL_DELAY_MS);
    killed = true;
    child.kill('SIGKILL');
    figures.kills++;
    await saving;
    await host.stop();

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
  }

  console.log(
    `[crashSafety] ${figures.kills} kills (seed ${SEED}), ${figures.savesCompleted} saves of 2 MB completed; ` +
      `the killed save had landed ${figures.killedSaveLanded} times and was lost ${figures.killedSaveLost} times; ` +
      `${figures.leftoverTempFiles} temporary files were left behind`,
  );
  expect(figures.kills).toBe(KILLS);
  expect(figures.savesCompleted).toBeGreaterThan(0);
});
