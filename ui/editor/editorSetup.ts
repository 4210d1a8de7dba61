// The extensions of every note editor, in precedence order, and the slots that follow the
// preferences without rebuilding the view.
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { bracketMatching, defaultHighlightStyle, indentUnit, syntaxHighlighting } from '@codemirror/language';
import { Compartment, EditorState, type Extension } from '@codemirror/state';
import { EditorView, gutters, keymap, lineNumbers, placeholder, type ViewUpdate } from '@codemirror/view';
import { editorTexts } from './editorTexts';
import { formatting } from './format/formatting';
import { imageInput } from './images/imageInput';
import { codeHighlighting, codeLanguages } from './render/codeHighlighting';
import { diagramWidgets } from './render/diagramWidgets';
import { openImageViewer } from './render/fullscreenViewer';
import {
  codeBlockHover,
  imageViewer,
  indentGuides,
  livePreview,
  markdownHighlighting,
  markdownSyntax,
  remoteImagePreview,
  richEditorTheme,
} from './rich';
import { tableWidgets } from './tables/tableWidgets';
import { continueTaskLine } from './taskContinuation';

export interface EditorSlots {
  lineSeparator: Compartment;
  lineNumbers: Compartment;
  remoteImagePreview: Compartment;
  label: Compartment;
}

export function createSlots(): EditorSlots {
  return {
    lineSeparator: new Compartment(),
    lineNumbers: new Compartment(),
    remoteImagePreview: new Compartment(),
    label: new Compartment(),
  };
}

export interface EditorSetupOptions {
  slots: EditorSlots;
  showLineNumbers: boolean;
  /** The line end the document is written with (see `lineSeparatorOf`). */
  lineSeparator: string;
  readOnly: boolean;
  remoteImagePreview: boolean;
  /** The note's name: what assistive technology announces the text as. */
  label: string;
  /** Mod-s: save now. */
  onSaveNow(): void;
  onUpdate(update: ViewUpdate): void;
}

/**
 * The line end a note is written with. CodeMirror would otherwise turn every line end into a
 * line feed: a note with CR LF ends keeps them, and one with mixed ends splits at line feeds
 * only, so its carriage returns stay in the text and are written back as they were.
 */
export function lineSeparatorOf(text: string): string {
  const crlf = text.split('\r\n').length - 1;
  const lf = text.split('\n').length - 1;
  return crlf > 0 && crlf === lf ? '\r\n' : '\n';
}

export const lineSeparatorSlotValue = (separator: string): Extension => [
  EditorState.lineSeparator.of(separator),
  // Pasted lines take the note's own line end.
  EditorView.clipboardInputFilter.of((text, state) => text.replace(/\r\n|\r|\n/g, state.lineBreak)),
];

export const lineNumberSlotValue = (on: boolean): Extension => (on ? lineNumbers() : []);
export const remoteImagePreviewSlotValue = (on: boolean): Extension => remoteImagePreview.of(on);
/** The text's accessible name: the note's name, or a generic one before a note is given. */
export const labelSlotValue = (name: string): Extension =>
  EditorView.contentAttributes.of({ 'aria-label': name || editorTexts.unnamedLabel });

export function noteEditorExtensions(options: EditorSetupOptions): Extension[] {
  const { slots } = options;
  return [
    keymap.of([
      { key: 'Mod-s', preventDefault: true, run: () => (options.onSaveNow(), true) },
      { key: 'Enter', run: continueTaskLine },
    ]),
    formatting,
    imageInput,
    history({ newGroupDelay: 500, minDepth: 100 }),
    slots.lineSeparator.of(lineSeparatorSlotValue(options.lineSeparator)),
    EditorState.readOnly.of(options.readOnly),
    indentUnit.of('\t'),
    keymap.of([...defaultKeymap, ...historyKeymap, indentWithTab]),
    gutters({ fixed: false }),
    slots.lineNumbers.of(lineNumberSlotValue(options.showLineNumbers)),
    slots.remoteImagePreview.of(remoteImagePreviewSlotValue(options.remoteImagePreview)),
    slots.label.of(labelSlotValue(options.label)),
    bracketMatching(),
    markdownSyntax({ codeLanguages }),
    codeHighlighting,
    markdownHighlighting,
    syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
    placeholder(editorTexts.placeholder),
    richEditorTheme,
    livePreview,
    indentGuides,
    codeBlockHover,
    tableWidgets,
    diagramWidgets,
    imageViewer.of((image) => openImageViewer(image.src, image.alt)),
    EditorView.updateListener.of(options.onUpdate),
    EditorView.lineWrapping,
  ];
}
