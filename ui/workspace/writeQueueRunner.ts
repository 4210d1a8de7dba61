// Replays staged cloud writes: flushes when asked, backs off after failed flushes and
// waits out offline periods. Only one flush runs in the whole interface at a time, even
// with several runners (a test page, a runner left over from a hot reload).

export type RunnerStatus = 'idle' | 'waiting' | 'flushing' | 'offline';

export interface RunnerState {
  status: RunnerStatus;
  consecutiveFailures: number;
}

export interface WriteQueueRunnerOptions {
  /** Replays the staged writes; `failed` counts the writes that could not be sent. */
  flush: () => Promise<{ failed: number }>;
  isOnline?: () => boolean;
  /** Delays after the 1st, 2nd, … failed flush; the last one repeats. */
  backoffMs?: number[];
  onState?: (state: RunnerState) => void;
}

export interface WriteQueueRunner {
  start(): void;
  stop(): void;
  requestFlush(): void;
  getState(): RunnerState;
}

export const DEFAULT_BACKOFF_MS: readonly number[] = [1000, 5000, 15000, 30000, 60000];

let flushInProgress = false;
// Runners that asked for a flush while another runner's flush was running.
const blockedRunners = new Set<() => void>();

function releaseBlockedRunners() {
  for (const kick of [...blockedRunners]) {
    if (flushInProgress) return;
    blockedRunners.delete(kick);
    kick();
  }
}

function browserOnline(): boolean {
  const online = typeof navigator === 'undefined' ? undefined : (navigator as { onLine?: unknown }).onLine;
  return typeof online === 'boolean' ? online : true;
}

type WindowEvents = Pick<Window, 'addEventListener' | 'removeEventListener'>;

function windowEvents(): WindowEvents | undefined {
  const target = globalThis as Partial<WindowEvents>;
  return typeof target.addEventListener === 'function' && typeof target.removeEventListener === 'function'
    ? (target as WindowEvents)
    : undefined;
}

export function createWriteQueueRunner(options: WriteQueueRunnerOptions): WriteQueueRunner {
  const isOnline = options.isOnline ?? browserOnline;
  const backoff = options.backoffMs && options.backoffMs.length > 0 ? [...options.backoffMs] : [...DEFAULT_BACKOFF_MS];

  let state: RunnerState = { status: 'idle', consecutiveFailures: 0 };
  let started = false;
  let flushing = false;
  let wanted = false;
  let timer: ReturnType<typeof setTimeout> | undefined;

  function setState(status: RunnerStatus, consecutiveFailures = state.consecutiveFailures) {
    if (status === state.status && consecutiveFailures === state.consecutiveFailures) return;
    state = { status, consecutiveFailures };
    options.onState?.({ ...state });
  }

  function clearTimer() {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  }

  function runFlush() {
    if (!started) return;
    if (!isOnline()) {
      clearTimer();
      setState('offline');
      return;
    }
    if (flushing) {
      wanted = true;
      return;
    }
    if (flushInProgress) {
      // Another runner's flush is on; this one follows as soon as that ends.
      wanted = true;
      blockedRunners.add(runFlush);
      return;
    }
    clearTimer();
    wanted = false;
    blockedRunners.delete(runFlush);
    flushing = true;
    flushInProgress = true;
    setState('flushing');
    void flushOnce();
  }

  async function flushOnce() {
    let failed: boolean;
    try {
      const result = await options.flush();
      failed = result?.failed > 0;
    } catch {
      failed = true;
    }
    flushing = false;
    flushInProgress = false;
    if (started) afterFlush(failed ? state.consecutiveFailures + 1 : 0);
    releaseBlockedRunners();
  }

  function afterFlush(failures: number) {
    if (wanted) {
      // Asked for during the flush: runs at once, back-off or not.
      wanted = false;
      setState(state.status, failures);
      runFlush();
      return;
    }
    if (state.status === 'offline') {
      // The offline event came in during the flush; the online event will flush again.
      setState('offline', failures);
      return;
    }
    if (failures > 0) {
      const delay = backoff[Math.min(Math.max(failures - 1, 0), backoff.length - 1)];
      setState('waiting', failures);
      timer = setTimeout(() => {
        timer = undefined;
        runFlush();
      }, delay);
      return;
    }
    setState('idle', 0);
  }

  const onOnline = () => {
    if (!started || state.status !== 'offline') return;
    setState('offline', 0);
    runFlush();
  };

  const onOffline = () => {
    if (!started) return;
    clearTimer();
    setState('offline');
  };

  return {
    start() {
      if (started) return;
      started = true;
      const events = windowEvents();
      events?.addEventListener('online', onOnline);
      events?.addEventListener('offline', onOffline);
      runFlush();
    },
    stop() {
      if (!started) return;
      started = false;
      wanted = false;
      clearTimer();
      blockedRunners.delete(runFlush);
      const events = windowEvents();
      events?.removeEventListener('online', onOnline);
      events?.removeEventListener('offline', onOffline);
      setState('idle', 0);
    },
    requestFlush() {
      // A waiting runner keeps its back-off; its timer will flush.
      if (state.status === 'waiting') return;
      runFlush();
    },
    getState: () => ({ ...state }),
  };
}

let appRunner: WriteQueueRunner | null = null;

/** Registers the runner that the rest of the interface asks for flushes (null: none). */
export function setAppWriteQueueRunner(runner: WriteQueueRunner | null): void {
  appRunner = runner;
}

export function getAppWriteQueueRunner(): WriteQueueRunner | null {
  return appRunner;
}

/** Asks the application's runner for a flush; nothing happens before one is registered. */
export function requestWriteQueueFlush(): void {
  appRunner?.requestFlush();
}
