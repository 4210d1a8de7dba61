// How the editor pane keeps the outline in step with the primary note. Every call names the
// note it speaks for, so a late word from a note that is no longer primary changes nothing.
import { extractHeadings } from './extractHeadings';
import { outlineStore } from './outlineStore';

/** A new primary note (or none): the list empties until that note has loaded. */
export function outlineFollows(fileId: string | null): void {
  const outline = outlineStore.getState();
  if (outline.activeFileId === fileId) return;
  outline.setActiveFileId(fileId);
  outline.setHeadings([]);
  outline.setActiveLine(1);
  outline.setFrontMatterLines(0);
}

/** The primary note's body after loading, after outside edits and after a pause in typing. */
export function outlineTakesBody(fileId: string, body: string, frontMatterLines: number): void {
  const outline = outlineStore.getState();
  if (outline.activeFileId !== fileId) return;
  outline.setFrontMatterLines(frontMatterLines);
  outline.setHeadings(extractHeadings(body));
}

/** The primary editor's caret moved to body line `line`. */
export function outlineTakesCaret(fileId: string, line: number): void {
  const outline = outlineStore.getState();
  if (outline.activeFileId === fileId) outline.setActiveLine(line);
}

/** The primary note shows no text (it is locked): nothing of it is listed. */
export function outlineHidesBody(fileId: string): void {
  const outline = outlineStore.getState();
  if (outline.activeFileId === fileId) outline.setHeadings([]);
}

/** The editor pane went away. */
export function outlineEnds(): void {
  outlineStore.getState().clear();
}
