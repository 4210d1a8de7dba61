// Test support for the kill stress run: the operations it mixes, each planned against the
// model (what it changes, and the model after it) and then carried out through the
// workspace store the way the interface does it: saves, to-do ticks written back into
// notes, renames of notes and folders, moves inside an opened folder and between the two,
// and locking, re-keying or decrypting a folder.
import type { WorkspaceStore } from './hostKillRounds';
import { entryIdAt } from './hostWorkspace';
import {
  bigText,
  clone,
  folderPath,
  notePath,
  smallText,
  tickedText,
  VAULT_NAME,
  VAULT_PASSWORD,
  type InFlight,
  type Model,
  type NoteState,
  type RootKey,
} from './stressModel';

export const OPERATION_KINDS = [
  'save',
  'save 2 MB',
  'tick',
  'rename note',
  'rename folder',
  'move in folder',
  'move across folders',
  'folder encryption',
] as const;
export type OperationKind = (typeof OPERATION_KINDS)[number];

export interface OperationContext {
  store: WorkspaceStore;
  rootIds: Record<RootKey, string>;
  /** Ticks a task as the to-do list does; reports its failures as error toasts. */
  toggleTodo(item: import('../../todo/todoParser').TodoItem): Promise<void>;
  parseTodos: typeof import('../../todo/todoParser').parseTodos;
}

export interface PlannedOperation extends InFlight {
  kind: OperationKind;
  /** What it does, for a failure report. */
  description: string;
  run(context: OperationContext): Promise<void>;
}

const other = (root: RootKey): RootKey => (root === 'near' ? 'far' : 'near');

/** The notes that may be saved, ticked, renamed or moved: everything but the vault's. */
const looseNotes = (model: Model) => Object.keys(model.notes).filter((key) => model.notes[key]!.place.folder !== 'vault');
const smallNotes = (model: Model) => looseNotes(model).filter((key) => tickedText(model.notes[key]!.text) !== null);
/** Notes that move about; the others stay in their folder so that "Projects" is never empty. */
const movableNotes = (model: Model) => looseNotes(model).filter((key) => !key.startsWith('p'));
/** Movable notes with another folder in their opened folder: "Projects" and its top. */
const movableInFolder = (model: Model) =>
  movableNotes(model).filter((key) => {
    const { place } = model.notes[key]!;
    return place.folder === 'projects' || model.projects.root === place.root;
  });
const inProjects = (model: Model) => Object.keys(model.notes).filter((key) => model.notes[key]!.place.folder === 'projects');

async function idAt(context: OperationContext, root: RootKey, path: string): Promise<string> {
  return path === '' ? context.rootIds[root] : entryIdAt(context.store, context.rootIds[root], path);
}

const noteId = (context: OperationContext, model: Model, note: NoteState) =>
  idAt(context, note.place.root, notePath(model, note.place));

