// Test support for the kill stress run: what two opened folders should hold. Every note
// names its key and version in its first line, so a copy is recognised wherever it lands;
// the model knows each note's place and text, and an operation under way knows the place
// and text it leads to. After a kill the folders are read straight from the disk and held
// against the model: each note is there, at its old or its new place, with its old or its
// new bytes; only a move between the two folders may leave it on both sides.
import { createHash } from 'node:crypto';
import { readdir, readFile, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { decryptText, isEncryptedText, MARKER_CHECK, MARKER_FILE_NAME, MARKER_UNFINISHED } from '../encryptedNote';

export type RootKey = 'near' | 'far';
export const ROOT_KEYS: readonly RootKey[] = ['near', 'far'];

/** The folder of a note: an opened folder's top, the movable "Projects" folder, or the folder that gets locked. */
export type NoteFolder = 'top' | 'projects' | 'vault';

export interface NotePlace {
  root: RootKey;
  folder: NoteFolder;
  name: string;
}

export interface NoteState {
  place: NotePlace;
  text: string;
}

export type VaultState = 'plain' | 'unfinished' | 'finished';

export interface Model {
  notes: Record<string, NoteState>;
  /** Where the "Projects" folder is: its opened folder and its name there. */
  projects: { root: RootKey; name: string };
  vault: VaultState;
  /** How many of the vault's notes are sealed: all once locked, none once decrypted, some after a cut. */
  vaultSealed: number;
  /** Hidden drafts of the vault's marker that a lock cut short left; the next lock clears them. */
  markerDrafts: string[];
}

/** An operation under way: the model before it and after it, and the notes it changes. */
export interface InFlight {
  kind: string;
  before: Model;
  after: Model;
  touched: readonly string[];
  /** A move between the two opened folders: a copy on each side is allowed. */
  crossRoot: boolean;
}

export const VAULT_NAME = 'Vault';
export const VAULT_PASSWORD = 'stress vault password';
const TASK = 'tick me';

/** A small note: its heading, a paragraph and one task with the checkbox `mark`. */
export function smallText(key: string, version: number, mark = ' '): string {
  return `# ${key} v${version}\n\nThe text of ${key} as version ${version} wrote it.\n\n- [${mark}] ${TASK}\n`;
}

/** About 2 MB of numbered lines after the heading, closed by the checksum of the lines above. */
export function bigText(key: string, version: number): string {
  const lines = Array.from({ length: 60_000 }, (_, i) => `${key} v${version} line ${String(i).padStart(6, '0')} of this version\n`);
  const body = `# ${key} v${version}\n${lines.join('')}`;
  return `${body}checksum ${createHash('sha256').update(body).digest('hex')}\n`;
}

const CHECKBOX_CYCLE: Record<string, string> = { ' ': '~', '~': 'x', x: ' ' };
const TASK_LINE = new RegExp(`^- \\[(.)\\] ${TASK}$`, 'm');

/** The text with its task ticked on to the next state; null for a note without the task. */
export function tickedText(text: string): string | null {
  const match = TASK_LINE.exec(text);
  if (!match) return null;
  return text.replace(TASK_LINE, `- [${CHECKBOX_CYCLE[match[1]!]}] ${TASK}`);
}

const HEADING = /^# (\S+) v(\d+)\n/;

/** The note key a text belongs to, or null for a text that is no note of the model. */
export function keyOf(text: string): string | null {
  return HEADING.exec(text)?.[1] ?? null;
}

/** The path of a folder of the model below its opened folder. */
export function folderPath(model: Model, folder: NoteFolder): string {
  return folder === 'top' ? '' : folder === 'projects' ? model.projects.name : VAULT_NAME;
}

/** The note's path below its opened folder. */
export function notePath(model: Model, place: NotePlace): string {
  const folder = folderPath(model, place.folder);
  return folder === '' ? place.name : `${folder}/${place.name}`;
}

export const where = (root: RootKey, path: string) => `${root}:${path}`;

export const clone = (model: Model): Model => structuredClone(model);

interface FoundCopy {
  root: RootKey;
  path: string;
  text: string;
  sealed: boolean;
}

export interface DiskReport {
  failures: string[];
  /** The copies found of each note. */
  copies: Map<string, FoundCopy[]>;
  /** Temporary files left beside notes, as root and path. */
  temps: { root: RootKey; path: string }[];
  vault: VaultState;
  vaultSealed: number;
  markerDrafts: string[];
  /** What became of the operation under way: all its changes, none of them, or some. */
  outcome: 'landed' | 'rolled back' | 'partly' | null;
}

const describeText = (text: string) =>
  `${text.length} chars starting ${JSON.stringify(text.slice(0, 40))}${text.length > 40 ? '…' : ''}`;

async function walk(root: string, below = ''): Promise<{ path: string; isFolder: boolean }[]> {
  const entries = await readdir(join(root, below), { withFileTypes: true });
  const found: { path: string; isFolder: boolean }[] = [];
  for (const entry of entries) {
    const path = below === '' ? entry.name : `${below}/${entry.name}`;
    found.push({ path, isFolder: entry.isDirectory() });
    if (entry.isDirectory()) found.push(...(await walk(root, path)));
  }
  return found;
}

const nameOfPath = (path: string) => path.slice(path.lastIndexOf('/') + 1);

/** Sealed texts read before, with what they decrypt to: a vault left alone costs no key derivations. */
const opened = new Map<string, string>();

async function decrypted(sealed: string): Promise<string> {
  let plain = opened.get(sealed);
  if (plain === undefined) {
    plain = await decryptText(sealed, VAULT_PASSWORD);
    opened.set(sealed, plain);
  }
  return plain;
}

/**
 * Reads both opened folders and holds them against the model and the operation under way
 * (null: none was). Decrypts sealed notes with the vault's password.
 */
export async function checkDisk(roots: Record<RootKey, string>, model: Model, inFlight: InFlight | null): Promise<DiskReport> {
  const failures: string[] = [];
  const copies = new Map<string, FoundCopy[]>();
  const temps: DiskReport['temps'] = [];
  let marker: string | null | undefined;
  const markerDrafts: string[] = [];

  for (const root of ROOT_KEYS) {
    for (const { path, isFolder } of await walk(roots[root])) {
      if (isFolder) continue;
      const name = nameOfPath(path);
      if (name.endsWith('.mirel-tmp')) {
        temps.push({ root, path });
        continue;
      }
      const raw = await readFile(join(roots[root], path), 'utf8');
      if (isMarkerDraft(name)) {
        // Empty when the lock was cut between creating and writing it, else a whole sealed marker.
        const text = raw === '' ? MARKER_CHECK : await decrypted(raw).catch(() => null);
        if (root !== 'near' || path !== `${VAULT_NAME}/${name}`) failures.push(`a marker draft at ${where(root, path)}`);
        else if (text !== MARKER_CHECK && text !== MARKER_UNFINISHED) failures.push(`the marker draft ${name} holds no marker`);
        markerDrafts.push(name);
        continue;
      }
      if (name === MARKER_FILE_NAME) {
        if (root !== 'near' || path !== `${VAULT_NAME}/${MARKER_FILE_NAME}`) failures.push(`a marker at ${where(root, path)}`);
        else marker = await decrypted(raw).catch(() => null);
        continue;
      }
      let text = raw;
      const sealed = isEncryptedText(raw);
      if (sealed) {
        try {
          text = await decrypted(raw);
        } catch {
          failures.push(`${where(root, path)} is sealed but does not decrypt with the vault's password`);
          continue;
        }
      }
      const key = keyOf(text);
      if (key === null || !(key in model.notes)) {
        failures.push(`${where(root, path)} is no note of the folders: ${describeText(text)}`);
        continue;
      }
      copies.set(key, [...(copies.get(key) ?? []), { root, path, text, sealed }]);
    }
  }

  const touched = new Set(inFlight?.touched ?? []);
  const before = inFlight?.before ?? model;
  const after = inFlight?.after ?? model;
  let landed = 0;
  let rolledBack = 0;
  for (const key of Object.keys(model.notes)) {
    const old = before.notes[key]!;
    const next = touched.has(key) ? after.notes[key]! : old;
    const places = new Set([where(old.place.root, notePath(before, old.place)), where(next.place.root, notePath(after, next.place))]);
    const texts = new Set([old.text, next.text]);
    const found = copies.get(key) ?? [];
    if (found.length === 0) {
      failures.push(`${key} is lost: neither at ${[...places].join(' nor at ')}`);
      continue;
    }
    for (const copy of found) {
      const at = where(copy.root, copy.path);
      if (!places.has(at)) failures.push(`${key} is at ${at}, expected at ${[...places].join(' or ')}`);
      if (!texts.has(copy.text)) failures.push(`${key} at ${at} is neither of its versions: ${describeText(copy.text)}`);
      if (copy.sealed && old.place.folder !== 'vault') failures.push(`${key} at ${at} is sealed outside the vault`);
    }
    const sides = new Set(found.map((c) => c.root));
    if (found.length > 1 && !(inFlight?.crossRoot && touched.has(key) && found.length === 2 && sides.size === 2)) {
      failures.push(`${key} has ${found.length} copies: ${found.map((c) => where(c.root, c.path)).join(', ')}`);
    }
    if (touched.has(key) && found.length === 1) {
      const [copy] = found;
      const at = where(copy!.root, copy!.path);
      const isNew = at === where(next.place.root, notePath(after, next.place)) && copy!.text === next.text;
      const isOld = at === where(old.place.root, notePath(before, old.place)) && copy!.text === old.text;
      if (isNew) landed++;
      else if (isOld) rolledBack++;
    }
  }

  checkTemps(temps, model, inFlight, failures);
  const vault = checkVault(model, copies, marker, inFlight, failures);
  checkDrafts(markerDrafts.sort(), model, inFlight, failures);
  const vaultSealed = vaultCopies(model, copies).filter((c) => c.sealed).length;
  let outcome: DiskReport['outcome'] = null;
  if (inFlight) {
    const notesTouched = inFlight.touched.length;
    if (inFlight.before.vault !== inFlight.after.vault) {
      const matches = (state: Model) => state.vault === vault && state.vaultSealed === vaultSealed;
      outcome = matches(inFlight.after) ? 'landed' : matches(inFlight.before) ? 'rolled back' : 'partly';
    } else if (landed === notesTouched) outcome = 'landed';
    else if (rolledBack === notesTouched) outcome = 'rolled back';
    else outcome = 'partly';
  }
  return { failures, copies, temps, vault, vaultSealed, markerDrafts, outcome };
}

const TEMP_TAG_ONLY = /^[0-9a-f]{8}\.mirel-tmp$/;

/** The name of a hidden draft of a marker, under its own name or a free one next to another. */
const isMarkerDraft = (name: string) => name.startsWith(`.${MARKER_FILE_NAME}`) && name.endsWith('.new');

/**
 * Drafts of the marker: at most one, since a lock clears the old ones before it writes a
 * new one, and a new one only while a folder operation was under way.
 */
function checkDrafts(drafts: string[], model: Model, inFlight: InFlight | null, failures: string[]): void {
  if (drafts.length > 1) failures.push(`${drafts.length} marker drafts: ${drafts.join(', ')}`);
  const underWay = inFlight !== null && inFlight.before.vault !== inFlight.after.vault;
  if (!underWay && JSON.stringify(drafts) !== JSON.stringify(model.markerDrafts)) {
    failures.push(`marker drafts ${drafts.join(', ') || 'none'} where there were ${model.markerDrafts.join(', ') || 'none'}`);
  }
}

/**
 * A kill leaves at most the one temporary file of the write it cut short, named after a
 * note that the operation under way was writing.
 */
function checkTemps(temps: DiskReport['temps'], model: Model, inFlight: InFlight | null, failures: string[]): void {
  if (temps.length === 0) return;
  const shown = temps.map((t) => where(t.root, t.path)).join(', ');
  if (inFlight === null || temps.length > 1) {
    failures.push(`${temps.length} temporary files left with ${inFlight ? 'one operation' : 'no operation'} under way: ${shown}`);
    return;
  }
  const vaultOperation = inFlight.before.vault !== inFlight.after.vault;
  const writing = vaultOperation
    ? [...Object.values(model.notes).filter((n) => n.place.folder === 'vault').map((n) => n.place.name), MARKER_FILE_NAME, `.${MARKER_FILE_NAME}`]
    : inFlight.touched.flatMap((key) => [inFlight.before.notes[key]!.place.name, inFlight.after.notes[key]!.place.name]);
  const name = nameOfPath(temps[0]!.path);
  if (!TEMP_TAG_ONLY.test(name) && !writing.some((note) => name.startsWith(`${note}.`))) {
    failures.push(`a temporary file of no note that ${inFlight.kind} writes: ${shown}`);
  }
}

function vaultCopies(model: Model, copies: Map<string, FoundCopy[]>): FoundCopy[] {
  return Object.keys(model.notes)
    .filter((key) => model.notes[key]!.place.folder === 'vault')
    .flatMap((key) => copies.get(key) ?? []);
}

/**
 * The vault's state from its marker, checked against its notes: without a marker no note
 * is sealed; with no folder operation under way, the state and the sealed notes are the model's
 * (a decryption cut short leaves some notes plain under a finished marker, for its next run).
 */
function checkVault(
  model: Model,
  copies: Map<string, FoundCopy[]>,
  marker: string | null | undefined,
  inFlight: InFlight | null,
  failures: string[],
): VaultState {
  const notes = vaultCopies(model, copies);
  const sealed = notes.filter((c) => c.sealed).length;
  let state: VaultState;
  if (marker === undefined) state = 'plain';
  else if (marker === MARKER_CHECK) state = 'finished';
  else if (marker === MARKER_UNFINISHED) state = 'unfinished';
  else {
    failures.push(`the vault's marker does not decrypt to a marker text`);
    return model.vault;
  }
  if (state === 'plain' && sealed > 0) failures.push(`${sealed} notes sealed in the vault without its marker`);
  const underWay = inFlight !== null && inFlight.before.vault !== inFlight.after.vault;
  if (!underWay) {
    if (state !== model.vault) failures.push(`the vault is ${state}, expected ${model.vault}`);
    if (sealed !== model.vaultSealed) failures.push(`${sealed} of the vault's ${notes.length} notes are sealed, expected ${model.vaultSealed}`);
  }
  return state;
}

/**
 * The model for the next run, from a report without failures. A move between the opened
 * folders that left copies on both sides is finished where the target holds every note,
 * else taken back, as the user would tidy up: the extra copies are removed from the disk.
 */
export async function settle(roots: Record<RootKey, string>, report: DiskReport, model: Model, inFlight: InFlight | null): Promise<Model> {
  const { vault, vaultSealed, markerDrafts } = report;
  if (inFlight === null) return { ...clone(model), vault, vaultSealed, markerDrafts };
  const { before, after } = inFlight;
  const at = (state: Model, key: string) => {
    const note = state.notes[key]!;
    return where(note.place.root, notePath(state, note.place));
  };
  let next: Model;
  if (inFlight.crossRoot) {
    const complete = inFlight.touched.every((key) => report.copies.get(key)?.some((c) => where(c.root, c.path) === at(after, key)));
    const [kept, dropped] = complete ? [after, before] : [before, after];
    for (const key of inFlight.touched) {
      for (const copy of report.copies.get(key) ?? []) {
        if (where(copy.root, copy.path) === at(dropped, key) && at(dropped, key) !== at(kept, key)) {
          await rm(join(roots[copy.root], copy.path));
        }
      }
    }
    // A folder that moved keeps nothing of it on the side given up, a partial copy included.
    if (before.projects.root !== after.projects.root) {
      await rm(join(roots[dropped.projects.root], dropped.projects.name), { recursive: true, force: true });
    }
    next = kept;
  } else {
    next = report.outcome === 'landed' ? after : before;
  }
  return { ...clone(next), vault, vaultSealed, markerDrafts };
}
