// Saving a quick file's text as a file on disk. In the desktop app the user picks a folder
// through the host and the file is created there under a name no entry holds; in a
// browser the save picker lets the user pick the file, else the text is downloaded.
// Nothing here ever writes over a file the user did not pick.
import { uniqueName } from './fileService';
import { invoke, isHostPresent } from './hostBridge';
import { isAcceptableName, isEntryExists, readHostDirPaths } from './nativeFileService';
import { isWindowsHost } from './platform';
import { mediaTypeFor, SUPPORTED_EXTENSIONS } from './supportedFiles';
import { formatMessage, messages } from '../shell/messages';
import { looseFileTexts } from './looseFileTexts';
import { errorName } from './looseFileStorage';

export type DiskSaveOutcome = { saved: true; where: string } | { saved: false };

/** Names tried in one folder before giving up: entries there may hold the first ones. */
const MAX_NAME_TRIES = 100;

interface SavePickerWindow {
  showSaveFilePicker(options: {
    suggestedName: string;
    types: { description: string; accept: Record<string, string[]> }[];
  }): Promise<FileSystemFileHandle>;
}

const isAbort = (error: unknown) => errorName(error) === 'AbortError';

/** One type for the picker: every note kind with its extension. */
function pickerTypes() {
  const accept: Record<string, string[]> = {};
  for (const extension of SUPPORTED_EXTENSIONS) accept[mediaTypeFor(`x${extension}`)] = [extension];
  return [{ description: looseFileTexts.PICKER_DESCRIPTION, accept }];
}

/** Saves `text` as `name` where the user says; `{saved: false}` when the user cancelled. */
export async function saveTextToDisk(name: string, text: string): Promise<DiskSaveOutcome> {
  if (isHostPresent()) return saveThroughHost(name, text);
  const scope = globalThis as unknown as Partial<SavePickerWindow>;
  if (typeof scope.showSaveFilePicker === 'function') {
    let handle: FileSystemFileHandle;
    try {
      handle = await scope.showSaveFilePicker({ suggestedName: name, types: pickerTypes() });
    } catch (error) {
      if (isAbort(error)) return { saved: false };
      throw error;
    }
    const writable = await handle.createWritable();
    try {
      await writable.write(text);
      await writable.close();
    } catch (error) {
      // The picked file keeps what it held: an aborted stream is never swapped in.
      await writable.abort().catch(() => undefined);
      throw error;
    }
    return { saved: true, where: handle.name };
  }
  download(name, text);
  return { saved: true, where: name };
}

function download(name: string, text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: mediaTypeFor(name) }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.rel = 'noopener';
  link.style.display = 'none';
  document.body.append(link);
  link.click();
  link.remove();
  // The browser reads the blob after the click returns.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

/**
 * The user picks a folder with the host's chooser; the file is created there exclusively,
 * under the quick file's name or the first "name (n).ext" no entry holds.
 */
async function saveThroughHost(name: string, text: string): Promise<DiskSaveOutcome> {
  const windows = isWindowsHost();
  if (!isAcceptableName(name, windows)) throw new Error(formatMessage(messages.ERR_NAME_HAS_SEPARATOR, { name }));
  const folder = await invoke('pick_folder');
  if (folder === null) return { saved: false };
  try {
    const taken: string[] = [];
    for (let attempt = 1; ; attempt++) {
      const candidate = uniqueName(name, taken);
      const path = `${folder.replace(/\/+$/, '')}/${candidate}`;
      try {
        await invoke('fs.write_text_file', { path, text, createNew: true });
        return { saved: true, where: path };
      } catch (error) {
        if (!isEntryExists(error, windows) || attempt >= MAX_NAME_TRIES) throw error;
        taken.push(candidate);
      }
    }
  } finally {
    await forgetUnlessOpened(folder);
  }
}

/** Choosing a folder records it with the host; a folder picked only to save into is not kept. */
async function forgetUnlessOpened(folder: string): Promise<void> {
  let opened: string[] = [];
  try {
    opened = Object.values(readHostDirPaths(globalThis.localStorage));
  } catch {
    // Without the record of opened folders, keeping the grant is the safe side.
    return;
  }
  if (opened.includes(folder)) return;
  try {
    await invoke('forget_folder', { path: folder });
  } catch (error) {
    console.warn('[looseFiles] could not forget the folder picked for saving:', error);
  }
}
