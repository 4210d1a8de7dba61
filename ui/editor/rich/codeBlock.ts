import { syntaxTree } from '@codemirror/language';
import type { EditorState, Extension } from '@codemirror/state';
import { StateEffect, StateField } from '@codemirror/state';
import { Decoration, EditorView, WidgetType } from '@codemirror/view';
import { toast } from 'sonner';
import { messages } from '../../shell/messages';
import { checkIcon, copyIcon, iconElement } from './icons';
import { COPY_FAILED_TEXT } from './richTexts';

/** Sets the code-block hover field: the start of a block's first line, or −1. */
export const setCodeBlockHover = StateEffect.define<number>();

/** The start of the first line of the fenced block under the mouse, or −1. */
export const codeBlockHoverField = StateField.define<number>({
  create: () => -1,
  update(value, tr) {
    let next = value >= 0 && tr.docChanged ? tr.changes.mapPos(value) : value;
    for (const effect of tr.effects) if (effect.is(setCodeBlockHover)) next = effect.value;
    return next;
  },
});

const hoveredLine = Decoration.line({ class: 'cm-code-block-hovered' });

const hoveredLineDecoration = EditorView.decorations.compute([codeBlockHoverField], (state) => {
  const pos = state.field(codeBlockHoverField);
  if (pos < 0 || pos > state.doc.length) return Decoration.none;
  return Decoration.set(hoveredLine.range(state.doc.lineAt(pos).from));
});

/** The start of the first line of the fenced block holding the line at `pos`, or −1. */
export function fencedBlockStart(state: EditorState, pos: number): number {
  const line = state.doc.lineAt(pos);
  let start = -1;
  syntaxTree(state).iterate({
    from: line.from,
    to: line.to,
    enter(node) {
      if (start >= 0) return false;
      if (node.name === 'FencedCode') {
        start = state.doc.lineAt(node.from).from;
        return false;
      }
    },
  });
  return start;
}

function hoverTarget(view: EditorView, target: EventTarget | null): number {
  const line = target instanceof Element ? target.closest('.cm-line') : null;
  if (!line || !line.classList.contains('cm-lp-code-block-line')) return -1;
  return fencedBlockStart(view.state, view.posAtDOM(line));
}

function setHover(view: EditorView, pos: number): void {
  if (view.state.field(codeBlockHoverField, false) === pos) return;
  view.dispatch({ effects: setCodeBlockHover.of(pos) });
}

/**
 * Tracks the fenced block under the mouse and marks its first line with
 * `cm-code-block-hovered`, which shows that block's copy button.
 */
export const codeBlockHover: Extension = [
  codeBlockHoverField,
  hoveredLineDecoration,
  EditorView.domEventHandlers({
    mousemove(event, view) {
      setHover(view, hoverTarget(view, event.target));
    },
    mouseleave(_event, view) {
      setHover(view, -1);
    },
  }),
];

const COPIED_FOR_MS = 2000;

/** Writes `text` to the clipboard; without a clipboard interface, through a text area. */
export async function copyText(text: string): Promise<void> {
  if (navigator.clipboard?.writeText) {
    await navigator.clipboard.writeText(text);
    return;
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.appendChild(area);
  try {
    area.select();
    if (!document.execCommand('copy')) throw new Error('copy refused');
  } finally {
    area.remove();
  }
}

export class CopyCodeWidget extends WidgetType {
  constructor(readonly code: string) {
    super();
  }

  override eq(other: CopyCodeWidget): boolean {
    return other.code === this.code;
  }

  toDOM(): HTMLElement {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'cm-code-block-copy-btn';
    button.title = messages.EDITOR_COPY_BLOCK;
    button.setAttribute('aria-label', messages.EDITOR_COPY_BLOCK);
    button.appendChild(iconElement(copyIcon));
    let timer: ReturnType<typeof setTimeout> | undefined;
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', (event) => {
      event.preventDefault();
      const showCopied = () => {
        clearTimeout(timer);
        button.classList.add('copied');
        button.replaceChildren(iconElement(checkIcon));
        timer = setTimeout(() => {
          button.classList.remove('copied');
          button.replaceChildren(iconElement(copyIcon));
        }, COPIED_FOR_MS);
      };
      copyText(this.code).then(showCopied, (error: unknown) => {
        console.error('[CM6] Copy block failed:', error);
        toast.error(COPY_FAILED_TEXT);
      });
    });
    return button;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}
