import { syntaxTree } from '@codemirror/language';
import { StateEffect, type EditorState, type Range } from '@codemirror/state';
import type { DecorationSet, ViewUpdate } from '@codemirror/view';
import { Decoration, EditorView, ViewPlugin } from '@codemirror/view';
import type { Span } from './previewDecorations';

/** Widths in em of the content font, which place the guides. */
export interface IndentMetrics {
  spaceEm: number;
  tabEm: number;
}

const FALLBACK_SPACE_EM = 0.5;
const DEFAULT_TAB_SPACES = 4;
const MEASURED_SPACES = 20;

/** The tab width in em for a CSS `tab-size` value and the font's space width. */
export function tabWidthEm(tabSize: string, spaceEm: number, fontSizePx: number): number {
  const value = tabSize.trim();
  if (/^\d+(\.\d+)?$/.test(value)) return Number(value) * spaceEm;
  const em = /^(\d+(?:\.\d+)?)em$/.exec(value);
  if (em) return Number(em[1]);
  const px = /^(\d+(?:\.\d+)?)px$/.exec(value);
  if (px && fontSizePx > 0) return Number(px[1]) / fontSizePx;
  return DEFAULT_TAB_SPACES * spaceEm;
}

/** Where the text of a line starts after each of its `tabs` leading tabs, in em. */
function tabOffsets(tabs: number, tabEm: number): number[] {
  // Leading tabs start at column 0, so each one ends on the next tab stop.
  return Array.from({ length: tabs }, (_, i) => (i + 1) * tabEm);
}

const guideCache = new Map<string, Decoration>();

/** The line style for `offsets`, one guide per tab; equal offsets share one decoration. */
export function guideDecoration(offsets: readonly number[]): Decoration {
  const rounded = offsets.map((offset) => Number(offset.toFixed(4)));
  const key = rounded.join(',');
  let decoration = guideCache.get(key);
  if (decoration) return decoration;
  const last = rounded[rounded.length - 1];
  const stops = [0, ...rounded.slice(0, -1)];
  const guide = 'linear-gradient(hsl(var(--color-muted) / 0.3), hsl(var(--color-muted) / 0.3))';
  const style = [
    `padding-left: calc(${last}em + 0.25rem)`,
    `text-indent: calc(${last}em * -1)`,
    `background-image: ${stops.map(() => guide).join(', ')}`,
    `background-position: ${stops.map((stop) => `calc(${stop}em + 0.25rem) 0`).join(', ')}`,
    `background-size: ${stops.map(() => '1px 100%').join(', ')}`,
    'background-repeat: no-repeat',
  ].join('; ');
  decoration = Decoration.line({ attributes: { style } });
  guideCache.set(key, decoration);
  return decoration;
}

function fencedBlocks(state: EditorState, range: Span): Span[] {
  const blocks: Span[] = [];
  syntaxTree(state).iterate({
    from: range.from,
    to: range.to,
    enter(node) {
      if (node.name === 'FencedCode') {
        blocks.push({ from: node.from, to: node.to });
        return false;
      }
    },
  });
  return blocks;
}

/** Guides for the tab-indented lines of `ranges` that lie outside fenced code. */
export function indentGuideDecorations(
  state: EditorState,
  ranges: readonly Span[],
  tabEm: number,
): DecorationSet {
  const decorations: Range<Decoration>[] = [];
  let lastLine = -1;
  for (const range of ranges) {
    const blocks = fencedBlocks(state, range);
    for (let pos = state.doc.lineAt(range.from).from; pos <= range.to; ) {
      const line = state.doc.lineAt(pos);
      pos = line.to + 1;
      if (line.number <= lastLine) continue;
      lastLine = line.number;
      if (line.text.charCodeAt(0) !== 9) continue;
      if (blocks.some((block) => line.from >= block.from && line.from <= block.to)) continue;
      let tabs = 0;
      while (line.text.charCodeAt(tabs) === 9) tabs++;
      decorations.push(guideDecoration(tabOffsets(tabs, tabEm)).range(line.from));
    }
  }
  return Decoration.set(decorations);
}

function tabSizeOf(style: CSSStyleDeclaration): string {
  return style.getPropertyValue('tab-size') || style.tabSize || '';
}

