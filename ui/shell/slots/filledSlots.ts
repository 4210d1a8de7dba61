// Which of the frame's later panels are built. The search panel, the outline and the command
// palette each sit in a slot module here; every way into one (its buttons, its shortcuts, an
// "open" state saved by an earlier run) takes effect only while its slot is switched on below,
// so the window never shows a panel that is empty and cannot be left.
export interface FilledSlots {
  /** The search panel, shown in the left panel instead of the file tree. */
  search: boolean;
  /** The outline column beside the editor. */
  outline: boolean;
  /** The command palette, over the window. */
  palette: boolean;
}

/** Read at the moment of use, never copied, so that a test can fill a slot. */
export const filledSlots: Readonly<FilledSlots> = { search: true, outline: true, palette: true };
