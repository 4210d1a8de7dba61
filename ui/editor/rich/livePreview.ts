import { syntaxTree } from '@codemirror/language';
import type { DecorationSet, ViewUpdate } from '@codemirror/view';
import { Decoration, EditorView, ViewPlugin } from '@codemirror/view';
import { remoteImagePreview } from './imageWidget';
import { parseAhead } from './parseAhead';
import {
  activeLayer,
  caretLine,
  decorateRanges,
  mergeLayers,
  type Span,
} from './previewDecorations';

/**
 * Two layers keep caret moves cheap: the base layer decorates the visible text as if
 * the caret were nowhere and is rebuilt only when the text, viewport, syntax tree or
 * configuration change; the active layer redoes the caret's region on top of it, and
 * only when the caret reaches another line.
 */
class LivePreview {
  decorations: DecorationSet = Decoration.none;
  private base: DecorationSet = Decoration.none;
  private caretLineStart = -1;
  private baseValid = false;

  constructor(view: EditorView) {
    this.rebuild(view, true, '[CM6] livePreview: initial decoration build failed');
  }

  update(update: ViewUpdate): void {
    const baseStale =
      update.docChanged ||
      update.viewportChanged ||
      syntaxTree(update.startState) !== syntaxTree(update.state) ||
      update.startState.facet(remoteImagePreview) !== update.state.facet(remoteImagePreview);
    const caretMoved = caretLine(update.state).from !== this.caretLineStart;
    if (baseStale || caretMoved) {
      const withBase = baseStale || !this.baseValid;
      this.rebuild(update.view, withBase, '[CM6] livePreview: decoration build failed');
    }
  }

  private rebuild(view: EditorView, withBase: boolean, failure: string): void {
    const { state } = view;
    const caret = caretLine(state);
    try {
      const visible: readonly Span[] = view.visibleRanges;
      if (withBase) {
        this.base = Decoration.set(decorateRanges(state, visible, null), true);
        this.baseValid = true;
      }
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
