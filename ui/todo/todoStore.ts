// The to-do index: every task of every note read so far, and which notes and folders have
// been read. It lives in memory only and is rebuilt by scanning. Scans read at most four
// notes of a folder at a time and apply their parses in batches, so a folder of thousands
// of notes does not rebuild the index once per note. The index follows the workspace
// tree: notes that leave it take their tasks with them (see ./notePlaces).
import { toast } from 'sonner';
import { create } from 'zustand';
import type { FileNode } from '../services/fileService';
import { fileServiceFor } from '../services/fileServices';
import { eventBus } from '../shell/eventBus';
import { formatMessage, messages } from '../shell/messages';
import { isEncryptedText, isMarkerFile } from '../workspace/encryptedNote';
import { rememberCloudSources } from '../workspace/entrySources';
import { inTreeTurn, resolveServiceForEntry, resolveSourceForEntry, useFileSystemStore } from '../workspace/fileSystemStore';
import type { TreeView } from '../workspace/treeLookups';
import { looseFilesStore } from '../workspace/looseFilesStore';
import { encryptedNoteIds, isInEncryptedFolder, unlockedText } from './lockedNotes';
import { followLooseFiles } from './looseFileTodos';
import { NotePlaces } from './notePlaces';
import { runWithLimit } from './runWithLimit';
import { TodoItems } from './todoItems';
import { parseTodos, type TodoItem } from './todoParser';

export { clearPendingScroll, setPendingScroll, takePendingScroll } from '../shell/pendingScroll';
export { runWithLimit } from './runWithLimit';

/** Note reads of one folder outstanding at once. */
export const SCAN_READ_LIMIT = 4;
/** How often a running scan shows what it has parsed so far, at the most. */
const COMMIT_INTERVAL_MS = 100;
/** Rebuilding a large index takes a while; a scan spends at most about a fifth of its time on it. */
const COMMIT_COST_SHARE = 5;

export interface TodoIndexState {
  /** Task id → task; one file's tasks always follow each other in line order. */
  items: ReadonlyMap<string, TodoItem>;
  /** Notes parsed by any path, and folders scanned without error or skipped. */
  scannedIds: ReadonlySet<string>;
  isScanning: boolean;
}

export interface TodoIndexActions {
  parseFileForTodos(fileId: string, fileName: string, folderPath: string, text: string): void;
  removeFile(fileId: string): void;
  markScanned(id: string): void;
  isScanned(id: string): boolean;
  getItemsByFile(fileId: string): TodoItem[];
  getAllItems(): TodoItem[];
  scanFile(fileId: string, fileName: string, folderPath: string): Promise<void>;
  scanDirectory(folderId: string, folderName: string): Promise<void>;
}

export type TodoStore = TodoIndexState & TodoIndexActions;

const isMarkdownNote = (name: string) => name.toLowerCase().endsWith('.md');
const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));
const workspaceTree = (): TreeView => useFileSystemStore.getState();

const sameTask = (a: TodoItem, b: TodoItem) =>
  (Object.keys(a) as (keyof TodoItem)[]).every((key) =>
    key === 'dueDate' ? a.dueDate?.getTime() === b.dueDate?.getTime() : a[key] === b[key],
  );

const sameTasks = (a: readonly TodoItem[], b: readonly TodoItem[]) =>
  a.length === b.length && a.every((task, i) => sameTask(task, b[i]!));

/** A scan's folder path of a note: where the path starts (the scanned folder) and what it was. */
interface ScanPath {
  topId: string;
  path: string;
}

interface Parse {
  fileId: string;
  tasks: TodoItem[];
  /** The file's parse version when its text was taken; a later parse or removal wins. */
  version: number;
  scanPath?: ScanPath;
}

