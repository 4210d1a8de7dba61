// Pictures and rich text pasted or dropped into the note editor.
import type { Extension } from '@codemirror/state';

export const imageInput: Extension = [];
