// Test support: the real desktop host in its line-protocol mode, installed as the page's
// bridge, so services are exercised against the host's own scope checks and the real disk.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import type { HostBridge } from '../hostBridge';

export const HOST_BINARY = join(import.meta.dirname, '../../../build/mirel');
/** The same program reading its update source and an extra sign-in origin from MIREL_TEST_*. */
export const TEST_HOST_BINARY = join(import.meta.dirname, '../../../build/host/mirel-test-host');

/** The uid and gid that the unprivileged host runs as; root ignores permission bits. */
export const UNPRIVILEGED_ID = 65534;

export interface StdioHostOptions {
  /** XDG_CONFIG_HOME of the host: where granted-folders.json goes. */
  configHome: string;
  /** What `pick_folder` answers; unset means the user cancelled. */
  pickFolder?: string;
  /** Run as uid/gid 65534 with no supplementary groups (needs root). */
  unprivileged?: boolean;
  env?: Record<string, string>;
  /** Another build of the host to run instead of build/mirel. */
  binary?: string;
}

export interface StdioHost {
  readonly bridge: HostBridge;
  /** What the host wrote to its log so far. */
  stderr(): string;
  /** Kills the host at once (SIGKILL), as a crash would; the requests it had not answered fail. */
  crash(): void;
  /** Ends the host's input, waits for it to exit and puts back the previous bridge. */
  stop(): Promise<void>;
}

interface Answer {
  id: number;
  ok?: unknown;
  error?: string;
}

export async function startStdioHost(options: StdioHostOptions): Promise<StdioHost> {
  const env: Record<string, string> = {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    HOME: options.configHome,
    XDG_CONFIG_HOME: options.configHome,
    ...options.env,
  };
  if (options.pickFolder !== undefined) env.MIREL_PICK_FOLDER = options.pickFolder;

  const binary = options.binary ?? HOST_BINARY;
  const [command, args] = options.unprivileged
    ? ['setpriv', [`--reuid=${UNPRIVILEGED_ID}`, `--regid=${UNPRIVILEGED_ID}`, '--clear-groups', binary, '--ipc-stdio']]
    : [binary, ['--ipc-stdio']];
  const child: ChildProcessWithoutNullStreams = spawn(command, args, { env, stdio: 'pipe' });

  const exited = new Promise<number | null>((resolve) => child.once('exit', (code) => resolve(code)));
  let log = '';
  child.stderr.setEncoding('utf8').on('data', (chunk: string) => (log += chunk));

  const pending = new Map<number, { resolve(value: unknown): void; reject(error: Error): void }>();
  let nextId = 1;
  let gone: Error | null = null;

  createInterface({ input: child.stdout }).on('line', (line) => {
    let answer: Answer;
    try {
      answer = JSON.parse(line) as Answer;
    } catch {
      // The last line of a host killed while answering is cut short; its request fails with the exit.
      return;
    }
    const waiter = pending.get(answer.id);
    if (!waiter) return;
    pending.delete(answer.id);
    if (answer.error !== undefined) waiter.reject(new Error(answer.error));
    else waiter.resolve(answer.ok ?? null);
  });

  const failAll = (error: Error) => {
    gone = error;
    for (const waiter of pending.values()) waiter.reject(error);
    pending.clear();
  };
  child.once('error', (error) => failAll(error));
  void exited.then((code) => failAll(new Error(`the host exited (code ${code}): ${log.trim()}`)));

  const bridge: HostBridge = {
    invoke(cmd, args) {
      if (gone) return Promise.reject(gone);
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        child.stdin.write(JSON.stringify({ id, cmd, args }) + '\n');
      });
    },
  };

  // A wrong binary path or a missing setpriv shows up here rather than as a hung test.
  await new Promise<void>((resolve, reject) => {
    child.once('spawn', resolve);
    child.once('error', reject);
  });

  const previous = globalThis.__mirelHost;
  globalThis.__mirelHost = bridge;

  return {
    bridge,
    stderr: () => log,
    crash() {
      // Writes still buffered for the dead host fail on its broken pipe; that is the crash.
      child.stdin.on('error', () => {});
      child.kill('SIGKILL');
    },
    async stop() {
      child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
      await exited;
      clearTimeout(timer);
      if (globalThis.__mirelHost === bridge) globalThis.__mirelHost = previous;
    },
  };
}
