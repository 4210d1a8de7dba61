// Texts of the rich editor that the catalogue in ../../shell/messages does not hold:
// its set of entries is fixed. Kept together so moving them into it later is one edit.

/** Accessible names of the checkbox widget, by state. */
export const TASK_COMPLETED_LABEL = 'Completed task';
export const TASK_IN_PROGRESS_LABEL = 'In-progress task';
export const TASK_INCOMPLETE_LABEL = 'Incomplete task';

/** Shown in place of a picture that could not be loaded and has no alt text. */
export const IMAGE_FAILED_TEXT = 'Image failed to load';

/** Title of the button that opens a picture in the full-screen viewer. */
export const IMAGE_FULLSCREEN_TITLE = 'View fullscreen';

/** Shown when the clipboard refuses a code block's text. */
export const COPY_FAILED_TEXT = 'Failed to copy to clipboard';