/** The next operation: its kind drawn from `random` among those the model allows. */
export function planOperation(model: Model, random: () => number, serial: number): PlannedOperation {
  const pick = <T>(items: readonly T[]): T => items[Math.floor(random() * items.length)]!;
  const kinds = OPERATION_KINDS.filter((kind) => kind !== 'move in folder' || movableInFolder(model).length > 0);
  const kind = pick(kinds);
  const before = clone(model);
  const after = clone(model);
  const plan = (touched: string[], description: string, run: PlannedOperation['run'], crossRoot = false): PlannedOperation => ({
    kind,
    before,
    after,
    touched,
    crossRoot,
    description,
    run,
  });

  switch (kind) {
    case 'save':
    case 'save 2 MB': {
      const key = kind === 'save' ? pick(smallNotes(model)) : 'big';
      const note = after.notes[key]!;
      const mark = /^- \[(.)\]/m.exec(note.text)?.[1] ?? ' ';
      note.text = kind === 'save' ? smallText(key, serial, mark) : bigText(key, serial);
      const text = note.text;
      return plan([key], `save ${key} as version ${serial}`, async (context) => {
        await context.store.getState().saveFile(await noteId(context, before, before.notes[key]!), text);
      });
    }
    case 'tick': {
      const key = pick(smallNotes(model));
      const note = before.notes[key]!;
      after.notes[key]!.text = tickedText(note.text)!;
      return plan([key], `tick the task of ${key}`, async (context) => {
        const id = await noteId(context, before, note);
        const folder = folderPath(before, note.place.folder);
        const [item] = context.parseTodos(note.text, id, note.place.name, folder);
        await context.toggleTodo(item!);
      });
    }
    case 'rename note': {
      const key = pick(looseNotes(model));
      const name = `${key} r${serial}.md`;
      after.notes[key]!.place.name = name;
      return plan([key], `rename ${key} to ${name}`, async (context) => {
        const renamed = await context.store.getState().renameFile(await noteId(context, before, before.notes[key]!), name);
        if (!renamed) throw new Error('the rename was refused');
      });
    }
    case 'rename folder': {
      const name = `Projects r${serial}`;
      after.projects.name = name;
      return plan(inProjects(model), `rename ${model.projects.name} to ${name}`, async (context) => {
        const id = await idAt(context, before.projects.root, before.projects.name);
        const renamed = await context.store.getState().renameFile(id, name);
        if (!renamed) throw new Error('the rename was refused');
      });
    }
    case 'move in folder': {
      const key = pick(movableInFolder(model));
      const note = after.notes[key]!;
      const into = note.place.folder === 'top' ? 'projects' : 'top';
      note.place.folder = into;
      const root = note.place.root;
      return plan([key], `move ${key} to ${into} in ${root}`, async (context) => {
        const target = await idAt(context, root, folderPath(before, into));
        await context.store.getState().moveFile(await noteId(context, before, before.notes[key]!), target);
      });
    }
    case 'move across folders': {
      const key = pick([...movableNotes(model), 'Projects']);
      const from = key === 'Projects' ? model.projects.root : model.notes[key]!.place.root;
      const to = other(from);
      let touched: string[];
      let source: (context: OperationContext) => Promise<string>;
      if (key === 'Projects') {
        after.projects.root = to;
        touched = inProjects(model);
        for (const note of touched) after.notes[note]!.place.root = to;
        source = (context) => idAt(context, from, before.projects.name);
      } else {
        after.notes[key]!.place = { ...after.notes[key]!.place, root: to, folder: 'top' };
        touched = [key];
        source = (context) => noteId(context, before, before.notes[key]!);
      }
      return plan(
        touched,
        `move ${key} from ${from} to ${to}`,
        async (context) => {
          const { rootIds, store } = context;
          await store.getState().crossDirectoryTransfer(await source(context), rootIds[from], rootIds[to], rootIds[to], 'move');
        },
        true,
      );
    }
    case 'folder encryption': {
      after.vault = model.vault === 'finished' ? 'plain' : 'finished';
      after.vaultSealed = after.vault === 'plain' ? 0 : Object.values(model.notes).filter((n) => n.place.folder === 'vault').length;
      // A lock writes a new marker, clearing the drafts that a lock cut short left.
      if (model.vault === 'plain') after.markerDrafts = [];
      const action = model.vault === 'plain' ? 'lock' : model.vault === 'unfinished' ? 'finish locking' : 'decrypt';
      return plan([], `${action} the vault`, async (context) => {
        const state = () => context.store.getState();
        const vault = await idAt(context, 'near', VAULT_NAME);
        if (before.vault !== 'plain') await state().unlockFolder(vault, VAULT_PASSWORD);
        if (before.vault === 'plain') await state().lockFolder(vault, VAULT_PASSWORD);
        // Locking again over an unfinished lock is the password change to the same password.
        else if (before.vault === 'unfinished') await state().changeFolderPassword(vault, VAULT_PASSWORD);
        else await state().decryptFolder(vault);
      });
    }
  }
}
