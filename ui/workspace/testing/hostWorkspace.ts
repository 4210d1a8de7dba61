// Test support: the workspace store on the real host process and a real temporary folder,
// as a just-started interface sees them (fresh modules), with toasts recorded.
import { chown, readdir, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { vi, type MockInstance } from 'vitest';
import type { FileNode } from '../../services/fileService';
import { startStdioHost, UNPRIVILEGED_ID, type StdioHost } from '../../services/testing/stdioHost';
import { makeNotesFolders, writeNoteFiles } from '../../testing/noteFolders';
import type { WorkspaceStore } from './hostKillRounds';

const hosts: StdioHost[] = [];
const dirs: string[] = [];

/** Stops the hosts and removes the folders the tests made; for afterEach. */
export async function cleanUpHostWorkspaces(): Promise<void> {
  for (const host of hosts.splice(0).reverse()) await host.stop();
  for (const dir of dirs.splice(0)) await rm(dir, { recursive: true, force: true });
}

export type ToastKind = 'error' | 'info' | 'success' | 'warning';

/** Hands `path` and everything below it to the unprivileged user. */
async function chownTree(path: string): Promise<void> {
  await chown(path, UNPRIVILEGED_ID, UNPRIVILEGED_ID);
  for (const entry of await readdir(path, { withFileTypes: true })) {
    const below = join(path, entry.name);
    if (entry.isDirectory()) await chownTree(below);
    else await chown(below, UNPRIVILEGED_ID, UNPRIVILEGED_ID);
  }
}

/** The entries the store holds of a folder, an opened root folder included. */
export function childrenIn(store: WorkspaceStore, folderId: string): FileNode[] {
  const state = store.getState();
  return state.directories.find((d) => d.id === folderId)?.children ?? state.folderChildren[folderId] ?? [];
}

/** The id of the entry at `path` below the root folder `rootId`, listing the folders on the way as the tree would. */
export async function entryIdAt(store: WorkspaceStore, rootId: string, path: string): Promise<string> {
  let folder = rootId;
  const parts = path.split('/');
  for (const [i, name] of parts.entries()) {
    let node = childrenIn(store, folder).find((n) => n.name === name);
    if (!node) {
      await store.getState().expandFolder(folder);
      node = childrenIn(store, folder).find((n) => n.name === name);
    }
    if (!node) throw new Error(`${path}: no ${name} in ${childrenIn(store, folder).map((n) => n.name).join(', ')}`);
    if (i === parts.length - 1) return node.id;
    folder = node.id;
  }
  throw new Error('empty path');
}

/**
 * A folder "notes" holding `files` (null: a folder), opened through the folder chooser in
 * a fresh interface on a fresh host. `unprivileged` runs the host as an ordinary user who
 * owns the folder (needs root), so that permission bits set by the test hold for it.
 */
export async function openHostWorkspace(files: Record<string, string | null>, options: { unprivileged?: boolean } = {}) {
  const { dir, notes, config } = await makeNotesFolders('mirel-lock-');
  dirs.push(dir);
  await writeNoteFiles(notes, files);
  if (options.unprivileged) {
    await chownTree(notes);
    await chownTree(config);
  }
  const host = await startStdioHost({ configHome: config, pickFolder: notes, unprivileged: options.unprivileged });
  hosts.push(host);

  vi.resetModules();
  const { useFileSystemStore: store } = await import('../fileSystemStore');
  const { eventBus } = await import('../../shell/eventBus');
  const { toast } = await import('sonner');
  const quiet = () => 'toast';
  const toasts: Record<ToastKind, MockInstance> = {
    error: vi.spyOn(toast, 'error').mockImplementation(quiet),
    info: vi.spyOn(toast, 'info').mockImplementation(quiet),
    success: vi.spyOn(toast, 'success').mockImplementation(quiet),
    warning: vi.spyOn(toast, 'warning').mockImplementation(quiet),
  };
  await store.getState().addDirectory();
  const rootId = store.getState().directories[0]!.id;

  const childrenOf = (folderId: string): FileNode[] => childrenIn(store, folderId);
  /** The entry at `path` below the root, listing the folders on the way as the tree would. */
  const idOf = (path: string): Promise<string> => entryIdAt(store, rootId, path);
  /** Messages of the toasts of one kind shown so far. */
  const shown = (kind: ToastKind) => toasts[kind].mock.calls.map((call) => call[0] as string);

  return { host, store, eventBus, toasts, shown, notes, rootId, childrenOf, idOf, path: (p: string) => join(notes, p) };
}
