// Shell texts that the catalogue in ./messages does not hold: its set of entries is fixed.
// They stay here, in one place, so moving them into the catalogue later is one edit.
import { messages } from './messages';

/** Asked for by the leave-page confirmation while work is unsaved. */
export const LEAVE_PAGE_WARNING = 'You have unsaved changes.';

/** The accessible name of the collapsed rail's logo button. */
export const EXPAND_SIDEBAR_LABEL = `Expand sidebar — ${messages.APP_NAME}`;

/** The names the desktop layout's side columns are announced by, one per landmark. */
export const PANEL_LABELS = {
  left: 'Sidebar',
  outline: 'Outline',
  right: 'To-do panel',
} as const;
