// The outline of the note in the main editor column: its headings and where the caret is.
// The editor pane writes it as the note loads, changes and the caret moves; the outline panel
// only reads it. Not persisted: it is rebuilt from the note whenever one opens.
import { create } from 'zustand';
import { shareUnchanged, type Heading } from './extractHeadings';

export interface OutlineState {
  /** Headings of the primary note's body, in document order; line numbers count body lines. */
  headings: Heading[];
  /** 1-based body line of the caret in the primary editor. */
  activeLine: number;
  /** The note the headings belong to. */
  activeFileId: string | null;
  /**
   * Lines of front matter above the body. The editor shows and numbers the body only, while
   * a jump to a line counts the whole file: a heading's file line is its body line plus these.
   */
  frontMatterLines: number;
}

export interface OutlineActions {
  setHeadings(headings: Heading[]): void;
  setActiveLine(line: number): void;
  setActiveFileId(id: string | null): void;
  setFrontMatterLines(lines: number): void;
  /** Back to the initial state. */
  clear(): void;
}

export type OutlineStoreState = OutlineState & OutlineActions;

export const INITIAL_OUTLINE_STATE: Readonly<OutlineState> = {
  headings: [],
  activeLine: 1,
  activeFileId: null,
  frontMatterLines: 0,
};

export const outlineStore = create<OutlineStoreState>()((set, get) => ({
  ...INITIAL_OUTLINE_STATE,
  // Unchanged values leave the state as it is, so nothing that reads it is drawn again: the
  // headings are handed over after every pause in typing, and the caret line on every key.
  setHeadings: (next) => {
    const previous = get().headings;
    const headings = shareUnchanged(previous, next);
    if (headings !== previous) set({ headings });
  },
  setActiveLine: (activeLine) => {
    if (get().activeLine !== activeLine) set({ activeLine });
  },
  setActiveFileId: (activeFileId) => {
    if (get().activeFileId !== activeFileId) set({ activeFileId });
  },
  setFrontMatterLines: (frontMatterLines) => {
    if (get().frontMatterLines !== frontMatterLines) set({ frontMatterLines });
  },
  clear: () => set({ ...INITIAL_OUTLINE_STATE }),
}));
