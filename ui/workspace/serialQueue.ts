// Serial queues keyed by text: the per-file save and edit queues and the per-root tree
// turns. The interface runs on one event loop, so ordering only matters across awaits;
// these queues make "one at a time per key" hold across them.
import { messages } from '../shell/messages';

export interface SerialQueues {
  /**
   * Runs `work` once every earlier piece of work under `key` has settled, successfully
   * or not. Its outcome goes to this caller only; it never poisons the queue.
   */
  run<T>(key: string, work: () => Promise<T>): Promise<T>;
  /** True while work under `key` is queued or running. */
  pending(key: string): boolean;
  /** The keys with queued or running work. */
  keys(): string[];
  /** Settles once nothing is queued under `key` (or under any key), including work added meanwhile. */
  idle(key?: string): Promise<void>;
}

const ignore = () => undefined;

export function createSerialQueues(): SerialQueues {
  // The settled-either-way end of each key's chain, and how many pieces of work wait on it.
  const tails = new Map<string, Promise<void>>();
  const counts = new Map<string, number>();

  function run<T>(key: string, work: () => Promise<T>): Promise<T> {
    const previous = tails.get(key) ?? Promise.resolve();
    counts.set(key, (counts.get(key) ?? 0) + 1);
    // A synchronous throw inside `work` becomes this promise's rejection. The count drops
    // before the caller resumes, so a finished save is no longer reported as pending.
    const result = previous
      .then(() => work())
      .finally(() => {
        const left = (counts.get(key) ?? 1) - 1;
        if (left > 0) {
          counts.set(key, left);
        } else {
          counts.delete(key);
          tails.delete(key);
        }
      });
    tails.set(key, result.then(ignore, ignore));
    return result;
  }

  async function idle(key?: string): Promise<void> {
    for (;;) {
      const waiting = key === undefined ? [...tails.values()] : [tails.get(key)].filter((tail) => tail !== undefined);
      if (waiting.length === 0) return;
      await Promise.all(waiting);
    }
  }

  return {
    run,
    pending: (key) => counts.has(key),
    keys: () => [...counts.keys()],
    idle,
  };
}

/** `queues.run` as a plain function, the way the save pipeline names it. */
export function runInTurn<T>(queues: SerialQueues, key: string, work: () => Promise<T>): Promise<T> {
  return queues.run(key, work);
}

export const TREE_TURN_TIMEOUT_MS = 60_000;

/** A tree turn that did not start in time; its work is dropped and never runs. */
export class TreeTurnTimeoutError extends Error {
  override name = 'TreeTurnTimeoutError';
  constructor() {
    super(messages.TREE_TURN_TIMEOUT);
  }
}

export interface TreeTurns {
  /**
   * Runs `work` while holding the turn of every distinct root in `rootIds` (null: the
   * entry's root is unknown, which is a root of its own). Rejects with
   * TreeTurnTimeoutError when one of the turns has not started within the limit.
   */
  inTreeTurn<T>(rootIds: readonly (string | null)[], work: () => Promise<T>): Promise<T>;
  /** True while some action holds or waits for the root's turn. */
  pending(rootId: string | null): boolean;
  /** Settles once no turn is held or awaited. */
  idle(): Promise<void>;
}

// Real root ids are prefixed so that the unknown root can never collide with one; the
// prefix keeps the string order of real ids, and the unknown root sorts first.
const UNKNOWN_ROOT_KEY = '';
const rootKey = (rootId: string | null) => (rootId === null ? UNKNOWN_ROOT_KEY : `root:${rootId}`);

export function createTreeTurns(options: { timeoutMs?: number } = {}): TreeTurns {
  const timeoutMs = options.timeoutMs ?? TREE_TURN_TIMEOUT_MS;
  const queues = createSerialQueues();

  function turn<T>(key: string, body: () => Promise<T>): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      let phase: 'queued' | 'started' | 'dropped' = 'queued';
      const timer = setTimeout(() => {
        if (phase !== 'queued') return;
        phase = 'dropped';
        reject(new TreeTurnTimeoutError());
      }, timeoutMs);
      void queues.run(key, async () => {
        // The caller has given up; whatever it wanted to do must not happen late.
        if (phase === 'dropped') return;
        phase = 'started';
        clearTimeout(timer);
        try {
          resolve(await body());
        } catch (error) {
          reject(error);
        }
      });
    });
  }

  function inTreeTurn<T>(rootIds: readonly (string | null)[], work: () => Promise<T>): Promise<T> {
    // One global order of entry means two actions over the same roots can never each
    // hold a root the other waits for.
    const keys = [...new Set(rootIds.map(rootKey))].sort();
    const enter = async (index: number): Promise<T> =>
      index === keys.length ? work() : turn(keys[index], () => enter(index + 1));
    return enter(0);
  }

  return {
    inTreeTurn,
    pending: (rootId) => queues.pending(rootKey(rootId)),
    idle: () => queues.idle(),
  };
}
