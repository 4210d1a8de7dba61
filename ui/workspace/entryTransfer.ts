// Copying an entry from one file service into a folder of another: every file of a folder
// (dot files, pictures, attachments, a .git folder), byte for byte, each created without
// replacing anything. A copy that fails part way is removed again, so the target never
// keeps half a folder; the source is never touched here.
import type { FileNode, FileService, SourceKind } from '../services/fileService';
import { rememberTransferSource } from './entrySources';
import { createUnderFreeName } from './freeNames';

export interface TransferEnds {
  from: FileService;
  to: FileService;
  /** Where ids made in the target live, for entries no opened tree holds yet. */
  targetSource: SourceKind;
}

const collator = new Intl.Collator();

/**
 * Deeper than any folder people keep; reached only through a link that leads back into
 * the folder being copied, which would otherwise be copied into itself without end.
 */
export const MAX_COPY_DEPTH = 128;

/** Folders first, then by name: a fixed order, so clashing names get the same free names every time. */
const inCopyOrder = (entries: FileNode[]) =>
  [...entries].sort((a, b) => (a.type === b.type ? collator.compare(a.name, b.name) : a.type === 'folder' ? -1 : 1));

async function copyInto(
  ends: TransferEnds,
  node: FileNode,
  targetFolderId: string,
  taken: string[],
  made: (node: FileNode) => void,
  depth = 0,
): Promise<void> {
  const { from, to, targetSource } = ends;
  if (node.type === 'file') {
    // Read before anything is created: a source that cannot be read leaves no empty file behind.
    const bytes = await from.readBytes(node.id);
    // In one step where the service can: a copy cut short by a crash is then no short file
    // beside a source that is still whole.
    if (to.createFileWithBytes) {
      const created = await createUnderFreeName(node.name, taken, (name) => to.createFileWithBytes!(targetFolderId, name, bytes));
      made(created);
      rememberTransferSource(created.id, targetSource);
      return;
    }
    const created = await createUnderFreeName(node.name, taken, (name) => to.createFile(targetFolderId, name));
    made(created);
    rememberTransferSource(created.id, targetSource);
    await to.writeBytes(created.id, bytes);
    return;
  }
  if (depth >= MAX_COPY_DEPTH) throw new Error(`"${node.name}" lies too deep to copy: does a link lead back into the folder?`);
  const children = inCopyOrder(await from.listAllEntries(node.id));
  const folder = await createUnderFreeName(node.name, taken, (name) => to.createFolder(targetFolderId, name));
  made(folder);
  rememberTransferSource(folder.id, targetSource);
  // The names given, not the names asked for: "A.md" and "a.md" from a case-sensitive
  // source end up as "A.md" and "a (1).md", and a later "a (1).md" must not land on it.
  const names: string[] = [];
  for (const child of children) await copyInto(ends, child, folder.id, names, () => {}, depth + 1);
}

/**
 * Copies `node` into `targetFolderId` under its name, or the next one free among `taken`,
 * and gives the copy's node. On failure the partial copy is deleted (as far as it can be)
 * and the failure passed on.
 */
export async function copyAcross(ends: TransferEnds, node: FileNode, targetFolderId: string, taken: string[]): Promise<FileNode> {
  let top: FileNode | undefined;
  try {
    await copyInto(ends, node, targetFolderId, taken, (created) => (top = created));
    return top!;
  } catch (error) {
    if (top) {
      const partial = top;
      await ends.to.deleteFile(partial.id).catch((cleanup: unknown) =>
        console.error(`[fileSystemStore] could not remove the partial copy "${partial.name}"`, cleanup),
      );
    }
    throw error;
  }
}
