// Where the editor should scroll once a note opened at a line (from the to-do list, the search
// panel or the palette) has loaded. One slot for the whole interface: opening another line
// replaces the target.

let target: { fileId: string; line: number } | null = null;

export function setPendingScroll(fileId: string, line: number): void {
  target = { fileId, line };
}

/** The line waiting for `fileId`, emptying the slot; null when the slot holds another file or nothing. */
export function takePendingScroll(fileId: string): number | null {
  if (target?.fileId !== fileId) return null;
  const { line } = target;
  target = null;
  return line;
}

export function clearPendingScroll(fileId: string): void {
  if (target?.fileId === fileId) target = null;
}
