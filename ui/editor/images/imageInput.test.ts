// @vitest-environment jsdom
import { EditorState, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { messages } from '../../shell/messages';
import { lineSeparatorSlotValue } from '../editorSetup';
import { markdownSyntax } from '../rich/markdownSyntax';
import { imageInput, richPasteText } from './imageInput';

// jsdom lays nothing out; the view measures text after changes.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

const views: EditorView[] = [];
let errors: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  errors = vi.spyOn(toast, 'error').mockImplementation(() => 0);
});

afterEach(() => {
  while (views.length) views.pop()!.destroy();
  vi.restoreAllMocks();
});

/** A view of `marked`: "|" is the caret, or "[" and "]" bound the selection (anchor, head). */
function viewOf(marked: string, extensions: Extension = []): EditorView {
  const anchor = marked.search(/[|[]/);
  const plain = marked.replace(/[|[\]]/g, '');
  const head = marked.includes(']') ? marked.indexOf(']') - 1 : anchor;
  const parent = document.createElement('div');
  document.body.appendChild(parent);
  const view = new EditorView({
    parent,
    doc: plain,
    selection: { anchor, head },
    extensions: [markdownSyntax(), imageInput, lineSeparatorSlotValue('\n'), extensions],
  });
  views.push(view);
  return view;
}

/** The text with "|" at the caret. */
function marked(view: EditorView): string {
  const { head } = view.state.selection.main;
  const doc = view.state.doc.toString();
  return doc.slice(0, head) + '|' + doc.slice(head);
}

interface Clip {
  files?: File[];
  text?: Record<string, string>;
}

/** A clipboard or drag payload as the browser hands it over. */
function transfer({ files = [], text = {} }: Clip) {
  const items = [
    ...files.map((file) => ({ kind: 'file', type: file.type, getAsFile: () => file })),
    ...Object.keys(text).map((type) => ({ kind: 'string', type, getAsFile: () => null })),
  ];
  return { items, files, types: Object.keys(text), getData: (type: string) => text[type] ?? '' };
}

function paste(view: EditorView, clip: Clip): Event {
  const event = new Event('paste', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'clipboardData', { value: transfer(clip) });
  view.contentDOM.dispatchEvent(event);
  return event;
}

function drop(view: EditorView, clip: Clip): Event {
  const event = new Event('drop', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'dataTransfer', { value: transfer(clip) });
  Object.assign(event, { clientX: 0, clientY: 0 });
  view.contentDOM.dispatchEvent(event);
  return event;
}

const png = (name: string, bytes = [137, 80, 78, 71]) => new File([new Uint8Array(bytes)], name, { type: 'image/png' });
const dataUrlOf = (type: string, bytes: number[]) => `data:${type};base64,${Buffer.from(bytes).toString('base64')}`;

/** Waits until the note's text satisfies `done`. */
async function until(view: EditorView, done: (text: string) => boolean): Promise<void> {
  await vi.waitFor(() => expect(done(view.state.doc.toString())).toBe(true), { timeout: 5000 });
}

describe('pasting pictures', () => {
  it('embeds the picture at the caret as a data URL named after the file, caret after it', async () => {
    const view = viewOf('Before | after');
    const event = paste(view, { files: [png('image.png', [1, 2, 3, 250])], text: { 'text/html': '<img src="x">' } });
    expect(event.defaultPrevented).toBe(true);
    await until(view, (text) => text.includes('data:'));
    expect(marked(view)).toBe(`Before ![image.png](${dataUrlOf('image/png', [1, 2, 3, 250])})| after`);
    expect(errors).not.toHaveBeenCalled();
  });

  it('embeds every picture of the clipboard', async () => {
    const view = viewOf('|');
    paste(view, { files: [png('a.png', [1]), new File([new Uint8Array([2])], 'b.webp', { type: 'image/webp' })] });
    await until(view, (text) => text.split('![').length === 3);
    expect(view.state.doc.toString()).toContain(`![a.png](${dataUrlOf('image/png', [1])})`);
    expect(view.state.doc.toString()).toContain(`![b.webp](${dataUrlOf('image/webp', [2])})`);
  });

  it('inserts at the head of a selection and leaves the selected text in place', async () => {
    const view = viewOf('keep [this] text');
    paste(view, { files: [png('p.png', [7])] });
    await until(view, (text) => text.includes('data:'));
    expect(marked(view)).toBe(`keep this![p.png](${dataUrlOf('image/png', [7])})| text`);
  });

  it.each([
    ['a BMP picture', new File([new Uint8Array([1])], 'old.bmp', { type: 'image/bmp' }), messages.IMAGE_UNSUPPORTED_TYPE],
    ['a picture one byte over 5 MB', new File([new Uint8Array(5 * 1024 * 1024 + 1)], 'big.jpg', { type: 'image/jpeg' }), messages.IMAGE_TOO_LARGE],
  ])('refuses %s with a toast and leaves the note alone', async (_name, file, message) => {
    const view = viewOf('note|');
    const event = paste(view, { files: [file], text: { 'text/plain': 'fallback' } });
    expect(event.defaultPrevented).toBe(true);
    expect(errors).toHaveBeenCalledWith(message);
    await new Promise((ok) => setTimeout(ok, 50));
    expect(view.state.doc.toString()).toBe('note');
  });

  it('takes a picture of exactly 5 MB', async () => {
    const view = viewOf('|');
    paste(view, { files: [new File([new Uint8Array(5 * 1024 * 1024)], 'max.gif', { type: 'image/gif' })] });
    await until(view, (text) => text.length > 5 * 1024 * 1024);
    expect(view.state.doc.toString().startsWith('![max.gif](data:image/gif;base64,AAAA')).toBe(true);
    expect(errors).not.toHaveBeenCalled();
  });

  it('reports a picture that cannot be read and leaves the note alone', async () => {
    const view = viewOf('note|');
    const failing = png('gone.png');
    vi.spyOn(FileReader.prototype, 'readAsDataURL').mockImplementation(function (this: FileReader) {
      setTimeout(() => this.onerror?.(new ProgressEvent('error') as ProgressEvent<FileReader>));
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    paste(view, { files: [failing] });
    await vi.waitFor(() => expect(errors).toHaveBeenCalledWith(messages.IMAGE_PASTE_ERROR));
    expect(view.state.doc.toString()).toBe('note');
  });

  it('drops a picture whose reading ends after another note was opened in the view', async () => {
    const view = viewOf('first note|');
    paste(view, { files: [png('late.png')] });
    view.setState(EditorState.create({ doc: 'second note', extensions: [markdownSyntax(), imageInput] }));
    await vi.waitFor(() => expect(errors).toHaveBeenCalledWith(messages.IMAGE_PASTE_ERROR));
    expect(view.state.doc.toString()).toBe('second note');
  });

  it('leaves pastes in a read-only note to the editor', () => {
    const view = viewOf('locked|', EditorState.readOnly.of(true));
    const event = paste(view, { files: [png('x.png')] });
    expect(view.state.doc.toString()).toBe('locked');
    expect(errors).not.toHaveBeenCalled();
    expect(event.defaultPrevented).toBe(true);
  });
});

describe('pasting in order: link, picture, rich text, plain text', () => {
  it('a URL over a selection becomes a link even with a picture on the clipboard', () => {
    const view = viewOf('see [docs] now');
    paste(view, { files: [png('x.png')], text: { 'text/plain': 'https://mirel.app' } });
    expect(view.state.doc.toString()).toBe('see [docs](https://mirel.app) now');
  });

  it('HTML goes in as Markdown at the head of the selection, the selection kept', () => {
    const view = viewOf('a [sel] b');
    paste(view, { text: { 'text/html': '<p><strong>bold</strong> move</p>', 'text/plain': 'bold move' } });
    expect(marked(view)).toBe('a sel**bold** move\n| b');
  });

  it('HTML with no text left falls through to the plain-text paste', () => {
    const view = viewOf('x|');
    const event = paste(view, { text: { 'text/html': '<p> </p><style>p{}</style>', 'text/plain': ' plain' } });
    expect(view.state.doc.toString()).toBe('x plain');
    expect(event.defaultPrevented).toBe(true);
  });

  it('a failing conversion logs and falls through to the plain-text paste', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(DOMParser.prototype, 'parseFromString').mockImplementation(() => {
      throw new Error('parser gone');
    });
    const view = viewOf('x|');
    paste(view, { text: { 'text/html': '<p>rich</p>', 'text/plain': '-plain' } });
    expect(view.state.doc.toString()).toBe('x-plain');
    expect(logged).toHaveBeenCalledWith('[CM6] HTML paste failed, falling back to plaintext', expect.any(Error));
  });

  it('pasted Markdown takes the note\'s line ends', () => {
    const parent = document.body.appendChild(document.createElement('div'));
    const view = new EditorView({ parent, doc: 'a\r\nb', extensions: [imageInput, lineSeparatorSlotValue('\r\n')] });
    views.push(view);
    view.dispatch({ selection: { anchor: 1 } });
    paste(view, { text: { 'text/html': '<h1>T</h1><p>x</p>' } });
    expect(view.state.sliceDoc()).toBe('a# T\r\n\r\nx\r\n\r\nb');
    expect(view.state.selection.main.head).toBe(view.state.doc.line(4).from);
  });
});

describe('richPasteText', () => {
  const longParagraph = `<p>${'word '.repeat(20)}end</p>`;
  it.each([
    ['a long single line whose plain text has line breaks: the plain text, unchanged', longParagraph, '  word\nword \n', '  word\nword \n'],
    ['a long single line, plain text on one line: the Markdown', longParagraph, 'word word', `${'word '.repeat(20)}end\n`],
    ['a short single line: the Markdown', '<p><em>short</em></p>', 'short\nlines', '*short*\n'],
    ['several lines: the Markdown', `<p>${'word '.repeat(20)}</p><p>two</p>`, 'a\nb', `${'word '.repeat(19)}word\n\ntwo\n`],
    ['nothing converted: none', '<span></span>', 'text', null],
  ])('%s', (_name, html, plain, expected) => {
    expect(richPasteText(html, plain)).toBe(expected);
  });
});

describe('dropping files', () => {
  it('embeds only the first picture, at the caret', async () => {
    const view = viewOf('start|');
    const notes = new File(['# hi'], 'notes.md', { type: 'text/markdown' });
    const event = drop(view, { files: [notes, png('one.png', [1]), png('two.png', [2])] });
    expect(event.defaultPrevented).toBe(true);
    await until(view, (text) => text.includes('data:'));
    expect(marked(view)).toBe(`start![one.png](${dataUrlOf('image/png', [1])})|`);
  });

  it('refuses a BMP picture with a toast', () => {
    const view = viewOf('note|');
    drop(view, { files: [new File([new Uint8Array([1])], 'a.bmp', { type: 'image/bmp' })] });
    expect(errors).toHaveBeenCalledWith(messages.IMAGE_UNSUPPORTED_TYPE);
    expect(view.state.doc.toString()).toBe('note');
  });

  it('leaves drops without pictures to the editor and the pane', () => {
    const view = viewOf('note|');
    const outer = vi.fn();
    view.dom.parentElement!.addEventListener('drop', outer);
    drop(view, { files: [new File(['x'], 'list.md', { type: 'text/markdown' })] });
    // The view's own drop handling goes ahead, and the pane still hears of it.
    expect(outer).toHaveBeenCalledTimes(1);
    expect(errors).not.toHaveBeenCalled();
    expect(view.state.doc.toString()).not.toContain('![');
  });
});
