// Two opened folders worked on through the store and the real host while the host is
// killed at random moments: saves of small and 2 MB notes, to-do ticks, renames of notes
// and folders, moves inside a folder and between the two (the second lies on another
// file system where there is one, so such a move copies and then deletes), and locking
// or decrypting a folder. Each run does a few of them, drawn from a seeded stream, kills
// the host during the last one, and checks the disk: every note is there, once, with its
// old or its new bytes at its old or its new place (a move between the folders may leave
// it on both sides, never on neither); at most the one temporary file of the cut write
// is left, and the next interface does not list it.
//
// MIREL_STRESS_RUNS sets the number of runs (`make stress RUNS=N`), MIREL_STRESS_SEED the
// seed that a failure report names, to replay the same operations.
import { copyFile, mkdtemp, rm, stat } from 'node:fs/promises';
import { join } from 'node:path';
import { expect, it, vi, type MockInstance } from 'vitest';
import { HOST_BINARY, type StdioHost } from '../services/testing/stdioHost';
import { formatMessage, messages } from '../shell/messages';
import { makeNotesFolders, writeNoteFiles } from '../testing/noteFolders';
import { seededRandom } from '../testing/seededRandom';
import { childrenIn, entryIdAt } from './testing/hostWorkspace';
import { memoryStorage, pause, startFreshInterface, type WorkspaceStore } from './testing/hostKillRounds';
import {
  bigText,
  checkDisk,
  notePath,
  ROOT_KEYS,
  settle,
  smallText,
  VAULT_NAME,
  type Model,
  type RootKey,
} from './testing/stressModel';
import { OPERATION_KINDS, planOperation, type OperationContext, type OperationKind, type PlannedOperation } from './testing/stressOperations';

const RUNS = Number(process.env.MIREL_STRESS_RUNS ?? 12);
const SEED = Number(process.env.MIREL_STRESS_SEED ?? 0x5eed_0c24);
/** Operations that complete before the one the kill cuts: up to this many. */
const MAX_OPERATIONS_BEFORE = 2;
/** A kill lands up to this share of the usual length of the operation it aims at; some land after it all the same. */
const KILL_SPREAD = 1;
/** The usual length of each kind at first, in ms; the run then follows what it measures. */
const FIRST_GUESS_MS: Record<OperationKind, number> = {
  save: 10,
  'save 2 MB': 60,
  tick: 15,
  'rename note': 8,
  'rename folder': 8,
  'move in folder': 8,
  'move across folders': 40,
  'folder encryption': 1_500,
};

/** The initial notes: three loose ones and a 2 MB one, two in "Projects", two in the vault. */
function initialModel(): Model {
  const small = (key: string, root: RootKey, folder: 'top' | 'projects' | 'vault') => ({
    place: { root, folder, name: `${key}.md` },
    text: smallText(key, 0),
  });
  return {
    notes: {
      big: { place: { root: 'near', folder: 'top', name: 'big.md' }, text: bigText('big', 0) },
      n1: small('n1', 'near', 'top'),
      n2: small('n2', 'near', 'top'),
      n3: small('n3', 'far', 'top'),
      p1: small('p1', 'near', 'projects'),
      p2: small('p2', 'near', 'projects'),
      v1: small('v1', 'near', 'vault'),
      v2: small('v2', 'near', 'vault'),
    },
    projects: { root: 'near', name: 'Projects' },
    vault: 'plain',
    vaultSealed: 0,
    markerDrafts: [],
  };
}

/** The second folder on another file system than the first where the machine has one. */
async function farFolder(nearDir: string): Promise<{ far: string; otherFileSystem: boolean; cleanUp: string | null }> {
  try {
    const [shm, near] = await Promise.all([stat('/dev/shm'), stat(nearDir)]);
    if (shm.dev !== near.dev) {
      const dir = await mkdtemp('/dev/shm/mirel-stress-');
      return { far: join(dir, 'far'), otherFileSystem: true, cleanUp: dir };
    }
  } catch {
    // No shared-memory file system: both folders on one.
  }
  return { far: join(nearDir, 'far'), otherFileSystem: false, cleanUp: null };
}

