// The one contract every place where notes live implements: a local folder through the
// desktop host or the browser, OneDrive, Google Drive. Entries are addressed by opaque ids
// the service hands out; paths never leave a service except in getFileInfo.
import { formatMessage, messages } from '../shell/messages';

export type SourceKind = 'local' | 'google-drive' | 'onedrive';

export interface FileNode {
  id: string;
  name: string;
  type: 'file' | 'folder';
  /** The listed folder; some rename results leave it out. */
  parentId?: string;
}

export interface RootFolderNode {
  id: string;
  name: string;
  source: SourceKind;
  children: FileNode[];
}

export interface FileInfo {
  name: string;
  type: 'file' | 'folder';
  size?: number;
  /** Milliseconds since 1970-01-01 UTC. */
  lastModified?: number;
  /** Absolute path; the desktop host's service only. */
  path?: string;
  /** The item's page at the cloud provider. */
  webUrl?: string;
}

/** Opaque; compared only for equality. Local services use "mtime:" + milliseconds. */
export type RevisionToken = string | null;

export interface TrackedWriteOptions {
  ifMatch?: RevisionToken;
}

export interface FileService {
  addDirectory(): Promise<RootFolderNode>;
  addDirectoryById?(folderId: string, name: string): Promise<RootFolderNode>;
  restoreDirectory?(folderId: string): Promise<RootFolderNode | null>;
  forgetDirectory?(folderId: string): Promise<void>;
  listDirectory(folderId: string): Promise<FileNode[]>;
  readFile(id: string): Promise<string>;
  writeFile(id: string, text: string): Promise<void>;
  getRevision(id: string): Promise<RevisionToken>;
  writeFileTracked(id: string, text: string, options?: TrackedWriteOptions): Promise<{ revision: RevisionToken }>;
  /** Exclusive: fails with EntryExistsError when any entry of that name is there, listed or not. */
  createFile(folderId: string, name: string): Promise<FileNode>;
  createFolder(folderId: string, name: string): Promise<FileNode>;
  duplicateFile(id: string): Promise<FileNode>;
  deleteFile(id: string): Promise<void>;
  /** Never replaces: fails with EntryExistsError when another entry holds the name (a case-only rename of the same entry is fine). */
  renameFile(id: string, newName: string): Promise<FileNode>;
  /**
   * Never replaces: fails with EntryExistsError when the folder holds an entry of that name,
   * and with MoveNeedsCopyError where the entry cannot move there in one step.
   */
  moveFile(id: string, folderId: string): Promise<FileNode>;
  /** Every entry of a folder, dot names and files of any kind included, in no set order: what a folder move must carry. */
  listAllEntries(folderId: string): Promise<FileNode[]>;
  /** The file's bytes as they are on disk, for copying files that are not notes. */
  readBytes(id: string): Promise<Uint8Array>;
  /** Replaces the file's content with `bytes`, byte for byte. */
  writeBytes(id: string, bytes: Uint8Array): Promise<void>;
  /**
   * Exclusive like `createFile`, and the file shows up only with all of `bytes` in it: a
   * crash part way leaves no short file under the name. Services that cannot promise that
   * leave it out, and copies create the file and then write it.
   */
  createFileWithBytes?(folderId: string, name: string, bytes: Uint8Array): Promise<FileNode>;
  getFileInfo(id: string): Promise<FileInfo>;
  isSupportedFile(name: string): boolean;
}

export class WriteConflictError extends Error {
  override name = 'WriteConflictError';
  constructor(
    readonly fileId: string,
    readonly expectedRevision: RevisionToken,
    readonly actualRevision: RevisionToken,
  ) {
    super(`"${fileId}" changed since this edit was made`);
  }
}

/** A create, rename or move that would have replaced another entry; nothing was changed. */
export class EntryExistsError extends Error {
  override name = 'EntryExistsError';
  constructor(readonly entryName: string) {
    super(formatMessage(messages.ERR_ENTRY_EXISTS, { name: entryName }));
  }
}

/**
 * A move the service cannot make in one step, such as onto another drive; nothing was
 * changed, and the entry can still get there by a copy and a delete.
 */
export class MoveNeedsCopyError extends Error {
  override name = 'MoveNeedsCopyError';
  constructor(readonly entryName: string) {
    super(formatMessage(messages.ERR_MOVE_NEEDS_COPY, { name: entryName }));
  }
}

export class SaveConflictError extends Error {
  override name = 'SaveConflictError';
  constructor(
    readonly fileId: string,
    fileName: string,
  ) {
    super(formatMessage(messages.SAVE_CONFLICT, { name: fileName }));
  }
}

/** The extension of `name`: from its last "." after the first character, or "". */
function splitName(name: string): [base: string, extension: string] {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
}

/** notes.md → "notes (copy).md"; .env → ".env (copy)". */
export function copyName(name: string): string {
  const [base, extension] = splitName(name);
  return `${base} (copy)${extension}`;
}

/** `wanted`, or the first of "base (1).ext", "base (2).ext", … free among `taken` (any case). */
export function uniqueName(wanted: string, taken: Iterable<string>): string {
  const used = new Set<string>();
  for (const name of taken) used.add(name.toLowerCase());
  if (!used.has(wanted.toLowerCase())) return wanted;
  const [base, extension] = splitName(wanted);
  for (let n = 1; ; n++) {
    const candidate = `${base} (${n})${extension}`;
    if (!used.has(candidate.toLowerCase())) return candidate;
  }
}

const collator = new Intl.Collator();

/**
 * The local listing rules: no dot names, only supported files (folders always),
 * folders first, then by name in the locale's order.
 */
export function listingOrder<T extends { name: string; type: 'file' | 'folder' }>(
  entries: T[],
  isSupported: (name: string) => boolean,
): T[] {
  return entries
    .filter((e) => !e.name.startsWith('.') && (e.type === 'folder' || isSupported(e.name)))
    .sort((a, b) => (a.type === b.type ? collator.compare(a.name, b.name) : a.type === 'folder' ? -1 : 1));
}
