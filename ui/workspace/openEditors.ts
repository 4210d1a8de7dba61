// Editors currently showing a note. Changes made from outside the editor (ticking a task)
// go through the view the user touched last, so its undo history and caret stay put, and
// the other views are shown the result.

export interface OpenEditorHandle {
  /** Applies `transform` to the editor's current text and returns the new full text. */
  apply(transform: (text: string) => string): Promise<string> | string;
  /** Replaces what the editor shows with `text`. */
  show(text: string): Promise<void> | void;
  /** When the user last edited in this view (ms since 1970; 0 if never). */
  lastEditedAt(): number;
}

const editors = new Map<string, OpenEditorHandle[]>();

export function registerOpenEditor(fileId: string, handle: OpenEditorHandle): () => void {
  editors.set(fileId, [...(editors.get(fileId) ?? []), handle]);
  return () => {
    const remaining = (editors.get(fileId) ?? []).filter((h) => h !== handle);
    if (remaining.length) editors.set(fileId, remaining);
    else editors.delete(fileId);
  };
}

/** Handles of a file, in registration order. */
export function openEditorsOf(fileId: string): OpenEditorHandle[] {
  return editors.get(fileId) ?? [];
}

export function isOpenInEditor(fileId: string): boolean {
  return editors.has(fileId);
}

/** The new text, or undefined when no editor shows the file. */
export async function applyToOpenEditors(
  fileId: string,
  transform: (text: string) => string,
): Promise<string | undefined> {
  const handles = [...openEditorsOf(fileId)].sort((a, b) => b.lastEditedAt() - a.lastEditedAt());
  if (handles.length === 0) return undefined;
  const [latest, ...others] = handles;
  const text = await latest.apply(transform);
  await Promise.all(others.map((h) => h.show(text)));
  return text;
}