/** What the reopened interface lists differs from the disk the model describes: the differences. */
async function listingDifferences(store: WorkspaceStore, rootIds: Record<RootKey, string>, model: Model): Promise<string[]> {
  const expected = new Map<string, string[]>();
  const add = (folder: string, name: string) => expected.set(folder, [...(expected.get(folder) ?? []), name]);
  for (const root of ROOT_KEYS) expected.set(`${root}:`, []);
  add(`${model.projects.root}:`, model.projects.name);
  expected.set(`${model.projects.root}:${model.projects.name}`, []);
  add('near:', VAULT_NAME);
  expected.set(`near:${VAULT_NAME}`, []);
  for (const note of Object.values(model.notes)) {
    const path = notePath(model, note.place);
    add(`${note.place.root}:${path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : ''}`, note.place.name);
  }
  const differences: string[] = [];
  for (const [folder, names] of expected) {
    const [root, path] = folder.split(':') as [RootKey, string];
    const id = path === '' ? rootIds[root] : await entryIdAt(store, rootIds[root], path);
    if (path !== '') await store.getState().expandFolder(id);
    const listed = childrenIn(store, id).map((n) => n.name).sort();
    if (JSON.stringify(listed) !== JSON.stringify([...names].sort())) differences.push(`${folder} lists ${listed.join(', ')}, expected ${names.sort().join(', ')}`);
  }
  return differences;
}

