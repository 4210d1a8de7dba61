// Finding a text in every note of the opened folders: a plain case-insensitive substring test
// per line, one result per matching line, at most 100 of them. Locked notes are never read.
// The work gives the page a turn every few milliseconds and checks its cancellation token
// as it goes, so a large folder, or a large file that is not a note at all, never holds up
// typing, and a newer query stops an older search early. Pages and canvases too large to be
// notes are left out unless their text is already in memory.
import type { FileNode, FileService, RootFolderNode } from '../../services/fileService';
import { isCanvasFile, isSupportedFile } from '../../services/supportedFiles';
import { parseCanvas, type CanvasDocument } from '../../canvas/canvasFormat';
import { isMarkerFile } from '../../workspace/encryptedNote';
import { ENCRYPTED_SENTINEL, searchableText } from '../../workspace/encryptionQueries';
import { createTimeSlicer } from './interfaceYield';

export interface SearchResult {
  fileId: string;
  fileName: string;
  /** The folder that directly holds the file; the opened folder's own name at its top level. */
  folderName: string;
  /** 1-based, over the whole file (front matter included); over the text cards of a canvas. */
  lineNumber: number;
  /** The line, trimmed, cut to its first 120 characters. */
  lineContent: string;
}

/** Set `cancelled` to stop a search; it then returns early and what it returns is to be dropped. */
export interface CancellationToken {
  readonly cancelled: boolean;
}

export const MAX_RESULTS = 100;
export const MIN_QUERY_LENGTH = 2;
/** Files this many folder levels below an opened folder are searched, deeper ones are not. */
export const MAX_FOLDER_DEPTH = 8;
const LINE_CONTENT_LENGTH = 120;
/** Reads kept in flight ahead of the file being matched: the host answers them side by side. */
const READ_AHEAD = 32;
/** Large texts are lower-cased and matched in pieces of about this many characters. */
const CHUNK_CHARS = 1 << 20;
/**
 * Pages and canvases larger than this are left out unless held in memory: such a file is an
 * export or a generated document rather than a note, and merely receiving its text from the
 * host holds the page up for a noticeable time (about a second for 50 MB).
 */
export const MAX_DOCUMENT_BYTES = 2 * 1024 * 1024;

interface CollectedFile {
  node: FileNode;
  folderName: string;
}

export async function searchFiles(
  query: string,
  directories: readonly RootFolderNode[],
  fileContents: Readonly<Record<string, string>>,
  fileService: FileService,
  token: CancellationToken,
  encryptedFiles: ReadonlySet<string>,
  folderChildren: Readonly<Record<string, FileNode[]>>,
): Promise<SearchResult[]> {
  // A field cannot hold a line feed, and no single line could match one.
  if (query.length < MIN_QUERY_LENGTH || query.includes('\n')) return [];
  const needle = query.toLowerCase();
  const results: SearchResult[] = [];
  const slicer = createTimeSlicer();
  const cached = { fileContents, encryptedFiles };

  for (const root of directories) {
    if (token.cancelled || results.length >= MAX_RESULTS) break;
    const files: CollectedFile[] = [];
    await walk(root.name, root.children, 0, files, fileService, folderChildren, token);
    await searchCollected(files);
  }
  return results;

  async function searchCollected(files: CollectedFile[]): Promise<void> {
    // As searchableText decides: a locked note is never read, a cached text is not read again.
    const needsRead = (id: string) => {
      if (encryptedFiles.has(id)) return false;
      const text = fileContents[id];
      return text === undefined || text === ENCRYPTED_SENTINEL;
    };
    // Reads start a few files ahead; a failed read counts as a file to skip.
    const reads = new Map<number, Promise<string | null>>();
    let nextRead = 0;
    const readAhead = (upTo: number) => {
      for (; nextRead < Math.min(upTo, files.length); nextRead++) {
        if (token.cancelled) return;
        const { node } = files[nextRead]!;
        if (!needsRead(node.id)) continue;
        reads.set(nextRead, readNote(fileService, node).catch(() => null));
      }
    };

    for (let i = 0; i < files.length; i++) {
      if (token.cancelled || results.length >= MAX_RESULTS) return;
      readAhead(i + 1 + READ_AHEAD);
      const { node, folderName } = files[i]!;
      const pending = reads.get(i);
      reads.delete(i);
      let text: string | null;
      try {
        text = await searchableText(cached, node.id, async () => {
          const read = await (pending ?? readNote(fileService, node));
          if (read === null) throw new Error('unreadable');
          return read;
        });
      } catch {
        text = null;
      }
      if (token.cancelled) return;
      if (text !== null) {
        const lines = isCanvasFile(node.name) ? canvasCardText(text) : text;
        if (lines !== null) {
          await matchLines(lines, needle, token, slicer, (lineNumber, line) => {
            results.push({
              fileId: node.id,
              fileName: node.name,
              folderName,
              lineNumber,
              lineContent: cutLine(line),
            });
            return results.length < MAX_RESULTS;
          });
        }
      }
      await slicer.maybeYield();
    }
  }
}

