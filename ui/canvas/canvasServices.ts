// The app's stores and registries as seen by a canvas editor.
import { toast } from 'sonner';
import { editorStore } from '../editor/editorStore';
import { isEncryptedText } from '../workspace/encryptedNote';
import { ENCRYPTED_PLACEHOLDER, useFileSystemStore } from '../workspace/fileSystemStore';
import { registerOpenEditor } from '../workspace/openEditors';
import { registerPendingSave } from '../workspace/pendingSaves';
import type { CanvasGraph } from './canvasFormat';
import { readGraphNow, type CanvasServices } from './canvasSession';

/** Texts longer than this are read in a worker; smaller ones take less than a frame. */
export const BACKGROUND_READ_LENGTH = 512 * 1024;

function readInWorker(text: string): Promise<CanvasGraph> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL('./canvasReader.worker.ts', import.meta.url), { type: 'module' });
    worker.onmessage = (event: MessageEvent<{ graph?: CanvasGraph; error?: string }>) => {
      worker.terminate();
      if (event.data.graph) resolve(event.data.graph);
      else reject(new Error(event.data.error ?? 'Could not read the canvas'));
    };
    worker.onerror = (event) => {
      worker.terminate();
      event.preventDefault();
      // A worker that cannot start leaves the reading to the page.
      try {
        resolve(readGraphNow(text));
      } catch (error) {
        reject(error instanceof Error ? error : new Error(String(error)));
      }
    };
    worker.postMessage(text);
  });
}

export async function readGraph(text: string): Promise<CanvasGraph> {
  if (text.length > BACKGROUND_READ_LENGTH && typeof Worker === 'function') return readInWorker(text);
  return readGraphNow(text);
}

export const appCanvasServices: CanvasServices = {
  openFile: (id) => useFileSystemStore.getState().openFile(id),
  saveFile: (id, text) => useFileSystemStore.getState().saveFile(id, text),
  setSaveStatus: (id, status) => editorStore.getState().setSaveStatus(id, status),
  setDirty: (id, dirty) => editorStore.getState().setDirty(id, dirty),
  registerPendingSave,
  registerOpenEditor,
  // Ciphertext too: drawn as a failed canvas it is never saved over.
  isLockedContent: (text) => text === ENCRYPTED_PLACEHOLDER || isEncryptedText(text),
  readGraph,
  toastError: (text) => void toast.error(text),
  toastInfo: (text) => void toast.info(text),
};
