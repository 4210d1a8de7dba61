// The workspace store's side of quick files: opening, saving and renaming a "loose-" id go
// to the quick-file store instead of a file service, and a quick file can be moved into an
// opened folder. Saves run in the same per-file save queue as notes, so flushing pending
// saves and waiting for a note's writes work alike for both.
import { toast } from 'sonner';
import { editorStore } from '../editor/editorStore';
import type { FileNode } from '../services/fileService';
import { isCanvasFile } from '../services/supportedFiles';
import { messages } from '../shell/messages';
import { isLooseFileId, looseFilesStore, withNoteExtension } from './looseFilesStore';
import { saveQueues, type SaveSlice } from './savePipeline';
import type { StoreAccess } from './workspaceState';

export interface LooseFileRouting {
  saveFile(id: string, text: string): Promise<void>;
  renameFile(id: string, newName: string): Promise<FileNode | null>;
  /** Moves a quick file into a folder; failures are passed on, and the quick file then stays. */
  moveLooseFileToDirectory(looseId: string, folderId: string): Promise<void>;
}

interface RoutingView {
  fileContents: Record<string, string>;
  saveFile(id: string, text: string): Promise<void>;
  createFile(folderId: string, name: string): Promise<FileNode | null>;
  writePendingSavesFirst: SaveSlice['writePendingSavesFirst'];
  forgetFile(id: string): void;
}

export interface RoutingDeps extends StoreAccess<RoutingView> {
  /** What the store does for every other id. */
  saveNote(id: string, text: string): Promise<void>;
  renameNote(id: string, newName: string): Promise<FileNode | null>;
}

export { isLooseFileId };

export function createLooseFileRouting(deps: RoutingDeps) {
  const { get, set } = deps;
  const cache = (id: string, text: string) => set((s) => ({ fileContents: { ...s.fileContents, [id]: text } }));

  /** The quick file's text as opening it gives it: cached, or read and cached. */
  async function readLooseNote(id: string): Promise<string> {
    const cached = get().fileContents[id];
    if (cached !== undefined) return cached;
    const text = await looseFilesStore.getState().readLooseFileText(id);
    cache(id, text);
    return text;
  }

  const routing: LooseFileRouting = {
    saveFile(id, text) {
      if (!isLooseFileId(id)) return deps.saveNote(id, text);
      return saveQueues.run(id, async () => {
        const quick = looseFilesStore.getState();
        if (!quick.looseFiles.some((record) => record.id === id)) return;
        // Cached first: a text the browser refuses to store is still the quick file's text.
        cache(id, text);
        await quick.writeLooseFileText(id, text);
      });
    },

    async renameFile(id, newName) {
      if (!isLooseFileId(id)) return deps.renameNote(id, newName);
      const name = withNoteExtension(newName.trim());
      const quick = looseFilesStore.getState();
      if (!quick.looseFiles.some((record) => record.id === id)) return null;
      if (isCanvasFile(name)) {
        await get().writePendingSavesFirst(id, true);
        await quick.fillEmptyWithCanvas(id);
        const cached = get().fileContents[id];
        if (cached !== undefined && cached.trim() === '') cache(id, await quick.readLooseFileText(id));
      }
      quick.renameLooseFile(id, name);
      editorStore.getState().updateFileName(id, name);
      return { id, name, type: 'file' };
    },

    async moveLooseFileToDirectory(looseId, folderId) {
      const record = looseFilesStore.getState().looseFiles.find((r) => r.id === looseId);
      if (!record) return;
      // A save the browser refused does not stop the move: the text it held is cached and
      // goes into the folder, which is where it is safe.
      await get().writePendingSavesFirst(looseId, true);
      const text = await readLooseNote(looseId);
      const node = await get().createFile(folderId, record.name);
      if (!node) return;
      await get().saveFile(node.id, text);
      await looseFilesStore.getState().closeLooseFile(looseId);
      get().forgetFile(looseId);
      editorStore.getState().openFile(node.id, node.name);
      toast.success(messages.LOOSE_FILES_MOVE_SUCCESS);
    },
  };
  return { ...routing, readLooseNote };
}