/** The file's text; null for a page or canvas too large to be a note. */
async function readNote(service: FileService, node: FileNode): Promise<string | null> {
  const lower = node.name.toLowerCase();
  if (lower.endsWith('.html') || isCanvasFile(lower)) {
    const { size } = await service.getFileInfo(node.id);
    if (size !== undefined && size > MAX_DOCUMENT_BYTES) return null;
  }
  return service.readFile(node.id);
}

/** Depth first, in entry order: the notes of `entries`, and of the folders among them in place. */
async function walk(
  folderName: string,
  entries: readonly FileNode[],
  depth: number,
  files: CollectedFile[],
  service: FileService,
  folderChildren: Readonly<Record<string, FileNode[]>>,
  token: CancellationToken,
): Promise<void> {
  if (token.cancelled || depth > MAX_FOLDER_DEPTH) return;
  for (const entry of entries) {
    if (entry.type === 'file') {
      if (isSupportedFile(entry.name)) files.push({ node: entry, folderName });
      continue;
    }
    // A folder past the last searched level is not even listed.
    if (depth + 1 > MAX_FOLDER_DEPTH) continue;
    let children = folderChildren[entry.id];
    if (children === undefined) {
      try {
        children = (await service.listDirectory(entry.id)).filter((child) => !isMarkerFile(child));
      } catch {
        children = [];
      }
      if (token.cancelled) return;
    }
    await walk(entry.name, children, depth + 1, files, service, folderChildren, token);
  }
}

/**
 * The text cards of a canvas, one after the other, as one text: their lines are numbered on
 * from one card to the next. Null when the file is not a canvas the editor would open.
 */
export function canvasCardText(text: string): string | null {
  let document: CanvasDocument;
  try {
    document = parseCanvas(text);
  } catch {
    return null;
  }
  const texts = document.nodes.flatMap((node) => (node.type === 'text' && typeof node.text === 'string' ? [node.text] : []));
  return texts.length === 0 ? null : texts.join('\n');
}

function cutLine(line: string): string {
  const trimmed = line.trim();
  if (trimmed.length <= LINE_CONTENT_LENGTH) return trimmed;
  let cut = trimmed.slice(0, LINE_CONTENT_LENGTH);
  // Never half a character: a surrogate pair cut in two would show as a broken glyph.
  const last = cut.charCodeAt(cut.length - 1);
  if (last >= 0xd800 && last <= 0xdbff) cut = cut.slice(0, -1);
  return cut;
}

function countLineFeeds(text: string, from: number, to: number): number {
  let count = 0;
  for (let at = text.indexOf('\n', from); at !== -1 && at < to; at = text.indexOf('\n', at + 1)) count++;
  return count;
}

/**
 * Calls `report` once per line (split at line feeds) that contains `needle`, in order, until
 * it answers false. The text is lower-cased a piece at a time, and where lower-casing keeps
 * every position (nearly always) matches are found by jumping from one to the next rather
 * than by testing every line.
 */
async function matchLines(
  text: string,
  needle: string,
  token: CancellationToken,
  slicer: ReturnType<typeof createTimeSlicer>,
  report: (lineNumber: number, line: string) => boolean,
): Promise<void> {
  let firstLine = 1;
  for (let start = 0; start <= text.length; ) {
    let end = start + CHUNK_CHARS >= text.length ? text.length : text.indexOf('\n', start + CHUNK_CHARS);
    if (end === -1) end = text.length;
    const chunk = text.slice(start, end);
    const lower = chunk.toLowerCase();
    if (lower.length === chunk.length) {
      let counted = 0;
      let linesBefore = 0;
      for (let at = lower.indexOf(needle); at !== -1; ) {
        const lineStart = lower.lastIndexOf('\n', at) + 1;
        const feed = lower.indexOf('\n', at);
        const lineEnd = feed === -1 ? chunk.length : feed;
        linesBefore += countLineFeeds(lower, counted, lineStart);
        counted = lineStart;
        if (!report(firstLine + linesBefore, chunk.slice(lineStart, lineEnd))) return;
        at = feed === -1 ? -1 : lower.indexOf(needle, feed + 1);
      }
      firstLine += linesBefore + countLineFeeds(lower, counted, chunk.length);
    } else {
      // A letter whose lower case is longer (such as "İ") moves the positions: line by line.
      const lines = chunk.split('\n');
      for (let i = 0; i < lines.length; i++) {
        if (lines[i]!.toLowerCase().includes(needle) && !report(firstLine + i, lines[i]!)) return;
      }
      firstLine += lines.length - 1;
    }
    if (end >= text.length) return;
    start = end + 1;
    firstLine += 1;
    await slicer.maybeYield();
    if (token.cancelled) return;
  }
}
