// The outline's texts that the catalogue in ui/shell/messages does not hold: its set of
// entries is fixed. They stay here, in one place, so moving them there later is one edit.

/** The close button's accessible name and tooltip. */
export const CLOSE_OUTLINE_LABEL = 'Close outline';

/** The accessible name of the list of headings. */
export const OUTLINE_LIST_LABEL = 'Document outline';

/** A heading's tooltip: where it is and its whole title, which the row may cut short. */
export function headingTooltip(lineNumber: number, text: string): string {
  return `Line ${lineNumber}: ${text}`;
}
