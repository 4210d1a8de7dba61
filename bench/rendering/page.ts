// The page bench/rendering.bench.mjs drives: the editor benchmark's page (its editors, timing
// and typing, bench/editor/page.ts) with one more note, full of code blocks and diagrams, and
// the rendering's own figures: how long after the open the first diagram and the first
// coloured code token are on screen.
import { addDocument } from '../editor/page';
import { renderingNote } from './document';

const notes = { rendering: renderingNote(), withoutBlocks: renderingNote({ blocks: false }) };
for (const [name, note] of Object.entries(notes)) addDocument(name, () => note.text);

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));

/** performance.now() once `ready` holds at a frame, or null after `timeoutMs`. */
async function whenSeen(ready: () => boolean, timeoutMs: number): Promise<number | null> {
  const deadline = performance.now() + timeoutMs;
  while (performance.now() < deadline) {
    const at = await frame();
    if (ready()) return at;
  }
  return null;
}

// A keyword colour of the code palette: the token was coloured by its language's mode.
const KEYWORD_COLOUR = 'rgb(198, 120, 221)';

const hasDiagram = () => document.querySelector('.cm-lp-mermaid-svg svg') !== null;
const hasColouredCode = () =>
  [...document.querySelectorAll('.cm-lp-code-block-line span')].some((span) => getComputedStyle(span).color === KEYWORD_COLOUR);

const renderingBench = {
  notes: () =>
    Object.fromEntries(
      Object.entries(notes).map(([name, note]) => [
        name,
        {
          chars: note.text.length,
          lines: note.text.split('\n').length,
          codeBlocks: note.codeBlocks,
          diagrams: note.diagrams,
          aboveDiagramsLine: note.aboveDiagramsLine,
          belowDiagramsLine: note.belowDiagramsLine,
        },
      ]),
    ),

  /**
   * Opens note `name` in `kind` and times the first paint and, where the note has them and the
   * editor draws them, the first diagram and the first coloured code.
   */
  async open(kind: string, name: keyof typeof notes) {
    const startedAt = performance.now();
    const opened = await window.mirelEditorBench.open(kind, name);
    const drawn = kind !== 'bare' && notes[name].diagrams > 0;
    const [diagramAt, colouredAt] = drawn
      ? await Promise.all([whenSeen(hasDiagram, 30_000), whenSeen(hasColouredCode, 30_000)])
      : [null, null];
    return {
      ...opened,
      diagramMs: diagramAt === null ? null : diagramAt - startedAt,
      colouredMs: colouredAt === null ? null : colouredAt - startedAt,
      diagramsInDom: document.querySelectorAll('.cm-lp-mermaid-widget').length,
    };
  },

  /** Diagrams drawn and widgets on screen now. */
  diagrams: () => ({
    widgets: document.querySelectorAll('.cm-lp-mermaid-widget').length,
    drawn: document.querySelectorAll('.cm-lp-mermaid-svg svg').length,
  }),
};

declare global {
  interface Window {
    mirelRenderingBench: typeof renderingBench;
  }
}

window.mirelRenderingBench = renderingBench;
