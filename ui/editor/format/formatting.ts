// Formatting commands and their key bindings for the note editor.
import type { Extension } from '@codemirror/state';

export const formatting: Extension = [];
