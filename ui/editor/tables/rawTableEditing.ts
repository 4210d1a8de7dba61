// The switch that shows the table under the caret as Markdown text instead of the grid.
import { StateEffect } from '@codemirror/state';

/** Turns raw table editing on (true) or off (false). */
export const setRawTableEditing = StateEffect.define<boolean>();
