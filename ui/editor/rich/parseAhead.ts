import { ensureSyntaxTree, language, syntaxTree } from '@codemirror/language';
import type { EditorView, ViewUpdate } from '@codemirror/view';
import { ViewPlugin } from '@codemirror/view';

// How far past the viewport the committed tree reaches (characters): refilled to the high
// mark once it falls below the low one, so a steady scroll never outruns it.
export const PARSE_AHEAD_LOW = 10_000;
export const PARSE_AHEAD_HIGH = 30_000;
// Parse time per idle callback: what the idle period has left before the next frame, within
// bounds that keep a keystroke from waiting long; a starved callback (its timeout came first)
// gets the least.
const MIN_SLICE_MS = 2;
const MAX_SLICE_MS = 20;
const FALLBACK_SLICE_MS = 8;
const IDLE_TIMEOUT_MS = 200;

type Cancel = () => void;

function whenIdle(run: (budgetMs: number) => void): Cancel {
  if (typeof requestIdleCallback !== 'function') {
    const id = setTimeout(() => run(FALLBACK_SLICE_MS), 0);
    return () => clearTimeout(id);
  }
  const id = requestIdleCallback(
    (deadline) => run(Math.min(MAX_SLICE_MS, Math.max(MIN_SLICE_MS, deadline.timeRemaining() - 1))),
    { timeout: IDLE_TIMEOUT_MS },
  );
  return () => cancelIdleCallback(id);
}

/**
 * Keeps the syntax tree in the state ahead of the viewport. The parser's own worker commits
 * its tree only once it has parsed far past the view, so a scroll outruns it: lines come into
 * view undecorated and are drawn, measured and laid out a second time once the tree reaches
 * them. Committing shorter stretches in idle time lets them be drawn once, decorated.
 */
class ParseAhead {
  private cancel: Cancel | null = null;

  constructor(private readonly view: EditorView) {
    this.schedule();
  }

  update(update: ViewUpdate): void {
    const treeChanged = syntaxTree(update.startState) !== syntaxTree(update.state);
    if (update.viewportChanged || update.docChanged || treeChanged) this.schedule();
  }

  // The viewport first, committed as soon as it is parsed (after a jump it is far away),
  // then a stretch past it.
  private target(): number | null {
    const { state, viewport } = this.view;
    if (!state.facet(language)) return null;
    const length = state.doc.length;
    const reached = syntaxTree(state).length;
    if (reached < viewport.to) return viewport.to;
    if (reached >= Math.min(length, viewport.to + PARSE_AHEAD_LOW)) return null;
    return Math.min(length, viewport.to + PARSE_AHEAD_HIGH);
  }

  private schedule(): void {
    if (this.cancel || this.target() === null) return;
    this.cancel = whenIdle((budgetMs) => {
      this.cancel = null;
      const upto = this.target();
      if (upto === null) return;
      const tree = ensureSyntaxTree(this.view.state, upto, budgetMs);
      if (tree && tree !== syntaxTree(this.view.state)) this.view.dispatch({});
      else this.schedule();
    });
  }

  destroy(): void {
    this.cancel?.();
    this.cancel = null;
  }
}

/** Parses ahead of the viewport in idle time and commits the tree before lines need it. */
export const parseAhead = ViewPlugin.fromClass(ParseAhead);
