// The palette's search over the notes already held in memory. It never reads storage: it
// walks the texts the workspace store caches, so it stays instant however large the folders
// are, and it stops at the first `MAX_LINE_MATCHES` lines.

export const MAX_LINE_MATCHES = 20;
export const MIN_LINE_QUERY_LENGTH = 2;
const MAX_LINE_TEXT = 80;

export interface LineMatch {
  fileId: string;
  fileName: string;
  /** 1-based. */
  lineNumber: number;
  /** The line trimmed and cut to its first 80 characters. */
  text: string;
}

/**
 * Lines whose lower-cased text contains the lower-cased query, in the order the notes are
 * held and then line order. `isHidden` leaves a note out (a locked one); `names` gives the
 * file names, the id standing in for a name it lacks.
 */
export function findLinesInMemory(
  contents: Readonly<Record<string, string>>,
  names: ReadonlyMap<string, string>,
  query: string,
  isHidden: (fileId: string, text: string) => boolean,
): LineMatch[] {
  if (query.length < MIN_LINE_QUERY_LENGTH) return [];
  const needle = query.toLowerCase();
  const matches: LineMatch[] = [];
  // for…in walks the keys in the order they were added, as Object.entries does, without
  // building an array of every note on each keystroke.
  for (const fileId in contents) {
    if (!Object.hasOwn(contents, fileId)) continue;
    const text = contents[fileId];
    if (isHidden(fileId, text)) continue;
    // Most notes hold no match at all: one look over the whole text spares splitting them.
    if (!text.toLowerCase().includes(needle)) continue;
    const lines = text.split('\n');
    for (let index = 0; index < lines.length; index++) {
      if (!lines[index].toLowerCase().includes(needle)) continue;
      matches.push({
        fileId,
        fileName: names.get(fileId) ?? fileId,
        lineNumber: index + 1,
        text: lines[index].trim().slice(0, MAX_LINE_TEXT),
      });
      if (matches.length === MAX_LINE_MATCHES) return matches;
    }
  }
  return matches;
}
