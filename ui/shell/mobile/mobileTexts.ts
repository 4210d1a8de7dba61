// The mobile layout's texts that the catalogue in ../messages does not hold: its set of
// entries is fixed. Kept together so moving them into the catalogue later is one edit.

/** The bottom sheet's accessible name. */
export const QUICK_ACCESS_LABEL = 'Quick access';
export const COLLAPSE_PANEL_LABEL = 'Collapse panel';
export const EXPAND_PANEL_LABEL = 'Expand panel';
/** The accessible name of the tab row above the sheet's sections. */
export const SECTIONS_LABEL = 'Sections';
