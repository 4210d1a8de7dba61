// Quick files belong to no folder, so no folder scan ever reads them: the index follows the
// list of quick files instead. Every quick note is parsed when it appears (at start-up and
// when it is created or imported) and again when it is renamed; its tasks go when it does.
// Its text changes reach the index as any note's do, through the editor and the toggle.
import type { LooseFileRecord, LooseFilesStore } from '../workspace/looseFilesStore';

interface TodoIndex {
  parseFileForTodos(fileId: string, fileName: string, folderPath: string, text: string): void;
  removeFile(fileId: string): void;
  isScanned(id: string): boolean;
}

interface QuickFiles {
  getState(): Pick<LooseFilesStore, 'looseFiles' | 'readLooseFileText'>;
  subscribe(listener: (state: LooseFilesStore, previous: LooseFilesStore) => void): () => void;
}

const isMarkdownNote = (name: string) => name.toLowerCase().endsWith('.md');

/** Keeps the tasks of quick notes in the index; returns the function that stops it. */
export function followLooseFiles(index: () => TodoIndex, quick: QuickFiles): () => void {
  /** `fresh`: parse only if nothing parsed the note meanwhile (the editor's parse is newer). */
  async function parse(record: LooseFileRecord, fresh: boolean): Promise<void> {
    if (!isMarkdownNote(record.name)) {
      index().removeFile(record.id);
      return;
    }
    try {
      const text = await quick.getState().readLooseFileText(record.id);
      const current = quick.getState().looseFiles.find((r) => r.id === record.id);
      // Closed or renamed again while its text was read: that change parses it, or nothing should.
      if (current?.name !== record.name) return;
      if (fresh && index().isScanned(record.id)) return;
      index().parseFileForTodos(record.id, record.name, '', text);
    } catch (error) {
      console.warn(`[todoStore] could not read the quick file ${record.name}:`, error);
    }
  }

  for (const record of quick.getState().looseFiles) void parse(record, true);
  return quick.subscribe((state, previous) => {
    if (state.looseFiles === previous.looseFiles) return;
    const before = new Map(previous.looseFiles.map((record) => [record.id, record.name]));
    const now = new Set(state.looseFiles.map((record) => record.id));
    for (const record of state.looseFiles) {
      const name = before.get(record.id);
      if (name === undefined) void parse(record, true);
      else if (name !== record.name) void parse(record, false);
    }
    for (const id of before.keys()) if (!now.has(id)) index().removeFile(id);
  });
}