it(`keeps every note whole and in one place through host kills in the middle of operations (${RUNS} runs)`, { timeout: 60_000 + RUNS * 20_000 }, async () => {
  const started = Date.now();
  const { dir, notes: near, config } = await makeNotesFolders('mirel-stress-', 'near');
  const { far, otherFileSystem, cleanUp } = await farFolder(dir);
  const roots: Record<RootKey, string> = { near, far };
  // A copy of its own: a long run outlives a rebuild of build/mirel.
  const binary = join(dir, 'mirel');
  await copyFile(HOST_BINARY, binary);
  let model = initialModel();
  for (const root of ROOT_KEYS) {
    const files: Record<string, string> = {};
    for (const note of Object.values(model.notes)) if (note.place.root === root) files[notePath(model, note.place)] = note.text;
    await writeNoteFiles(roots[root], files);
  }

  vi.stubGlobal('localStorage', memoryStorage());
  // Killed operations complain on the console and in toasts; that is expected of them.
  const quiet = (['log', 'warn', 'error'] as const).map((method) => vi.spyOn(console, method).mockImplementation(() => {}));
  const random = seededRandom(SEED);
  const usualMs = { ...FIRST_GUESS_MS };
  const figures = {
    kills: 0,
    betweenOperations: 0,
    completed: 0,
    temps: 0,
    interrupted: Object.fromEntries(OPERATION_KINDS.map((k) => [k, 0])) as Record<OperationKind, number>,
    outcomes: { landed: 0, 'rolled back': 0, partly: 0 },
  };
  let failure: string | null = null;
  let serial = 0;
  let leftovers: { root: RootKey; path: string }[] = [];
  let run = 0;
  let current: StdioHost | null = null;

  try {
    for (; run < RUNS && failure === null; run++) {
      const { host, store } = await startFreshInterface(config, [near, far], run === 0, binary);
      current = host;
      const { toast } = await import('sonner');
      const errors: MockInstance = vi.spyOn(toast, 'error').mockImplementation(() => 'toast');
      for (const kind of ['success', 'info', 'warning'] as const) vi.spyOn(toast, kind).mockImplementation(() => 'toast');
      // The toast module outlives the fresh modules: only this run's toasts count.
      errors.mockClear();
      const { toggleTodo } = await import('../todo/toggleTodo');
      const { parseTodos } = await import('../todo/todoParser');
      const rootIds = Object.fromEntries(
        ROOT_KEYS.map((root) => [root, store.getState().directories.find((d) => d.name === root)!.id]),
      ) as Record<RootKey, string>;
      const context: OperationContext = { store, rootIds, toggleTodo, parseTodos };
      const unfinishedNotice = formatMessage(messages.ENCRYPT_LOCK_UNFINISHED, { name: VAULT_NAME });
      const newErrors = (since: number) => errors.mock.calls.slice(since).map((call) => String(call[0])).filter((text) => text !== unfinishedNotice);

      const listed = await listingDifferences(store, rootIds, model);
      if (listed.length > 0) {
        failure = `run ${run}: the reopened interface lists what is not on the disk: ${listed.join('; ')}`;
        await host.stop();
        break;
      }
      // The leftovers of the last kill were not listed; a later run would clear them no differently.
      // (One inside a folder copy given up went with it.)
      for (const temp of leftovers) await rm(join(roots[temp.root], temp.path), { force: true });

      const chain = Math.floor(random() * (MAX_OPERATIONS_BEFORE + 1));
      const done: string[] = [];
      let inFlight: PlannedOperation | null = null;
      for (let i = 0; i <= chain && failure === null; i++) {
        const operation = planOperation(model, random, ++serial);
        const last = i === chain;
        const errorsBefore = errors.mock.calls.length;
        const begun = Date.now();
        const outcome: { settled: 'done' | 'failed' | null; message: string } = { settled: null, message: '' };
        const running = operation.run(context).then(
          () => {
            const shown = newErrors(errorsBefore);
            outcome.settled = shown.length === 0 ? 'done' : 'failed';
            outcome.message = shown.join('; ');
          },
          (error: unknown) => {
            outcome.settled = 'failed';
            outcome.message = error instanceof Error ? error.message : String(error);
          },
        );
        if (last) {
          const delay = random() * KILL_SPREAD * usualMs[operation.kind];
          await Promise.race([running, pause(delay)]);
          host.crash();
          figures.kills++;
        }
        const atKill = outcome.settled;
        await running;
        if (atKill === 'failed' || (!last && outcome.settled === 'failed')) {
          failure = `run ${run}: ${operation.description} failed with no kill: ${outcome.message}`;
        } else if (atKill === null && last) {
          inFlight = operation;
          figures.interrupted[operation.kind]++;
        } else {
          model = operation.after;
          figures.completed++;
          done.push(operation.description);
          usualMs[operation.kind] = Math.max(2, (usualMs[operation.kind] + (Date.now() - begun)) / 2);
          if (last) figures.betweenOperations++;
        }
      }
      await host.stop();
      if (failure !== null) break;

      const report = await checkDisk(roots, model, inFlight);
      if (report.failures.length > 0) {
        let cut = inFlight ? `killed during ${inFlight.description}` : 'killed between operations';
        if (done.length > 0) cut = `${done.join(', ')}, then ${cut}`;
        failure = `run ${run}, ${cut}: ${report.failures.join('; ')}`;
        break;
      }
      if (report.outcome) figures.outcomes[report.outcome]++;
      figures.temps += report.temps.length;
      leftovers = report.temps;
      model = await settle(roots, report, model, inFlight);
    }
  } catch (error) {
    // Whatever else went wrong is reported with the seed as well.
    failure = `run ${run}: ${error instanceof Error ? error.message : String(error)}`;
    current?.crash();
  } finally {
    for (const spy of quiet) spy.mockRestore();
    vi.unstubAllGlobals();
    await rm(dir, { recursive: true, force: true });
    if (cleanUp) await rm(cleanUp, { recursive: true, force: true });
  }

  const interrupted = OPERATION_KINDS.map((kind) => `${kind} ${figures.interrupted[kind]}`).join(', ');
  const { landed, partly } = figures.outcomes;
  console.log(
    `[hostKillStress] seed ${SEED}: ${RUNS} runs, ${figures.kills} kills in ${Math.round((Date.now() - started) / 1000)} s ` +
      `(${otherFileSystem ? 'the second folder on another file system' : 'both folders on one file system'}); ` +
      `interrupted: ${interrupted}; between operations ${figures.betweenOperations}; ` +
      `the interrupted operation landed ${landed}, was rolled back ${figures.outcomes['rolled back']}, partly landed ${partly}; ` +
      `${figures.completed} operations completed; ${figures.temps} temporary files left; ` +
      (failure === null ? 'nothing lost' : `FAILED (replay with MIREL_STRESS_SEED=${SEED}): ${failure}`),
  );
  expect(failure).toBeNull();
  expect(figures.kills).toBe(RUNS);
  // A run whose kills all fell between operations proves nothing.
  expect(figures.kills - figures.betweenOperations).toBeGreaterThan(0);
});
