import { syntaxTree } from '@codemirror/language';
import type { ChangeDesc } from '@codemirror/state';
import type { DecorationSet, ViewUpdate } from '@codemirror/view';
import { Decoration, EditorView, ViewPlugin } from '@codemirror/view';
import { changedBlocks } from './changedBlocks';
import { remoteImagePreview } from './imageWidget';
import { parseAhead } from './parseAhead';
import {
  activeLayer,
  caretLine,
  decorateRanges,
  mergeLayers,
  redecorate,
  type Span,
} from './previewDecorations';

/**
 * Two layers keep caret moves cheap: the base layer decorates the visible text as if
 * the caret were nowhere and is rebuilt only when the text, viewport, syntax tree or
 * configuration change; the active layer redoes the caret's region on top of it, and
 * only when the caret reaches another line. Typing, and the parser reaching further, redo
 * only the blocks they touched: the rest of the base layer is kept (mapped through the edit),
 * which also leaves the view nothing to compare or redraw there.
 */
class LivePreview {
  decorations: DecorationSet = Decoration.none;
  private base: DecorationSet = Decoration.none;
  private caretLineStart = -1;
  private baseValid = false;
  // The visible ranges the base layer was built for.
  private visible: readonly Span[] = [];

  constructor(view: EditorView) {
    this.rebuild(view, 'all', '[CM6] livePreview: initial decoration build failed');
  }

  update(update: ViewUpdate): void {
    const configChanged =
      update.startState.facet(remoteImagePreview) !== update.state.facet(remoteImagePreview);
    const treeChanged = syntaxTree(update.startState) !== syntaxTree(update.state);
    const caretMoved = caretLine(update.state).from !== this.caretLineStart;
    const failure = '[CM6] livePreview: decoration build failed';
    const baseStale = update.docChanged || update.viewportChanged || treeChanged || configChanged;
    if (configChanged || (!this.baseValid && (baseStale || caretMoved))) {
      this.rebuild(update.view, 'all', failure);
    } else if (baseStale) {
      const redo = this.sameVisibleText(update)
        ? changedBlocks(syntaxTree(update.startState), syntaxTree(update.state), update.changes, update.state.doc)
        : 'all';
      this.rebuild(update.view, redo, failure, update.changes);
    } else if (caretMoved) {
      this.rebuild(update.view, 'none', failure);
    }
  }

  // Whether the same text is in view: typing moves the viewport's ends by what it inserts,
  // which is not a scroll.
  private sameVisibleText(update: ViewUpdate): boolean {
    const now = update.view.visibleRanges;
    return (
      now.length === this.visible.length &&
      this.visible.every(
        (span, i) =>
          update.changes.mapPos(span.from, -1) === now[i].from &&
          update.changes.mapPos(span.to, 1) === now[i].to,
      )
    );
  }

  /**
   * Redoes the base layer over `redo` ('all' of it, 'none', or the spans an edit or a new
   * syntax tree touched, the rest kept, mapped through the edit's `changes`), then the
   * active layer.
   */
  private rebuild(view: EditorView, redo: 'all' | 'none' | readonly Span[], failure: string, changes?: ChangeDesc): void {
    const { state } = view;
    const caret = caretLine(state);
    try {
      const visible: readonly Span[] = view.visibleRanges;
      if (redo === 'all') {
        this.base = Decoration.set(decorateRanges(state, visible, null), true);
      } else if (redo !== 'none') {
        this.base = redecorate(this.base, state, visible, redo, changes);
      }
      this.baseValid = true;
      this.visible = visible.map(({ from, to }) => ({ from, to }));
      const { region, decorations } = activeLayer(state, visible, caret);
      this.decorations = mergeLayers(this.base, region, decorations);
      this.caretLineStart = caret.from;
    } catch (error) {
      console.error(failure, error);
      // Shows plain text until the next change of text, view or caret line rebuilds it all.
      this.base = Decoration.none;
      this.baseValid = false;
      this.decorations = Decoration.none;
      this.caretLineStart = caret.from;
    }
  }
}

/** The rich presentation: styled Markdown with its marks hidden away from the caret. */
export const livePreview = ViewPlugin.fromClass(LivePreview, {
  decorations: (plugin) => plugin.decorations,
  provide: () => parseAhead,
});
