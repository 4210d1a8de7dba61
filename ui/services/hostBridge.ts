// The interface's only door to the desktop host. The host injects `__mirelHost` into the
// application's own page before any page script runs; in a browser it is absent.

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export interface FileStat {
  isFile: boolean;
  isDirectory: boolean;
  size: number;
  /** Milliseconds since 1970, or null where the system keeps none. */
  mtime: number | null;
}

/**
 * The answer to fs.save_text_file: the host replaced the note atomically (or in place
 * where the folder or note refuses that), keeping its mode and, for a symbolic link, the
 * link, and gives the new modification time. With `expectedMtime` present (null: the
 * note must not exist) a note found at another time is left alone and the answer is a
 * conflict with the time found (null: missing).
 */
export type SaveTextFileResult = { mtime: number | null } | { conflict: { mtime: number | null } };

/** An update the host's updater offers; `id` names it in the later update operations. */
export interface OfferedUpdate {
  id: number;
  version: string;
  currentVersion: string;
  notes: string;
  date: string;
}

/** Every command and plug-in operation the host answers: arguments and result. */
export interface HostCommands {
  pick_folder: [Record<string, never>, string | null];
  allow_directory: [{ path: string }, null];
  adopt_folders: [{ paths: string[] }, boolean];
  forget_folder: [{ path: string }, null];
  'fs.read_dir': [{ path: string }, DirEntry[]];
  'fs.read_text_file': [{ path: string }, string];
  /** `createNew`: fail with "(os error 17)" rather than touch an existing entry. */
  'fs.write_text_file': [{ path: string; text: string; createNew?: boolean }, null];
  /** A note saved in one call; see SaveTextFileResult. */
  'fs.save_text_file': [{ path: string; text: string; expectedMtime?: number | null }, SaveTextFileResult];
  /** The file's bytes, base64-encoded. */
  'fs.read_file': [{ path: string }, string];
  /** Bytes given base64-encoded, written and flushed; `createNew` as for write_text_file. */
  'fs.write_file': [{ path: string; base64: string; createNew?: boolean }, null];
  'fs.mkdir': [{ path: string }, null];
  'fs.remove': [{ path: string; recursive?: boolean }, null];
  /** `noReplace`: fail with "(os error 17)" when `to` names another entry; nothing moves. */
  'fs.rename': [{ from: string; to: string; noReplace?: boolean }, null];
  'fs.exists': [{ path: string }, boolean];
  'fs.stat': [{ path: string }, FileStat];
  'opener.open_url': [{ url: string }, null];
  'opener.reveal_item_in_dir': [{ paths: string[] }, null];
  'dialog.confirm': [{ message: string }, boolean];
  'event.listen': [{ event: 'close-requested' }, null];
  'event.unlisten': [{ event: 'close-requested' }, null];
  'window.close': [Record<string, never>, null];
  'window.destroy': [Record<string, never>, null];
  /** Null when the update endpoint offers nothing newer. */
  'updater.check': [Record<string, never>, OfferedUpdate | null];
  /** Answers once the package is downloaded and verified against the build's update key. */
  'updater.download': [{ id: number }, OfferedUpdate & { verified: true }];
  /** Replaces the executable with the verified download; it runs from the next start. */
  'updater.install': [{ id: number }, OfferedUpdate & { installed: string }];
  /** Forgets an update and frees its download. */
  'resources.close': [{ id: number }, null];
  'app.version': [Record<string, never>, string];
  'app.name': [Record<string, never>, string];
  'app.identifier': [Record<string, never>, string];
}

export type HostCommand = keyof HostCommands;

export interface HostBridge {
  invoke(cmd: string, args: object): Promise<unknown>;
}

declare global {
  // eslint-disable-next-line no-var
  var __mirelHost: HostBridge | undefined;
}

/** A rejection of the host; `message` is the host's own text, e.g. ending in "(os error 2)". */
export class HostError extends Error {
  override name = 'HostError';
}

export function isHostPresent(): boolean {
  return globalThis.__mirelHost !== undefined;
}

export async function invoke<C extends HostCommand>(
  cmd: C,
  ...args: HostCommands[C][0] extends Record<string, never> ? [] : [HostCommands[C][0]]
): Promise<HostCommands[C][1]> {
  const bridge = globalThis.__mirelHost;
  if (!bridge) throw new HostError(`${cmd} needs the desktop host`);
  try {
    return (await bridge.invoke(cmd, args[0] ?? {})) as HostCommands[C][1];
  } catch (error) {
    throw new HostError(error instanceof Error ? error.message : String(error));
  }
}
