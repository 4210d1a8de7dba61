// @vitest-environment jsdom
// The interface on the real host when the disk fills up or a folder turns read-only part
// way: a note's save, a tree copy or move of a folder, and locking, decrypting and
// re-keying a folder. Whatever fails says so in the words the app uses, the text typed
// stays in the editor, the bytes on the disk stay whole (each note its old text, its new
// one, or sealed to one of them), and nothing half written or temporary is left. The disk
// is a small tmpfs where the machine allows mounting, otherwise the host's file-size limit
// (smallDisk.ts says which; the title of the suite names it).
import 'fake-indexeddb/auto';
import { chmodSync, chownSync, existsSync, mkdirSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { rm } from 'node:fs/promises';
import { join, relative } from 'node:path';
import { afterEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import type { FileNode } from '../services/fileService';
import { HOST_BINARY, startStdioHost, UNPRIVILEGED_ID, type StdioHost } from '../services/testing/stdioHost';
import { formatMessage, messages } from '../shell/messages';
import { makeNotesFolders, writeNoteFiles } from '../testing/noteFolders';
import { filesBelow, makeSmallDisk, smallDiskKind, type SmallDisk } from '../testing/smallDisk';
import { editorTexts } from '../editor/editorTexts';
import { decryptText, isEncryptedText, MARKER_CHECK, MARKER_FILE_NAME, MARKER_UNFINISHED } from './encryptedNote';

const isRoot = process.getuid?.() === 0;
const DISK_BYTES = 2 * 1024 * 1024;
/** Left free once the disk is filled: less than any of the big texts below. */
const ROOM = 16 * 1024;
const PASSWORD = 'full disk password';

const OLD_NOTE = `# Kept\n${'old line of the note\n'.repeat(1200)}`;
const TYPED = `\n${'typed while the disk was full\n'.repeat(9000)}`;

const cleanups: Array<() => Promise<void> | void> = [];
afterEach(async () => {
  // The disk is released last: a host still running keeps files open on it.
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
  vi.restoreAllMocks();
  localStorage.clear();
});

function chownTree(path: string): void {
  chownSync(path, UNPRIVILEGED_ID, UNPRIVILEGED_ID);
  if (!statSync(path).isDirectory()) return;
  for (const name of readdirSync(path)) chownTree(join(path, name));
}

/**
 * A folder "notes" opened in a fresh interface on a fresh host, with `files` in it; its
 * folder "Small" is the small disk. `before` runs once the files are there and the host is
 * not yet started (permission changes of the test, as root).
 */
async function openWorkspace(
  files: Record<string, string | null>,
  options: { unprivileged?: boolean; before?: (path: (p: string) => string) => void } = {},
) {
  const { dir, notes, config } = await makeNotesFolders('mirel-full-disk-');
  cleanups.push(() => rm(dir, { recursive: true, force: true }));
  mkdirSync(join(notes, 'Small'));
  const disk: SmallDisk = makeSmallDisk(join(notes, 'Small'), DISK_BYTES, HOST_BINARY);
  cleanups.push(() => disk.release());
  const path = (p: string) => join(notes, p);
  await writeNoteFiles(notes, files);
  if (options.unprivileged) {
    chownTree(notes);
    chownTree(config);
  }
  options.before?.(path);
  const host: StdioHost = await startStdioHost({ configHome: config, pickFolder: notes, unprivileged: options.unprivileged });
  cleanups.push(() => host.stop());

  vi.resetModules();
  const { useFileSystemStore: store } = await import('./fileSystemStore');
  const { toast } = await import('sonner');
  const toasts = {
    error: vi.spyOn(toast, 'error').mockImplementation(() => 'toast'),
    success: vi.spyOn(toast, 'success').mockImplementation(() => 'toast'),
  } satisfies Record<string, MockInstance>;
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  await store.getState().addDirectory();
  const rootId = store.getState().directories[0]!.id;

  const childrenOf = (folderId: string): FileNode[] => {
    const state = store.getState();
    return state.directories.find((d) => d.id === folderId)?.children ?? state.folderChildren[folderId] ?? [];
  };
  const idOf = async (p: string): Promise<string> => {
    let folder = rootId;
    for (const name of p.split('/')) {
      if (!childrenOf(folder).some((n) => n.name === name)) await store.getState().expandFolder(folder);
      const node = childrenOf(folder).find((n) => n.name === name);
      if (!node) throw new Error(`${p}: no ${name}`);
      folder = node.id;
    }
    return folder;
  };
  const shown = (kind: keyof typeof toasts) => toasts[kind].mock.calls.map((call) => call[0] as string);
  /** Every file below a folder of the workspace with its bytes, the disk's filler left out. */
  const filesIn = (folder: string): Record<string, string> =>
    Object.fromEntries(
      filesBelow(path(folder))
        .filter((name) => statSync(join(path(folder), name)).isFile())
        .map((name) => [name, readFileSync(join(path(folder), name), 'utf8')]),
    );
  return { host, store, disk, rootId, idOf, childrenOf, shown, path, filesIn, notes };
}

type Workspace = Awaited<ReturnType<typeof openWorkspace>>;

interface Needs {
  /** Run the host as an unprivileged user (needs root). */
  unprivileged?: boolean;
  /** Only a tmpfs makes this case; under the file-size limit it is skipped. */
  needsTmpfs?: boolean;
}
const canRun = (c: Needs) => (!c.unprivileged || isRoot) && (!c.needsTmpfs || smallDiskKind() === 'tmpfs');

/** The message a failure on this machine's full disk ends with. */
const noSpace = (disk: SmallDisk) => `(os error ${disk.noSpaceCode})`;

describe(`on a disk that fills up (${smallDiskKind()})`, { timeout: 120_000 }, () => {
  describe('a note saved from its editor', () => {
    interface SaveCase extends Needs {
      name: string;
      note: string;
      before?: (path: (p: string) => string) => void;
    }
    const cases: SaveCase[] = [
      { name: 'replaced through a temporary file', note: 'Small/note.md', unprivileged: false },
      {
        // The host writes this note in place: the room for the new text has to be taken
        // before the old text is written over.
        name: 'written in place, its folder refusing new files',
        note: 'Small/Shared/note.md',
        unprivileged: true,
        // No file-size limit can be put on another user's running host without privileges root here lacks.
        needsTmpfs: true,
        before: (path) => {
          chownSync(path('Small/Shared'), 0, 0);
          chmodSync(path('Small/Shared'), 0o755);
          chmodSync(path('Small/Shared/note.md'), 0o666);
        },
      },
    ];

    it.for(cases)('$name: fails with the save-failed message, keeps the typed text and the old bytes, and saves once there is room', async (c, { skip }) => {
      if (!canRun(c)) return skip();
      const ws = await openWorkspace({ [c.note]: OLD_NOTE }, { unprivileged: c.unprivileged, before: c.before });
      const { NoteController } = await import('../editor/noteController');
      const { appNoteServices } = await import('../editor/noteServices');
      const { editorStore } = await import('../editor/editorStore');
      const id = await ws.idOf(c.note);
      await ws.store.getState().openFile(id);
      const parent = document.createElement('div');
      document.body.append(parent);
      const editor = new NoteController({ parent, services: appNoteServices, showLineNumbers: false, remoteImagePreview: false });
      cleanups.push(() => editor.dispose());
      editor.open(id, 'note.md');
      await vi.waitFor(() => expect(editor.fullText()).toBe(OLD_NOTE));

      ws.disk.fill(ROOM);
      editor.view.dispatch({ changes: { from: editor.view.state.doc.length, insert: TYPED }, userEvent: 'input.type' });
      await editor.saveNow();

      const status = () => editorStore.getState().fileStatus[id];
      expect(status()?.saveStatus).toBe('error');
      expect(status()?.dirty).toBe(true);
      const [toast, ...more] = ws.shown('error');
      expect(more).toEqual([]);
      const prefix = formatMessage(editorTexts.saveFailed, { message: `failed to save ${ws.path(c.note)}: ` });
      expect(toast?.startsWith(prefix) && toast.endsWith(noSpace(ws.disk)), toast).toBe(true);
      expect(editor.fullText()).toBe(OLD_NOTE + TYPED);
      expect(ws.filesIn('Small')).toEqual({ [relative('Small', c.note)]: OLD_NOTE });

      ws.disk.empty();
      await editor.saveNow();
      expect(status()?.saveStatus).toBe('saved');
      expect(ws.filesIn('Small')).toEqual({ [relative('Small', c.note)]: OLD_NOTE + TYPED });
    });
  });

  describe('a folder copied or moved onto the disk', () => {
    const ALBUM: Record<string, string> = {
      'Source/Album/a.md': '# A\n',
      'Source/Album/Inner/b.md': '# B\n',
      'Source/Album/picture.png': 'p'.repeat(300 * 1024),
      'Source/Album/z.md': '# Z\n',
    };
    interface TransferCase extends Needs {
      name: string;
      /** Drops the folder onto the disk the way the sidebar does. */
      run: (ws: Workspace, album: string) => Promise<void>;
      /** The sidebar's failure message. */
      message: string;
    }
    const cases: TransferCase[] = [
      {
        name: 'copied from the move-or-copy dialog',
        run: async (ws, album) => {
          const { transferEntry } = await import('../shell/sidebar/fileOperations');
          const target = { kind: 'folder' as const, id: await ws.idOf('Small'), name: 'Small', rootId: ws.rootId };
          await transferEntry({ id: album, name: 'Album', sourceRootId: ws.rootId, target }, 'copy');
        },
        message: messages.FILE_TREE_TRANSFER_FAILED,
      },
      {
        // The disk is another file system: the move is a copy, then the source is deleted.
        name: 'moved by a drop onto a folder on it',
        needsTmpfs: true,
        run: async (ws, album) => {
          const { moveByDrop } = await import('../shell/sidebar/fileOperations');
          const small = await ws.idOf('Small');
          await moveByDrop({ kind: 'move', id: album, name: 'Album', targetId: small, targetName: 'Small', toRoot: false });
        },
        message: messages.FILE_TREE_MOVE_FAILED,
      },
    ];

    it.for(cases)('$name: the partial copy is removed, the failure is shown, the source stays whole', async (c, { skip }) => {
      if (!canRun(c)) return skip();
      const ws = await openWorkspace({ ...ALBUM, 'Small/kept.md': OLD_NOTE });
      const album = await ws.idOf('Source/Album');
      await ws.idOf('Small');
      ws.disk.fill(ROOM);

      await c.run(ws, album);

      const shown = ws.shown('error');
      expect(shown).toHaveLength(1);
      const [prefix] = formatMessage(c.message, { message: '\u0000' }).split('\u0000');
      expect(shown[0]!.startsWith(prefix!) && shown[0]!.endsWith(noSpace(ws.disk)), shown[0]).toBe(true);
      expect(ws.shown('success')).toEqual([]);
      expect(ws.filesIn('Small')).toEqual({ 'kept.md': OLD_NOTE });
      expect(filesBelow(ws.path('Small'))).toEqual(['kept.md']);
      expect(ws.filesIn('Source')).toEqual(Object.fromEntries(Object.entries(ALBUM).map(([p, text]) => [relative('Source', p), text])));
      expect(ws.childrenOf(await ws.idOf('Small')).map((n) => n.name)).toEqual(['kept.md']);
    });
  });

  describe('a folder locked', () => {
    /** Notes big enough that a few of them sealed fill what is left of the disk. */
    const VAULT: Record<string, string> = Object.fromEntries(
      Array.from({ length: 8 }, (_, i) => [`Small/Vault/note ${i}.md`, `# Note ${i}\n${`line ${i} of the note\n`.repeat(700)}`]),
    );
    const vaultFiles = () => Object.keys(VAULT).map((p) => relative('Small/Vault', p));

    /** Each note is its text or sealed to it; returns how many are sealed. */
    async function checkNotes(ws: Workspace): Promise<number> {
      let sealed = 0;
      for (const [path, text] of Object.entries(VAULT)) {
        const onDisk = readFileSync(ws.path(path), 'utf8');
        if (isEncryptedText(onDisk)) {
          expect(await decryptText(onDisk, PASSWORD), path).toBe(text);
          sealed++;
        } else {
          expect(onDisk, path).toBe(text);
        }
      }
      return sealed;
    }

    interface LockCase extends Needs {
      name: string;
      /** What to do to the disk as the lock reaches a note (1-based), or starts undoing. */
      onNote?: { at: number; fault: (ws: Workspace) => void };
      onUndo?: (ws: Workspace) => void;
      locked: boolean;
      /** The error toasts, given the failing note's error suffix. */
      errors: (suffix: string) => RegExp[];
      /** After the lock: all notes sealed, none, or some. */
      sealed: 'all' | 'none' | 'some';
      marker: 'finished' | 'unfinished' | 'none';
    }
    const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    /** The toast of the note whose sealing did not fit, its error ending in `suffix`. */
    const failedNote = (name: string, suffix: string) =>
      new RegExp(`^${escape(formatMessage(messages.ENCRYPT_FILE_FAILED, { name, message: 'failed to save ' }))}.*${escape(suffix)}$`);
    const unfinished = new RegExp(`^${escape(formatMessage(messages.ENCRYPT_LOCK_UNFINISHED, { name: 'Vault' }))}$`);
    const cases: LockCase[] = [
      {
        // Two notes are sealed; the third, sealed, no longer fits.
        name: 'the disk fills half way, the undo finds room',
        onNote: { at: 3, fault: (ws) => ws.disk.fill(ROOM) },
        locked: false,
        errors: (suffix) => [failedNote('note 2.md', suffix)],
        sealed: 'none',
        marker: 'none',
      },
      {
        // Nothing can be put back: the folder stays marked as a lock that did not finish.
        name: 'the disk fills half way and stays full through the undo',
        onNote: { at: 3, fault: (ws) => ws.disk.fill(ROOM) },
        onUndo: (ws) => ws.disk.fill(0),
        locked: false,
        errors: (suffix) => [failedNote('note 2.md', suffix), unfinished],
        sealed: 'some',
        marker: 'unfinished',
      },
      {
        // The notes are the user's to write: the host writes them in place from then on.
        name: 'the folder is made read-only half way',
        onNote: { at: 4, fault: (ws) => chmodSync(ws.path('Small/Vault'), 0o555) },
        unprivileged: true,
        locked: true,
        errors: () => [],
        sealed: 'all',
        marker: 'finished',
      },
    ];

    it.for(cases)('$name', async (c, { skip }) => {
      if (!canRun(c)) return skip();
      const ws = await openWorkspace(VAULT, { unprivileged: c.unprivileged });
      const vault = await ws.idOf('Small/Vault');
      let undoing = false;
      const progress = (current: number, _total: number, _name: string, phase?: 'rolling-back') => {
        if (phase === 'rolling-back' && !undoing) {
          undoing = true;
          c.onUndo?.(ws);
        } else if (!phase && current === c.onNote?.at) {
          c.onNote.fault(ws);
        }
      };

      const locked = await ws.store.getState().lockFolder(vault, PASSWORD, progress);

      expect(locked).toBe(c.locked);
      const errors = ws.shown('error');
      const expected = c.errors(noSpace(ws.disk));
      expect(errors).toHaveLength(expected.length);
      expected.forEach((pattern, i) => expect(errors[i]).toMatch(pattern));
      const sealed = await checkNotes(ws);
      if (c.sealed === 'all') expect(sealed).toBe(vaultFiles().length);
      if (c.sealed === 'none') expect(sealed).toBe(0);
      if (c.sealed === 'some') expect(sealed).toBeGreaterThan(0);
      const markerPath = ws.path(`Small/Vault/${MARKER_FILE_NAME}`);
      if (c.marker === 'none') {
        expect(existsSync(markerPath)).toBe(false);
      } else {
        const marker = await decryptText(readFileSync(markerPath, 'utf8'), PASSWORD);
        expect(marker === MARKER_UNFINISHED ? 'unfinished' : 'finished').toBe(c.marker);
      }
      expect(filesBelow(ws.path('Small/Vault')).filter((n) => !vaultFiles().includes(n) && n !== MARKER_FILE_NAME)).toEqual([]);
      expect(ws.store.getState().encryptedFolders.has(vault)).toBe(c.marker !== 'none');

      // Once there is room again the folder is finished either way: decrypted where the lock
      // was left unfinished, locked again where it was undone.
      ws.disk.empty();
      if (c.locked) return;
      if (c.marker === 'unfinished') {
        await ws.store.getState().decryptFolder(vault);
        expect(await checkNotes(ws)).toBe(0);
        expect(existsSync(markerPath)).toBe(false);
      } else {
        expect(await ws.store.getState().lockFolder(vault, PASSWORD)).toBe(true);
        expect(await checkNotes(ws)).toBe(vaultFiles().length);
      }
    });
  });

  describe('a locked folder decrypted or re-keyed as the disk fills up', () => {
    const VAULT: Record<string, string> = Object.fromEntries(
      Array.from({ length: 8 }, (_, i) => [`Small/Vault/note ${i}.md`, `# Note ${i}\n${`line ${i} of the note\n`.repeat(700)}`]),
    );

    /** How many notes are plain and how many open with each password; each is its own text either way. */
    async function notesOnDisk(ws: Workspace, passwords: string[]): Promise<Record<string, number>> {
      const counts: Record<string, number> = {};
      const count = (key: string) => (counts[key] = (counts[key] ?? 0) + 1);
      for (const [path, text] of Object.entries(VAULT)) {
        const onDisk = readFileSync(ws.path(path), 'utf8');
        if (!isEncryptedText(onDisk)) {
          expect(onDisk, path).toBe(text);
          count('plain');
          continue;
        }
        let opened: string | undefined;
        for (const password of passwords) {
          const plain = await decryptText(onDisk, password).catch(() => undefined);
          if (plain === undefined) continue;
          expect(plain, path).toBe(text);
          opened = password;
          break;
        }
        expect(opened, `${path} opens with none of the passwords`).toBeDefined();
        count(opened!);
      }
      return counts;
    }

    const NEW_PASSWORD = 'the new password';
    interface RunCase extends Needs {
      name: string;
      run: (ws: Workspace, vault: string, progress?: (current: number) => void) => Promise<void>;
      /** The notes after the run that hit the full disk at the fourth note, and after the second run. */
      partway: Record<string, number>;
      finished: Record<string, number>;
      partial: string;
      done: string;
      /** The marker after the second run: the password it opens with, or null when it is gone. */
      marker: string | null;
    }
    const cases: RunCase[] = [
      {
        name: 'decrypted: the notes written so far stay plain, the folder stays locked, a second run finishes',
        run: (ws, vault, progress) => ws.store.getState().decryptFolder(vault, progress),
        partway: { plain: 3, [PASSWORD]: 5 },
        finished: { plain: 8 },
        partial: formatMessage(messages.ENCRYPT_FOLDER_DECRYPT_PARTIAL, { failed: 5, total: 8 }),
        done: messages.ENCRYPT_FOLDER_DECRYPT_SUCCESS,
        marker: null,
      },
      {
        name: 're-keyed: the notes written so far keep the new password, the old one stays, a second run finishes',
        run: (ws, vault, progress) => ws.store.getState().changeFolderPassword(vault, NEW_PASSWORD, progress),
        partway: { [NEW_PASSWORD]: 3, [PASSWORD]: 5 },
        finished: { [NEW_PASSWORD]: 8 },
        partial: formatMessage(messages.ENCRYPT_FOLDER_REKEY_PARTIAL, { failed: 5, total: 8 }),
        done: messages.ENCRYPT_FOLDER_PASSWORD_CHANGED,
        marker: NEW_PASSWORD,
      },
    ];

    it.for(cases)('$name', async (c, { skip }) => {
      if (!canRun(c)) return skip();
      const ws = await openWorkspace(VAULT);
      const vault = await ws.idOf('Small/Vault');
      expect(await ws.store.getState().lockFolder(vault, PASSWORD)).toBe(true);
      const markerPath = ws.path(`Small/Vault/${MARKER_FILE_NAME}`);
      const markerBefore = readFileSync(markerPath, 'utf8');

      await c.run(ws, vault, (current) => current === 4 && ws.disk.fill(0));

      expect(ws.shown('error')).toEqual([c.partial]);
      expect(await notesOnDisk(ws, [PASSWORD, NEW_PASSWORD])).toEqual(c.partway);
      expect(readFileSync(markerPath, 'utf8')).toBe(markerBefore);
      expect(ws.store.getState().encryptedFolders.has(vault)).toBe(true);
      expect(filesBelow(ws.path('Small/Vault')).filter((n) => !n.endsWith('.md'))).toEqual([]);

      ws.disk.empty();
      await c.run(ws, vault);
      expect(ws.shown('error')).toEqual([c.partial]);
      expect(ws.shown('success').at(-1)).toBe(c.done);
      expect(await notesOnDisk(ws, [PASSWORD, NEW_PASSWORD])).toEqual(c.finished);
      if (c.marker === null) expect(existsSync(markerPath)).toBe(false);
      else expect(await decryptText(readFileSync(markerPath, 'utf8'), c.marker)).toBe(MARKER_CHECK);
    });
  });
});
