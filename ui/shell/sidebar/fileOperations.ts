// The sidebar's work on entries, through the workspace store and editorStore. Store actions
// that show their own failures are called as they are; the ones that throw (opening,
// moving, transferring, adding a folder) are reported here.
import { toast } from 'sonner';
import { editorStore } from '../../editor/editorStore';
import type { FileInfo } from '../../services/fileService';
import { invoke, isHostPresent } from '../../services/hostBridge';
import { resolveServiceForEntry, useFileSystemStore } from '../../workspace/fileSystemStore';
import { formatMessage, messages } from '../messages';
import type { DropDecision, DropTarget } from './dragAndDrop';

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** Shows a file: select it alone, load it, then put it in the editor. */
export async function openEntry(id: string, name: string): Promise<void> {
  editorStore.getState().selectFile(id, 'single');
  try {
    await useFileSystemStore.getState().openFile(id);
  } catch (error) {
    console.error('[FileTree] could not open the file:', error);
    toast.error(errorText(error));
    return;
  }
  editorStore.getState().openFile(id, name);
}

/** The service's record of an entry, or null: a failed look-up is never shown to the user. */
export async function readFileInfo(id: string): Promise<FileInfo | null> {
  try {
    return await (await resolveServiceForEntry(id)).getFileInfo(id);
  } catch (error) {
    console.warn('[FileTree] no file information:', error);
    return null;
  }
}

/** Shows the entry in the system's file manager; silent when there is no path or it fails. */
export async function revealInFileManager(id: string): Promise<void> {
  const info = await readFileInfo(id);
  if (!info?.path) return;
  try {
    await invoke('opener.reveal_item_in_dir', { paths: [info.path] });
  } catch (error) {
    console.warn('[FileTree] reveal failed:', error);
  }
}

/** A drop inside one root: a toast only when something actually moved. */
export async function moveByDrop(decision: Extract<DropDecision, { kind: 'move' }>): Promise<void> {
  const store = useFileSystemStore.getState();
  try {
    if (!(await store.moveFile(decision.id, decision.targetId))) return;
    if (decision.toRoot) {
      toast.success(formatMessage(messages.FILE_TREE_MOVED_TO_ROOT, { name: decision.name }));
      return;
    }
    await store.expandFolder(decision.targetId);
    toast.success(formatMessage(messages.FILE_TREE_MOVED, { name: decision.name, target: decision.targetName }));
  } catch (error) {
    toast.error(formatMessage(messages.FILE_TREE_MOVE_FAILED, { message: errorText(error) }));
  }
}

export interface TransferRequest {
  id: string;
  name: string;
  sourceRootId: string;
  target: DropTarget;
}

/** Moves or copies an entry into another root, after the user chose how. */
export async function transferEntry(request: TransferRequest, mode: 'move' | 'copy'): Promise<void> {
  const store = useFileSystemStore.getState();
  const { target } = request;
  const targetRoot = store.findRootDirectory(target.id);
  if (!targetRoot) {
    toast.error(messages.FILE_TREE_TRANSFER_TARGET_MISSING);
    return;
  }
  try {
    await store.crossDirectoryTransfer(request.id, request.sourceRootId, target.id, targetRoot.id, mode);
    if (target.id !== targetRoot.id) await store.expandFolder(target.id);
    const text = mode === 'move' ? messages.FILE_TREE_MOVED : messages.FILE_TREE_COPIED;
    toast.success(formatMessage(text, { name: request.name, target: target.name }));
  } catch (error) {
    toast.error(formatMessage(messages.FILE_TREE_TRANSFER_FAILED, { message: errorText(error) }));
  }
}

/** Local folders open through the host, or through the browser's file-system access. */
export function hasFolderAccess(): boolean {
  if (isHostPresent()) return true;
  const scope = globalThis as { showOpenFilePicker?: unknown; showDirectoryPicker?: unknown };
  return typeof scope.showOpenFilePicker === 'function' && typeof scope.showDirectoryPicker === 'function';
}

/** Lets the user pick a local folder; a cancelled picker stays silent (the store sees to it). */
export async function addLocalFolder(fromEmptyState: boolean): Promise<void> {
  try {
    await useFileSystemStore.getState().addDirectory();
  } catch (error) {
    if (fromEmptyState) console.error(messages.FILE_TREE_ADD_DIR_FAILED, error);
    toast.error(formatMessage(messages.FILE_TREE_OPEN_FOLDER_FAILED, { message: errorText(error) }));
  }
}
