// Where locked notes and folders meet the workspace. Locking itself (passwords, the
// encrypted note format, folder encryption) is not part of this build yet: a note that
// arrives encrypted stays locked — it is never shown or saved as ciphertext — and the
// folder marker is kept out of listings and out of reach of new names.
import type { FileNode } from '../services/fileService';

/** Stands in the text cache for a note whose content is not available (locked). */
export const ENCRYPTED_PLACEHOLDER = '__ENCRYPTED__';

/** The file that marks a folder as encrypted. */
export const FOLDER_MARKER_NAME = 'mirel-encrypted-folder.md';

const ENCRYPTED_PREFIXES = ['mirel-enc-v2:', 'mirel-enc-v1:'];

export function isEncryptedNoteText(text: string): boolean {
  return ENCRYPTED_PREFIXES.some((prefix) => text.startsWith(prefix));
}

/** The marker's name, with or without ".md" added, in any case. */
export function isReservedName(name: string): boolean {
  const lower = name.toLowerCase();
  const marker = FOLDER_MARKER_NAME.toLowerCase();
  return lower === marker || `${lower}.md` === marker;
}

export function withoutFolderMarker(nodes: FileNode[]): FileNode[] {
  return nodes.filter((n) => n.name.toLowerCase() !== FOLDER_MARKER_NAME.toLowerCase());
}
