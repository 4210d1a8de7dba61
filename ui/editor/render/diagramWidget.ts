// A diagram drawn in place of its block, and the button that brings it back from its source.
import { Facet, StateEffect } from '@codemirror/state';
import { WidgetType, type EditorView } from '@codemirror/view';
import { messages } from '../../shell/messages';
import { iconElement } from '../rich/icons';
import { eyeIcon, pencilIcon, tableIcon } from './diagramIcons';
import {
  DIAGRAM_EDIT_LABEL,
  DIAGRAM_EMPTY_TEXT,
  DIAGRAM_FULLSCREEN_LABEL,
  DIAGRAM_RENDERING_TEXT,
  DIAGRAM_SYNTAX_ERROR_TEXT,
  DIAGRAM_VIEW_LABEL,
} from './diagramTexts';
import type { DiagramTheme } from './diagramTheme';
import { openSvgViewer } from './fullscreenViewer';
import { handleRenderedLinkClick } from './markdownHtml';
import { DiagramRenderer, type DiagramOutcome } from './mermaidEngine';

/** Shows the source of the diagram block starting at the given position. */
export const showDiagramSource = StateEffect.define<number>();
/** Draws the diagram block starting at the given position again. */
export const showDiagram = StateEffect.define<number>();

let sharedRenderer: DiagramRenderer | null = null;

/** The renderer the widgets draw with: one for the whole program unless given. */
export const diagramRenderer = Facet.define<DiagramRenderer, DiagramRenderer>({
  combine: (values) => values[values.length - 1] ?? (sharedRenderer ??= new DiagramRenderer()),
});

function element<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string) {
  const node = document.createElement(tag);
  node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

/** A button that acts on mouse-down, so the caret and the focus stay where they are. */
function toggleButton(icon: Parameters<typeof iconElement>[0], label: string, act: () => void): HTMLButtonElement {
  const button = element('button', 'cm-lp-mermaid-toggle');
  button.type = 'button';
  button.append(iconElement(icon, 12), document.createTextNode(label));
  button.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    act();
  });
  return button;
}

// Widgets whose drawing is no longer wanted: the view dropped them before their turn came.
const discarded = new WeakSet<HTMLElement>();

/** What a widget's element shows, and where its block starts now. */
interface Shown {
  source: string;
  theme: DiagramTheme;
  pos: number;
}
const shownBy = new WeakMap<HTMLElement, Shown>();

const ESTIMATED_HEIGHT = 200;

export class DiagramWidget extends WidgetType {
  constructor(
    readonly source: string,
    /** Where the block starts. */
    readonly pos: number,
    readonly theme: DiagramTheme,
  ) {
    super();
  }

  override eq(other: DiagramWidget): boolean {
    return other.source === this.source && other.pos === this.pos && other.theme === this.theme;
  }

  override get estimatedHeight(): number {
    return ESTIMATED_HEIGHT;
  }

  toDOM(view: EditorView): HTMLElement {
    const renderer = view.state.facet(diagramRenderer);
    const widget = element('div', 'cm-lp-mermaid-widget');
    const shown: Shown = { source: this.source, theme: this.theme, pos: this.pos };
    shownBy.set(widget, shown);
    const area = element('div', 'cm-lp-mermaid-svg');
    // A diagram may link its boxes; those links leave through the opener, never in the page.
    area.addEventListener('click', handleRenderedLinkClick);
    area.addEventListener('auxclick', handleRenderedLinkClick);
    let drawing: string | null = null;
    const buttons = element('div', 'cm-lp-mermaid-btn-group');
    buttons.append(
      toggleButton(eyeIcon, DIAGRAM_FULLSCREEN_LABEL, () => {
        if (drawing !== null) openSvgViewer(drawing);
      }),
      toggleButton(pencilIcon, DIAGRAM_EDIT_LABEL, () => view.dispatch({ effects: showDiagramSource.of(shown.pos) })),
    );
    widget.append(buttons, area);

    const show = (outcome: DiagramOutcome) => {
      switch (outcome.kind) {
        case 'drawn':
          drawing = outcome.svg;
          area.innerHTML = outcome.svg;
          break;
        case 'failed':
          widget.classList.add('cm-lp-mermaid-error');
          area.replaceChildren(
            element('div', 'cm-lp-mermaid-error-title', DIAGRAM_SYNTAX_ERROR_TEXT),
            element('pre', 'cm-lp-mermaid-error-message', outcome.message),
          );
          break;
        case 'unsupported':
          area.replaceChildren(element('div', 'cm-lp-mermaid-status', messages.DIAGRAMS_NEED_NEWER_BROWSER));
          break;
        case 'unloadable': {
          const reload = element('button', 'cm-lp-mermaid-reload', messages.LAZY_LOAD_RELOAD);
          reload.type = 'button';
          reload.addEventListener('mousedown', (event) => event.preventDefault());
          reload.addEventListener('click', () => renderer.reload());
          area.replaceChildren(element('div', 'cm-lp-mermaid-status', messages.LAZY_LOAD_FAILED), reload);
          break;
        }
      }
    };

    if (this.source === '') {
      area.append(element('div', 'cm-lp-mermaid-status', DIAGRAM_EMPTY_TEXT));
      return widget;
    }
    const known = renderer.known(this.source, this.theme);
    if (known) {
      show(known);
      return widget;
    }
    area.append(element('div', 'cm-lp-mermaid-status', DIAGRAM_RENDERING_TEXT));
    void renderer
      .render(this.source, this.theme, () => !discarded.has(widget))
      .then((outcome) => {
        if (outcome === null) return;
        show(outcome);
        if (widget.isConnected && view.dom.isConnected) view.requestMeasure();
      });
    return widget;
  }

  /**
   * A diagram that only moved keeps its drawing: putting the same SVG, with its style
   * sheet, into the page again on every keystroke above it would restyle the whole page.
   */
  override updateDOM(dom: HTMLElement): boolean {
    const shown = shownBy.get(dom);
    if (!shown || shown.source !== this.source || shown.theme !== this.theme) return false;
    shown.pos = this.pos;
    return true;
  }

  override destroy(dom: HTMLElement): void {
    discarded.add(dom);
  }
}

/** Sits at the start of a diagram block shown as source; mouse-down draws it again. */
export class DiagramSourceToggle extends WidgetType {
  constructor(readonly pos: number) {
    super();
  }

  override eq(other: DiagramSourceToggle): boolean {
    return other.pos === this.pos;
  }

  toDOM(view: EditorView): HTMLElement {
    const container = element('div', 'cm-lp-mermaid-edit-toggle-container');
    container.append(toggleButton(tableIcon, DIAGRAM_VIEW_LABEL, () => view.dispatch({ effects: showDiagram.of(this.pos) })));
    return container;
  }
}