/** Measures the content font: 20 spaces in it, in em. */
export function measureMetrics(view: EditorView): IndentMetrics {
  const style = getComputedStyle(view.contentDOM);
  const fontSize = parseFloat(style.fontSize);
  let spaceEm = FALLBACK_SPACE_EM;
  if (fontSize > 0) {
    const probe = document.createElement('span');
    probe.textContent = ' '.repeat(MEASURED_SPACES);
    Object.assign(probe.style, {
      position: 'absolute',
      visibility: 'hidden',
      whiteSpace: 'pre',
      fontFamily: style.fontFamily,
      fontSize: style.fontSize,
    });
    view.dom.appendChild(probe);
    const width = probe.getBoundingClientRect().width;
    probe.remove();
    if (width > 0) spaceEm = width / MEASURED_SPACES / fontSize;
  }
  return { spaceEm, tabEm: tabWidthEm(tabSizeOf(style), spaceEm, fontSize) };
}

/** Redraws the guides with metrics that a measure found changed. */
const metricsChanged = StateEffect.define<null>();

/** The view's own measure of its font, kept up to date without reading the layout. */
function textMetricsOf(view: EditorView): string {
  return `${view.defaultLineHeight}/${view.defaultCharacterWidth}/${view.state.tabSize}`;
}

// The last measure per view: a new state (each note a view opens) rebuilds the plugin, and
// measuring again would force a layout for a font that has not changed.
const lastMeasured = new WeakMap<EditorView, { textMetrics: string; metrics: IndentMetrics }>();

function metricsOf(view: EditorView, textMetrics: string): IndentMetrics {
  const last = lastMeasured.get(view);
  if (last?.textMetrics === textMetrics) return last.metrics;
  const metrics = measureMetrics(view);
  lastMeasured.set(view, { textMetrics, metrics });
  return metrics;
}

class IndentGuides {
  decorations: DecorationSet = Decoration.none;
  private metrics: IndentMetrics = {
    spaceEm: FALLBACK_SPACE_EM,
    tabEm: DEFAULT_TAB_SPACES * FALLBACK_SPACE_EM,
  };
  private textMetrics: string;
  private destroyed = false;

  // Styles are read with the view's own reads: read inside an update, they would force a
  // layout between its writes.
  private readonly remeasure = {
    key: this,
    read: (view: EditorView) => measureMetrics(view),
    write: (metrics: IndentMetrics, view: EditorView) => {
      lastMeasured.set(view, { textMetrics: this.textMetrics, metrics });
      if (metrics.tabEm === this.metrics.tabEm) return;
      this.metrics = metrics;
      // A measure cannot start an update.
      queueMicrotask(() => {
        if (!this.destroyed) view.dispatch({ effects: metricsChanged.of(null) });
      });
    },
  };

  constructor(view: EditorView) {
    this.textMetrics = textMetricsOf(view);
    try {
      this.metrics = metricsOf(view, this.textMetrics);
      this.decorations = indentGuideDecorations(view.state, view.visibleRanges, this.metrics.tabEm);
    } catch (error) {
      console.error('[CM6] indentGuides: initial decoration build failed', error);
    }
  }

  update(update: ViewUpdate): void {
    // The font changed if the view's line height or character width did, or the styles may
    // have with the configuration.
    const textMetrics = textMetricsOf(update.view);
    if (textMetrics !== this.textMetrics || update.transactions.some((tr) => tr.reconfigured)) {
      this.textMetrics = textMetrics;
      update.view.requestMeasure(this.remeasure);
    }
    const stale =
      update.docChanged ||
      update.viewportChanged ||
      syntaxTree(update.startState) !== syntaxTree(update.state) ||
      update.transactions.some((tr) => tr.effects.some((effect) => effect.is(metricsChanged)));
    if (!stale) return;
    try {
      this.decorations = indentGuideDecorations(
        update.state,
        update.view.visibleRanges,
        this.metrics.tabEm,
      );
    } catch (error) {
      console.error('[CM6] indentGuides: decoration build failed', error);
      this.decorations = Decoration.none;
    }
  }

  destroy(): void {
    this.destroyed = true;
  }
}

/** Vertical guides at each tab stop of tab-indented lines, which wrap aligned. */
export const indentGuides = ViewPlugin.fromClass(IndentGuides, {
  decorations: (plugin) => plugin.decorations,
});
