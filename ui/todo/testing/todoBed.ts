// Test support: a folder "Notes" on the real disk, opened through the real host, with a
// just-started interface (fresh modules: empty workspace, empty index, fresh registries)
// and the toasts caught.
import { chmod, chown, readdir, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { vi, type MockInstance } from 'vitest';
import type { FileNode, RootFolderNode } from '../../services/fileService';
import { startStdioHost, UNPRIVILEGED_ID, type StdioHost } from '../../services/testing/stdioHost';
import { makeNotesFolders, writeNoteFiles } from '../../testing/noteFolders';

export interface Interface {
  workspace: typeof import('../../workspace/fileSystemStore').useFileSystemStore;
  todos: typeof import('../todoStore').useTodoStore;
  toggleTodo: typeof import('../toggleTodo').toggleTodo;
  registerOpenEditor: typeof import('../../workspace/openEditors').registerOpenEditor;
  eventBus: typeof import('../../shell/eventBus').eventBus;
  localService: ReturnType<typeof import('../../services/fileServices').localFileService>;
  toasts: Record<'error' | 'info' | 'success' | 'warning', MockInstance>;
  /** Settles once every change of entries asked for so far, and what the index does after it, is done. */
  settle(): Promise<void>;
}

export interface Bed extends Interface {
  /** The temporary folder holding Notes and the host's config. */
  dir: string;
  /** Absolute path of Notes. */
  notes: string;
  host: StdioHost;
  root: RootFolderNode;
  /** The node of a path below Notes ("Work/b.md"), listing folders through the service. */
  node(path: string): Promise<FileNode>;
}

const cleanups: (() => Promise<void>)[] = [];

/** Stops the hosts and removes the folders of the test that ran. */
export async function cleanUpBeds(): Promise<void> {
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
}

/** Fresh modules: what a just-started interface has. */
export async function freshInterface(): Promise<Interface> {
  vi.resetModules();
  const { useFileSystemStore, inTreeTurn } = await import('../../workspace/fileSystemStore');
  const { useTodoStore } = await import('../todoStore');
  const { toggleTodo } = await import('../toggleTodo');
  const { registerOpenEditor } = await import('../../workspace/openEditors');
  const { eventBus } = await import('../../shell/eventBus');
  const { localFileService } = await import('../../services/fileServices');
  const { toast } = await import('sonner');
  const quiet = () => 'toast';
  return {
    workspace: useFileSystemStore,
    todos: useTodoStore,
    toggleTodo,
    registerOpenEditor,
    eventBus,
    localService: localFileService(),
    toasts: {
      error: vi.spyOn(toast, 'error').mockImplementation(quiet),
      info: vi.spyOn(toast, 'info').mockImplementation(quiet),
      success: vi.spyOn(toast, 'success').mockImplementation(quiet),
      warning: vi.spyOn(toast, 'warning').mockImplementation(quiet),
    },
    settle: () => inTreeTurn(useFileSystemStore.getState().directories.map((d) => d.id), async () => {}),
  };
}

/**
 * Notes with `files` (text, or null for a folder) opened as a root folder. `unprivileged`
 * runs the host as nobody, so that permission bits refuse it for real.
 */
export async function openNotes(files: Record<string, string | null>, options: { unprivileged?: boolean } = {}): Promise<Bed> {
  const { dir, notes, config } = await makeNotesFolders('mirel-todo-', 'Notes');
  await writeNoteFiles(notes, files);
  if (options.unprivileged) await chownTree(notes, config);

  const host = await startStdioHost({ configHome: config, pickFolder: notes, unprivileged: options.unprivileged });
  cleanups.push(async () => {
    await host.stop();
    await chmodTree(notes);
    await rm(dir, { recursive: true, force: true });
  });
  const run = await freshInterface();
  await run.workspace.getState().addDirectory();
  const root = run.workspace.getState().directories[0];
  if (!root) throw new Error('Notes was not opened');

  async function node(path: string): Promise<FileNode> {
    let children = root!.children;
    let found: FileNode | undefined;
    for (const name of path.split('/')) {
      found = children.find((n) => n.name === name);
      if (!found) throw new Error(`${name} is not among ${children.map((n) => n.name).join(', ')}`);
      if (found.type === 'folder') children = await run.localService.listDirectory(found.id);
    }
    return found!;
  }

  return { ...run, dir, notes, host, root, node };
}

async function chownTree(...paths: string[]): Promise<void> {
  for (const path of paths) {
    await chown(path, UNPRIVILEGED_ID, UNPRIVILEGED_ID);
    for (const entry of await readdir(path, { withFileTypes: true })) {
      const child = join(path, entry.name);
      if (entry.isDirectory()) await chownTree(child);
      else await chown(child, UNPRIVILEGED_ID, UNPRIVILEGED_ID);
    }
  }
}

/** Gives back what a test took away, so the folder can be removed. */
async function chmodTree(path: string): Promise<void> {
  await chmod(path, 0o755).catch(() => {});
  for (const entry of await readdir(path, { withFileTypes: true }).catch(() => [])) {
    const child = join(path, entry.name);
    if (entry.isDirectory()) await chmodTree(child);
    else await chmod(child, 0o644).catch(() => {});
  }
}
