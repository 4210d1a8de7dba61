// Mermaid blocks drawn as diagrams in place.
import type { Extension } from '@codemirror/state';

export const diagramWidgets: Extension = [];
