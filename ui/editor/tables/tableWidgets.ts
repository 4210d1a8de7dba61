// Pipe tables drawn as rendered tables, and as an editable grid under the caret.
import type { Extension } from '@codemirror/state';

export const tableWidgets: Extension = [];