export const useTodoStore = create<TodoStore>()((set, get) => {
  const places = new NotePlaces();
  /** Bumped by every parse and removal of a file, so an older scan result never lands on a newer one. */
  const versions = new Map<string, number>();
  /** Notes whose folder path a scan derived, and which therefore follows renames and moves. */
  const scanPaths = new Map<string, ScanPath>();
  let pending: Parse[] = [];
  let commitTimer: ReturnType<typeof setTimeout> | undefined;
  let lastCommit = 0;
  let commitInterval = COMMIT_INTERVAL_MS;
  let runningScans = 0;

  const versionOf = (fileId: string) => versions.get(fileId) ?? 0;
  const bump = (fileId: string) => versions.set(fileId, versionOf(fileId) + 1);

  /** Replaces the tasks of every parsed file (the last parse of a file counts) and marks the files scanned. */
  function apply(parses: Parse[]): void {
    const latest = new Map<string, Parse>();
    for (const parse of parses) {
      latest.delete(parse.fileId);
      latest.set(parse.fileId, parse);
      bump(parse.fileId);
      if (parse.scanPath) scanPaths.set(parse.fileId, parse.scanPath);
    }
    set((s) => {
      const items = TodoItems.from(s.items).withFiles([...latest].map(([fileId, { tasks }]) => [fileId, tasks] as const));
      const scannedIds = new Set(s.scannedIds);
      for (const fileId of latest.keys()) scannedIds.add(fileId);
      return { items, scannedIds };
    });
  }

  function commitPending(): void {
    clearTimeout(commitTimer);
    commitTimer = undefined;
    const current = pending.filter((parse) => parse.version === versionOf(parse.fileId));
    pending = [];
    const start = performance.now();
    if (current.length > 0) apply(current);
    lastCommit = performance.now();
    commitInterval = Math.max(COMMIT_INTERVAL_MS, (lastCommit - start) * COMMIT_COST_SHARE);
  }

  function queueParse(parse: Parse): void {
    pending.push(parse);
    const since = performance.now() - lastCommit;
    if (since >= commitInterval) commitPending();
    else commitTimer ??= setTimeout(commitPending, commitInterval - since);
  }

  /** Drops the tasks of `fileIds`; `unscan` also lets a later scan read them again. */
  function removeFiles(fileIds: ReadonlySet<string>, unscan: boolean): void {
    for (const fileId of fileIds) {
      bump(fileId);
      scanPaths.delete(fileId);
    }
    set((s) => {
      const current = TodoItems.from(s.items);
      const touched = [...fileIds].some((id) => current.hasFile(id));
      const scannedIds = unscan && [...fileIds].some((id) => s.scannedIds.has(id))
        ? new Set([...s.scannedIds].filter((id) => !fileIds.has(id)))
        : s.scannedIds;
      if (!touched) return scannedIds === s.scannedIds ? s : { scannedIds };
      return { items: current.withoutFiles(fileIds), scannedIds };
    });
  }

  // --- following the workspace tree ---------------------------------------------------------

  /**
   * Drops the tasks of notes that left the tree and un-marks them (and scanned folders
   * that left) so that a later scan reads them again; renamed and moved notes keep their
   * tasks under their new name and, for scanned notes, their new folder path.
   */
  function followTree(tree: TreeView): void {
    const { scannedIds } = get();
    const items = TodoItems.from(get().items);
    const survey = places.survey(tree);
    const paths = new Map<readonly string[], string>();
    const pathOf = (folders: readonly string[]) => {
      let path = paths.get(folders);
      if (path === undefined) paths.set(folders, (path = folders.map((id) => places.nameOf(tree, id) ?? id).join('/')));
      return path;
    };
    const gone = new Set<string>();
    const moved = new Map<string, { fileName: string; folderPath: string }>();
    for (const [fileId, tasks] of items.byFile()) {
      const scanPath = scanPaths.get(fileId);
      const where = survey.whereabouts(fileId, scanPath?.topId);
      if (where.kind === 'gone') gone.add(fileId);
      if (where.kind !== 'placed') continue;
      const first = tasks[0]!;
      const fileName = places.nameOf(tree, fileId) ?? first.fileName;
      const folderPath = scanPath ? pathOf(where.folders) : first.folderPath;
      if (fileName !== first.fileName || folderPath !== first.folderPath) moved.set(fileId, { fileName, folderPath });
    }
    for (const id of [...places.ids()]) {
      if (!items.hasFile(id) && scannedIds.has(id) && survey.whereabouts(id).kind === 'gone') gone.add(id);
    }
    for (const id of gone) places.forget(id);
    if (gone.size > 0) removeFiles(gone, true);
    if (moved.size === 0) return;
    for (const [fileId, { folderPath }] of moved) {
      const scanPath = scanPaths.get(fileId);
      if (scanPath) scanPaths.set(fileId, { ...scanPath, path: folderPath });
    }
    set((s) => ({
      items: TodoItems.from(s.items).withUpdatedFiles((fileId, tasks) => {
        const change = moved.get(fileId);
        return change && tasks.map((task) => ({ ...task, ...change }));
      }),
    }));
  }

  // Only a new listing can show that an entry left or changed its name; a copy of the
  // state that keeps every listing needs no look.
  let followedListings = new Set<readonly FileNode[]>();
  const listingsOf = (tree: TreeView) => [...tree.directories.map((d) => d.children), ...Object.values(tree.folderChildren)];

  // Followed between changes of entries, never in the middle of one: a move lists the
  // folder it left before the folder it went to, and the note is nowhere in between.
  let followQueued = false;
  // A folder being locked or decrypted refuses tree turns until it is done; the follow
  // waits for that instead of being refused at every change the operation makes.
  let followAfterBusy = false;
  const anyFolderBusy = () => Object.keys(useFileSystemStore.getState().busyFolders).length > 0;
  function scheduleFollow(): void {
    if (followQueued) return;
    if (anyFolderBusy()) {
      followAfterBusy = true;
      return;
    }
    followQueued = true;
    const roots = useFileSystemStore.getState().directories.map((d) => d.id);
    inTreeTurn(roots, async () => {
      followQueued = false;
      const tree = workspaceTree();
      followedListings = new Set(listingsOf(tree));
      followTree(tree);
    }).catch((error: unknown) => {
      // Busy or stuck folders: the next change of the tree tries again.
      followQueued = false;
      console.warn('[todoStore] could not follow the tree:', error);
    });
  }

  useFileSystemStore.subscribe((state, previous) => {
    if (followAfterBusy && state.busyFolders !== previous.busyFolders && !anyFolderBusy()) {
      followAfterBusy = false;
      scheduleFollow();
      return;
    }
    if (state.directories === previous.directories && state.folderChildren === previous.folderChildren) return;
    const listings = listingsOf(state);
    if (listings.length === followedListings.size && listings.every((l) => followedListings.has(l))) return;
    scheduleFollow();
  });

  // Locked notes, by id, with where their tasks were shown: parsed again once the
  // workspace holds their plaintext (unlocked) and only then.
  const lockedAway = new Map<string, { fileName: string; folderPath: string }>();

  /** Ciphertext carries no tasks: an encrypted note is parsed from its unlocked text, or waits for it. */
  function readableText(fileId: string, fileName: string, folderPath: string, stored: string): string | undefined {
    if (!isEncryptedText(stored)) return stored;
    const plain = unlockedText(fileId);
    if (plain === undefined) lockedAway.set(fileId, { fileName, folderPath });
    return plain;
  }

  eventBus.on('files-locked', () => {
    const locked = encryptedNoteIds();
    const items = TodoItems.from(get().items);
    for (const [fileId, tasks] of items.byFile()) {
      if (locked.has(fileId)) lockedAway.set(fileId, { fileName: tasks[0]!.fileName, folderPath: tasks[0]!.folderPath });
    }
    if (locked.size > 0) removeFiles(new Set(locked), false);
  });

  useFileSystemStore.subscribe((state, previous) => {
    if (state.fileContents === previous.fileContents || lockedAway.size === 0) return;
    for (const [fileId, { fileName, folderPath }] of [...lockedAway]) {
      const text = unlockedText(fileId);
      if (text === undefined) continue;
      lockedAway.delete(fileId);
      get().parseFileForTodos(fileId, fileName, folderPath, text);
    }
  });

  return {
    items: TodoItems.EMPTY,
    scannedIds: new Set(),
    isScanning: false,

    parseFileForTodos(fileId, fileName, folderPath, text) {
      const tasks = parseTodos(text, fileId, fileName, folderPath);
      // The path of a scanned note keeps following the tree only while callers keep using it.
      if (scanPaths.get(fileId)?.path !== folderPath) scanPaths.delete(fileId);
      // Where the tree has the note now, so it can be followed from here on.
      places.whereabouts(workspaceTree(), fileId);
      const state = get();
      if (state.scannedIds.has(fileId) && sameTasks(TodoItems.from(state.items).tasksOf(fileId), tasks)) {
        // Nothing to show anew, but a scan result read before this text must still lose.
        bump(fileId);
        return;
      }
      apply([{ fileId, tasks, version: versionOf(fileId) }]);
    },

    removeFile(fileId) {
      removeFiles(new Set([fileId]), false);
    },

    markScanned(id) {
      if (get().scannedIds.has(id)) return;
      set((s) => ({ scannedIds: new Set(s.scannedIds).add(id) }));
    },

    isScanned(id) {
      return get().scannedIds.has(id);
    },

    getItemsByFile(fileId) {
      return [...TodoItems.from(get().items).tasksOf(fileId)];
    },

    getAllItems() {
      return [...get().items.values()];
    },

    async scanFile(fileId, fileName, folderPath) {
      if (get().scannedIds.has(fileId) || !isMarkdownNote(fileName)) return;
      try {
        const service = await resolveServiceForEntry(fileId);
        const version = versionOf(fileId);
        const stored = await service.readFile(fileId);
        // The editor parsed newer text meanwhile.
        if (versionOf(fileId) !== version) return;
        const text = readableText(fileId, fileName, folderPath, stored);
        if (text !== undefined) get().parseFileForTodos(fileId, fileName, folderPath, text);
      } catch (error) {
        console.warn(`[todoStore] could not scan ${fileName}:`, error);
        toast.error(formatMessage(messages.TODO_SCAN_FAILED, { name: fileName, message: errorText(error) }));
      }
    },

    async scanDirectory(folderId, folderName) {
      if (isInEncryptedFolder(folderId)) {
        toast.error(messages.TODO_SCAN_ENCRYPTED);
        return;
      }
      // A count rather than a flag: with two scans running, the first to end must not
      // report that nothing is scanning any more.
      runningScans++;
      set({ isScanning: true });
      const listed: string[] = [];
      const failures: unknown[] = [];
      let firstNote = true;
      let topIsEncrypted = false;
      let source: ReturnType<typeof resolveSourceForEntry> | undefined;

      try {
        source = resolveSourceForEntry(folderId);
        const service = await fileServiceFor(source);
        places.recordFolder(workspaceTree(), folderId, folderName);

        const processNote = async (note: FileNode, path: string, alone: boolean) => {
          if (get().scannedIds.has(note.id)) return;
          const version = versionOf(note.id);
          let stored: string;
          try {
            stored = await service.readFile(note.id);
          } catch (error) {
            console.warn(`[todoStore] could not scan ${note.name}:`, error);
            failures.push(error);
            return;
          }
          const text = readableText(note.id, note.name, path, stored);
          if (text === undefined) return;
          const tasks = parseTodos(text, note.id, note.name, path);
          queueParse({ fileId: note.id, tasks, version, scanPath: { topId: folderId, path } });
          if (alone) commitPending();
        };

        const visit = async (id: string, path: string, isTop: boolean): Promise<void> => {
          if (!isTop && isInEncryptedFolder(id)) return;
          const entries = await service.listDirectory(id);
          // An encrypted folder holds nothing but ciphertext: skip it and all below it.
          if (entries.some(isMarkerFile)) {
            topIsEncrypted = isTop;
            return;
          }
          for (const entry of entries) listed.push(entry.id);
          places.recordListing(workspaceTree(), id, entries);
          const notes = entries.filter((e) => e.type === 'file' && isMarkdownNote(e.name));
          // The first note of a scan is read and shown on its own, before the pool starts.
          if (firstNote && notes.length > 0) {
            firstNote = false;
            await processNote(notes.shift()!, path, true);
          }
          await runWithLimit(notes, SCAN_READ_LIMIT, (note) => processNote(note, path, false));
          for (const entry of entries) {
            if (entry.type === 'folder') await visit(entry.id, `${path}/${entry.name}`, false);
          }
        };

        await visit(folderId, folderName, true);
        commitPending();
        if (topIsEncrypted) {
          toast.error(messages.TODO_SCAN_ENCRYPTED);
        } else if (failures.length === 0) {
          get().markScanned(folderId);
        } else {
          toast.error(
            formatMessage(messages.TODO_SCAN_FILES_FAILED, {
              count: failures.length,
              name: folderName,
              message: errorText(failures[0]),
            }),
          );
        }
      } catch (error) {
        commitPending();
        console.warn(`[todoStore] could not scan ${folderName}:`, error);
        toast.error(formatMessage(messages.TODO_SCAN_FAILED, { name: folderName, message: errorText(error) }));
      } finally {
        runningScans--;
        set({ isScanning: runningScans > 0 });
        if (source !== undefined && source !== 'local') rememberCloudSources(listed, source);
      }
    },
  };
});

/** The index as the rest of the interface names it. */
export const todoStore = useTodoStore;

// Quick files are read into the index as they come and go: no folder scan reaches them.
followLooseFiles(() => useTodoStore.getState(), looseFilesStore);
