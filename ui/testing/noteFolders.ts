// Test support: folders of notes on the real disk, laid out as the host-backed tests need them.
import { chmod, mkdir, mkdtemp, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export interface NotesFolders {
  /** The temporary folder holding both; removing it removes everything. */
  dir: string;
  /** The folder the user opens, empty. */
  notes: string;
  /** The host's configuration home, empty. */
  config: string;
}

/** A new temporary folder (readable by every user) holding an empty `notesName` and `config`. */
export async function makeNotesFolders(prefix: string, notesName = 'notes'): Promise<NotesFolders> {
  const dir = await mkdtemp(join(tmpdir(), prefix));
  await chmod(dir, 0o755);
  const notes = join(dir, notesName);
  const config = join(dir, 'config');
  await mkdir(notes);
  await mkdir(config);
  return { dir, notes, config };
}

/** Writes `files` below `root`: a note's text, or null for a folder; the folders on the way are made. */
export async function writeNoteFiles(root: string, files: Record<string, string | null>): Promise<void> {
  for (const [path, text] of Object.entries(files)) {
    if (text === null) await mkdir(join(root, path), { recursive: true });
    else {
      await mkdir(join(root, path, '..'), { recursive: true });
      await writeFile(join(root, path), text);
    }
  }
}
