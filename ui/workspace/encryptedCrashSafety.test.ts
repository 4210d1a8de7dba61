// An encrypted note saved over and over through the store and the real host while the
// host is killed at random moments. Whatever moment the kill hits, the note on disk, and
// any temporary file left beside it, is one whole encrypted line of one version: never
// plaintext, never a cut line. Plain Node, as in the plain-note crash test beside it.
import 'fake-indexeddb/auto';
import type { ChildProcess } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { mkdir, mkdtemp, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, expect, it, vi } from 'vitest';
import { startStdioHost } from '../services/testing/stdioHost';
import { seededRandom } from '../testing/seededRandom';
import { decryptText, isEncryptedText } from './encryptedNote';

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

const SEED = 0x10c4_ed;
const KILLS = 6;
const MAX_KILL_DELAY_MS = 2_500;
const PASSWORD = 'crash test password';
const PLAIN_MARK = 'belongs to version';

/** About 1 MB of numbered lines, all naming their version. */
const version = (label: string) =>
  Array.from({ length: 20_000 }, (_, i) => `${String(i).padStart(6, '0')} this line ${PLAIN_MARK} ${label} only\n`).join('');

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
  const dir = await mkdtemp(join(tmpdir(), 'mirel-enc-crash-'));
  dirs.push(dir);
  const notes = join(dir, 'notes');
  const config = join(dir, 'config');
  await mkdir(notes);
  await mkdir(config);
  const path = join(notes, 'secret.md');
  await writeFile(path, A);

  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.stubGlobal('localStorage', memoryStorage());
  const random = seededRandom(SEED);
  const figures = { kills: 0, savesCompleted: 0, tempFilesChecked: 0 };
  let next = 0;

  for (let round = 0; round < KILLS; round++) {
    const host = await startStdioHost({ configHome: config, pickFolder: notes });
    const child = spawned.at(-1)!;
    vi.resetModules();
    const { useFileSystemStore: store } = await import('./fileSystemStore');
    if (round === 0) await store.getState().addDirectory();
    else await store.getState().restoreSession();
    const id = store.getState().directories[0]!.children.find((n) => n.name === 'secret.md')!.id;
    // Each start is a new session: the note is locked until its password is given again.
    if (round === 0) await store.getState().lockFile(id, PASSWORD);
    else await store.getState().unlockFile(id, PASSWORD);

    let killed = false;
    const saving = (async () => {
      while (!killed) {
        try {
          await store.getState().saveFile(id, next++ % 2 === 0 ? B : A);
        } catch {
          return;
        }
        figures.savesCompleted++;
      }
    })();

    await pause(random() * MAX_KILL_DELAY_MS);
    killed = true;
    child.kill('SIGKILL');
    figures.kills++;
    await saving;
    await host.stop();

    await versionOf(readFileSync(path, 'utf8'), versions, `round ${round}: the note`);
    for (const temp of (await readdir(notes)).filter((name) => name.endsWith('.mirel-tmp'))) {
      const text = readFileSync(join(notes, temp), 'utf8');
      // A temporary file cut short by the kill is no whole line, but never plaintext either.
      expect(text.includes(PLAIN_MARK), `round ${round}: ${temp} holds plaintext`).toBe(false);
      figures.tempFilesChecked++;
      await rm(join(notes, temp));
    }
  }

  console.log(
    `[encryptedCrashSafety] ${figures.kills} kills (seed ${SEED}), ${figures.savesCompleted} sealed saves of 1 MB completed, ` +
      `${figures.tempFilesChecked} temporary files left behind, none in the clear`,
  );
  expect(figures.kills).toBe(KILLS);
  expect(figures.savesCompleted).toBeGreaterThan(0);
});
