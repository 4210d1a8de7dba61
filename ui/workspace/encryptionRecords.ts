// What the workspace remembers across runs about encryption: which notes hold encrypted
// text, which folders are encrypted and where each folder's marker file was found.
// Passwords are never among it. Reading forgives any damage (an empty record instead);
// a failed write is logged once and the next change writes the record again.
import { STORAGE_KEYS } from '../shell/storageKeys';
import { readJson, storage } from './persistedMaps';

/** Only the most recently added marker records are kept. */
export const MAX_STORED_MARKERS = 500;

function readIdSet(key: string): Set<string> {
  const value = readJson(key);
  return new Set(Array.isArray(value) ? value.filter((id): id is string => typeof id === 'string') : []);
}

function write(key: string, value: unknown, failure: string): void {
  try {
    storage()?.setItem(key, JSON.stringify(value));
  } catch (error) {
    console.error(failure, error);
  }
}

export const readEncryptedFiles = () => readIdSet(STORAGE_KEYS.ENCRYPTED_FILES);
export const readEncryptedFolders = () => readIdSet(STORAGE_KEYS.ENCRYPTED_FOLDERS);

export function writeEncryptedFiles(ids: ReadonlySet<string>): void {
  write(STORAGE_KEYS.ENCRYPTED_FILES, [...ids], '[fileSystemStore] could not persist encrypted files:');
}

export function writeEncryptedFolders(ids: ReadonlySet<string>): void {
  write(STORAGE_KEYS.ENCRYPTED_FOLDERS, [...ids], '[fileSystemStore] could not persist encrypted folders:');
}

/** Folder id → marker file id, in the order the records were added. */
export function readFolderMarkers(): Record<string, string> {
  const value = readJson(STORAGE_KEYS.ENCRYPTED_FOLDER_MARKERS);
  const markers: Record<string, string> = {};
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return markers;
  for (const [folder, marker] of Object.entries(value)) if (typeof marker === 'string') markers[folder] = marker;
  return markers;
}

export function writeFolderMarkers(markers: Readonly<Record<string, string>>): void {
  const kept = Object.entries(markers).slice(-MAX_STORED_MARKERS);
  write(STORAGE_KEYS.ENCRYPTED_FOLDER_MARKERS, Object.fromEntries(kept), '[fileSystemStore] could not persist folder markers:');
}
