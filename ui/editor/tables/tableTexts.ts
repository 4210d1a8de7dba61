// Texts of the table widgets that the catalogue in ../../shell/messages does not hold: its
// set of entries is fixed. Kept together so moving them into it later is one edit.

/** Shown in place of a table that could not be drawn. */
export const TABLE_RENDER_ERROR_TEXT = 'Table render error';

/** The grid's button that shows the table as Markdown text, and its title. */
export const TABLE_RAW_EDIT_LABEL = 'Edit';
export const TABLE_RAW_EDIT_TITLE = 'Switch to raw markdown editor';
