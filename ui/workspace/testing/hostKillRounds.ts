// Test support: the workspace store on the real host while the host is killed at random
// moments. Each round starts a fresh host and a fresh interface that reopens the folders
// as the shell does after a restart; `saveThroughHostKills` saves one note over and over
// until the kill, then hands the folder to the test to check.
// It runs in plain Node; browser storage is a small stand-in.
import 'fake-indexeddb/auto';
import { readFileSync, writeFileSync } from 'node:fs';
import { rm } from 'node:fs/promises';
import { join } from 'node:path';
import { vi } from 'vitest';
import { startStdioHost, type StdioHost } from '../../services/testing/stdioHost';
import { makeNotesFolders } from '../../testing/noteFolders';
import { seededRandom } from '../../testing/seededRandom';

export type WorkspaceStore = typeof import('../fileSystemStore').useFileSystemStore;

export interface KilledRound {
  round: number;
  /** The opened folder and the note in it. */
  notes: string;
  path: string;
  /** The last version a completed save wrote; the note as the round began when none did. */
  lastWritten: string;
  /** The version a save was writing when the host was killed; null when none was under way. */
  inFlight: string | null;
}

export interface HostKillOptions {
  /** The note's file name. */
  name: string;
  /** The first is the note's text before the first round; saves write the second, the first, … */
  versions: readonly [string, string];
  seed: number;
  kills: number;
  /** The kill comes a random time up to this long after the saves began. */
  maxKillDelayMs: number;
  /** Runs in each fresh interface once the folder is open, before the saves begin. */
  prepare?(store: WorkspaceStore, id: string, round: number): Promise<unknown>;
  /** Checks the folder once the killed host has gone. */
  check(round: KilledRound): Promise<void> | void;
}

export const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Browser storage for plain Node: where the interface remembers the folder across restarts. */
export function memoryStorage(): Storage {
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

export interface FreshInterface {
  host: StdioHost;
  store: WorkspaceStore;
}

/**
 * A fresh host and a fresh interface (new modules) on the host configuration `config`.
 * The first start opens `folders` through the folder chooser, one host each since the
 * chooser of a host answers with one folder; every later start reopens them the way the
 * shell does after a restart. `binary`: another build of the host than build/mirel.
 */
export async function startFreshInterface(
  config: string,
  folders: readonly string[],
  firstStart: boolean,
  binary?: string,
): Promise<FreshInterface> {
  const picks = firstStart ? folders : [undefined];
  for (const [i, pickFolder] of picks.entries()) {
    const host = await startStdioHost({ configHome: config, pickFolder, binary });
    vi.resetModules();
    const { useFileSystemStore: store } = await import('../fileSystemStore');
    await store.getState().restoreSession();
    if (pickFolder !== undefined) await store.getState().addDirectory();
    if (i === picks.length - 1) return { host, store };
    await host.stop();
  }
  throw new Error('no folder to open');
}

/** Runs the rounds; the numbers of kills and of saves that completed. */
export async function saveThroughHostKills(options: HostKillOptions): Promise<{ kills: number; savesCompleted: number }> {
  const [first, second] = options.versions;
  const { dir, notes, config } = await makeNotesFolders('mirel-kill-');
  const path = join(notes, options.name);
  writeFileSync(path, first);

  // The killed saves' clean-up warnings ("could not remove" the temporary file) are expected.
  const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.stubGlobal('localStorage', memoryStorage());
  const random = seededRandom(options.seed);
  const figures = { kills: 0, savesCompleted: 0 };
  let next = 0;
  try {
    for (let round = 0; round < options.kills; round++) {
      const { host, store } = await startFreshInterface(config, [notes], round === 0);
      const id = store.getState().directories[0]!.children.find((n) => n.name === options.name)!.id;
      await options.prepare?.(store, id, round);

      let killed = false;
      let inFlight: string | null = null;
      let lastWritten = readFileSync(path, 'utf8');
      const saving = (async () => {
        while (!killed) {
          const text = next++ % 2 === 0 ? second : first;
          inFlight = text;
          try {
            await store.getState().saveFile(id, text);
          } catch {
            return;
          }
          inFlight = null;
          lastWritten = text;
          figures.savesCompleted++;
        }
      })();

      await pause(random() * options.maxKillDelayMs);
      killed = true;
      host.crash();
      figures.kills++;
      await saving;
      await host.stop();
      await options.check({ round, notes, path, lastWritten, inFlight });
    }
  } finally {
    warn.mockRestore();
    vi.unstubAllGlobals();
    await rm(dir, { recursive: true, force: true });
  }
  return figures;
}
