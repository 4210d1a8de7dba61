// Texts of the diagram widgets and the full-screen viewer that the catalogue in
// ../../shell/messages does not hold: its set of entries is fixed. Kept together so moving
// them into it later is one edit.

/** Shown while a diagram is being drawn. */
export const DIAGRAM_RENDERING_TEXT = 'Rendering diagram...';

/** Shown for a diagram block with nothing inside. */
export const DIAGRAM_EMPTY_TEXT = 'Empty diagram';

/** Heading of a diagram the engine refused; its own message follows. */
export const DIAGRAM_SYNTAX_ERROR_TEXT = 'Syntax error in diagram';

/** Stands in for an engine error that carries no message. */
export const DIAGRAM_UNKNOWN_ERROR_TEXT = 'Unknown error';

/** The buttons of a diagram, and the one that brings the drawing back from its source. */
export const DIAGRAM_FULLSCREEN_LABEL = 'Fullscreen';
export const DIAGRAM_EDIT_LABEL = 'Edit';
export const DIAGRAM_VIEW_LABEL = 'View';

/** The full-screen viewer's close button and its line of hints. */
export const VIEWER_CLOSE_TITLE = 'Close (Esc)';
export const VIEWER_HINT = 'Drag to pan · Scroll or +/− to zoom · Arrow keys to navigate · Esc to close';
