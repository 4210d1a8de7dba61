// Pictures and rich text pasted or dropped into the note editor. Pictures are embedded in the
// note as data URLs; HTML is turned into Markdown. Runs after the Markdown language's link
// paste and before the editor's own plain-text paste and drop.
import { Prec, type EditorState, type Extension } from '@codemirror/state';
import { EditorView, ViewPlugin } from '@codemirror/view';
import { toast } from 'sonner';
import { messages } from '../../shell/messages';
import { embeddedImages } from './embeddedImages';
import { htmlToMarkdown } from './htmlToMarkdown';
import { imageMarkup, readAsDataUrl, validateImageFile } from './imageFile';

const isImageType = (type: string) => type.startsWith('image/');

// A long single line of converted Markdown is worse than the copied text's own line breaks.
const LONG_SINGLE_LINE = 80;

/** Pasted text with the line ends the note is written with, as the editor's own paste does. */
function asPasted(text: string, state: EditorState): string {
  return state.facet(EditorView.clipboardInputFilter).reduce((pasted, filter) => filter(pasted, state), text);
}

/** Inserts `text` at the main selection's head, leaving any selected text in place. */
function insertAtHead(view: EditorView, text: string, userEvent: string): void {
  const at = view.state.selection.main.head;
  // Measured in the document: a note written with CR LF counts each line end as one.
  const changes = view.state.changes({ from: at, insert: text });
  view.dispatch({
    changes,
    selection: { anchor: changes.mapPos(at, 1) },
    userEvent,
    scrollIntoView: true,
  });
}

/**
 * The Markdown to insert for pasted `html`, or null when the editor's plain-text paste
 * should happen instead (the conversion failed or gave nothing).
 */
export function richPasteText(html: string, plain: string): string | null {
  let markdown: string;
  try {
    markdown = htmlToMarkdown(html);
  } catch (error) {
    console.error('[CM6] HTML paste failed, falling back to plaintext', error);
    return null;
  }
  const trimmed = markdown.trim();
  if (trimmed === '') return null;
  const singleLine = !markdown.replace(/\n$/, '').includes('\n');
  if (singleLine && plain.trim().includes('\n') && trimmed.length > LONG_SINGLE_LINE) return plain;
  return markdown;
}

class ImageInput {
  // The view's state is replaced when another note opens, which makes a new instance: a
  // picture still being read when that happens must not land in the other note.
  private live = true;

  constructor(private readonly view: EditorView) {}

  destroy(): void {
    this.live = false;
  }

  /** Checks, reads and inserts one picture; refusals and failures end in a toast. */
  embed(file: File | null, userEvent: string): void {
    if (!file) {
      toast.error(messages.IMAGE_PASTE_ERROR);
      return;
    }
    const check = validateImageFile(file);
    if (!check.valid) {
      toast.error(check.reason === 'too_large' ? messages.IMAGE_TOO_LARGE : messages.IMAGE_UNSUPPORTED_TYPE);
      return;
    }
    readAsDataUrl(file).then(
      (dataUrl) => {
        if (!this.live || this.view.state.readOnly) {
          toast.error(messages.IMAGE_PASTE_ERROR);
          return;
        }
        insertAtHead(this.view, imageMarkup(file.name, dataUrl), userEvent);
      },
      (error: unknown) => {
        console.error('[CM6] image read failed', error);
        toast.error(messages.IMAGE_PASTE_ERROR);
      },
    );
  }

  paste(event: ClipboardEvent): boolean {
    const data = event.clipboardData;
    if (!data || this.view.state.readOnly) return false;
    const images = Array.from(data.items).filter((item) => isImageType(item.type));
    if (images.length > 0) {
      event.preventDefault();
      for (const item of images) this.embed(item.getAsFile(), 'input.paste');
      return true;
    }
    const html = data.getData('text/html');
    if (!html) return false;
    const text = richPasteText(html, data.getData('text/plain'));
    if (text === null) return false;
    event.preventDefault();
    insertAtHead(this.view, asPasted(text, this.view.state), 'input.paste');
    return true;
  }

  drop(event: DragEvent): boolean {
    const files = event.dataTransfer?.files;
    if (!files || this.view.state.readOnly) return false;
    const first = Array.from(files).find((file) => isImageType(file.type));
    if (!first) return false;
    event.preventDefault();
    this.embed(first, 'input.drop');
    return true;
  }
}

export const imageInput: Extension = [
  Prec.low(
    ViewPlugin.fromClass(ImageInput, {
      eventHandlers: {
        paste(event) {
          return this.paste(event);
        },
        drop(event) {
          return this.drop(event);
        },
      },
    }),
  ),
  embeddedImages,
];
