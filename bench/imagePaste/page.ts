// The page bench/imagePaste.bench.mjs drives: the editor benchmark's page (its editors, timing
// and typing, bench/editor/page.ts) with a photograph-like PNG just under the 5 MiB limit made
// in the page, a note holding it as a data URL, the same note without it, and the timing of a
// paste of that picture: every frame from the paste until the picture is drawn.
import { EditorView } from '@codemirror/view';
import { MAX_IMAGE_BYTES, readAsDataUrl } from '../../ui/editor/images/imageFile';
import { noteOfLines } from '../editor/documents';
import { addDocument } from '../editor/page';

const NOTE_LINES = 2000;
/** Where the picture's line goes in the note with it (its blank lines around it included). */
const PICTURE_LINE = 600;

let picture: Blob | null = null;
let pictureUrl = '';

const base = noteOfLines(NOTE_LINES, 3);

/** `text` with `line` as a paragraph of its own before line `at`. */
function withParagraph(text: string, at: number, line: string): string {
  const lines = text.split('\n');
  lines.splice(at - 1, 0, '', line, '');
  return lines.join('\n');
}

addDocument('plain', () => base);
addDocument('withPicture', () => {
  if (!pictureUrl) throw new Error('the picture is not made yet: call prepare first');
  return withParagraph(base, PICTURE_LINE, `![photo.png](${pictureUrl})`);
});
// The same lines, the picture's paragraph holding a short sentence instead.
addDocument('withoutPicture', () => withParagraph(base, PICTURE_LINE, 'A short paragraph where the picture would be.'));

/** A PNG of noise (which does not compress, as a photograph barely does) of `width`×`height`. */
async function noisePng(width: number, height: number): Promise<Blob> {
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext('2d')!;
  const pixels = context.createImageData(width, height);
  let seed = 0x2545f491;
  for (let i = 0; i < pixels.data.length; i++) {
    // xorshift32: no pattern for the PNG filters to find.
    seed ^= seed << 13;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    pixels.data[i] = i % 4 === 3 ? 255 : seed & 255;
  }
  context.putImageData(pixels, 0, 0);
  return canvas.convertToBlob({ type: 'image/png' });
}

// Errors the editor logs, told with a failed measurement.
const errors: string[] = [];
const consoleError = console.error.bind(console);
console.error = (...args: unknown[]) => {
  errors.push(args.map((a) => (a instanceof Error ? a.stack : String(a))).join(' ').slice(0, 300));
  consoleError(...args);
};

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));

function currentView(): EditorView {
  const view = EditorView.findFromDOM(document.getElementById('stage')!);
  if (!view) throw new Error('no editor is open');
  return view;
}

interface LongTask {
  startMs: number;
  durationMs: number;
}

const imagePasteBench = {
  /** Makes the picture: the largest noise PNG 1600 px wide that stays within the limit. */
  async prepare() {
    const width = 1600;
    let height = Math.floor(MAX_IMAGE_BYTES / (width * 3));
    for (let tries = 0; tries < 20; tries++) {
      const png = await noisePng(width, height);
      if (png.size <= MAX_IMAGE_BYTES && png.size > MAX_IMAGE_BYTES * 0.97) {
        picture = png;
        break;
      }
      height = Math.floor(height * (MAX_IMAGE_BYTES / png.size) * 0.99);
    }
    if (!picture) throw new Error('no picture within the limit');
    pictureUrl = await readAsDataUrl(picture);
    return { bytes: picture.size, width, height, dataUrlChars: pictureUrl.length, limit: MAX_IMAGE_BYTES };
  },

  /**
   * Pastes the picture into the open editor at its caret, as the browser delivers a pasted
   * file, and times every frame from the paste until the picture is drawn and ten frames
   * after. Frames are split at the document change: before it the file is read and encoded,
   * the frame that shows the change carries the insertion, the rest the drawing.
   */
  async pasteImage() {
    if (!picture) throw new Error('the picture is not made yet: call prepare first');
    const view = currentView();
    const file = new File([picture], 'photo.png', { type: 'image/png' });
    const before = view.state.doc;
    const longTasks: LongTask[] = [];
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longTasks.push({ startMs: entry.startTime, durationMs: entry.duration });
    });
    observer.observe({ type: 'longtask', buffered: false });

    await frame();
    const transfer = new DataTransfer();
    transfer.items.add(file);
    const startedAt = performance.now();
    let last = startedAt;
    const reading: number[] = [];
    const drawing: number[] = [];
    let insertingMs = NaN;
    let insertedAt = NaN;
    let shownAt = NaN;
    view.contentDOM.dispatchEvent(new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }));
    const deadline = startedAt + 30_000;
    let after = 0;
    for (;;) {
      const now = await frame();
      const interval = now - last;
      last = now;
      if (Number.isNaN(insertedAt)) {
        if (view.state.doc === before) reading.push(interval);
        else {
          insertingMs = interval;
          insertedAt = now;
        }
      } else {
        drawing.push(interval);
        const img = view.dom.querySelector<HTMLImageElement>('img.cm-lp-image');
        if (Number.isNaN(shownAt) && img?.complete && img.naturalWidth > 0) shownAt = now;
        if (!Number.isNaN(shownAt) && ++after >= 10) break;
      }
      if (now > deadline) {
        const img = view.dom.querySelector<HTMLImageElement>('img.cm-lp-image');
        const state = Number.isNaN(insertedAt) ? 'never inserted' : img ? `drawn as ${img.complete}/${img.naturalWidth}` : 'inserted, no picture drawn';
throw new Error(`the pasted picture was not shown within 30 s: ${state}; page errors: ${errors.join(' | ') || 'none'}`);
      }
    }
    observer.disconnect();
    const inserted = view.state.doc.toString().includes(pictureUrl);
    if (!inserted) throw new Error('the note does not hold the picture as pasted');
    return {
      insertedMs: insertedAt - startedAt,
      shownMs: shownAt - startedAt,
      readingFrames: reading.length,
      readingLongestFrameMs: reading.length ? Math.max(...reading) : 0,
      insertingFrameMs: insertingMs,
      drawingLongestFrameMs: drawing.length ? Math.max(...drawing) : 0,
      longTasks: longTasks.map((task) => ({ startMs: task.startMs - startedAt, durationMs: task.durationMs })),
    };
  },
};

declare global {
  interface Window {
    mirelImagePasteBench: typeof imagePasteBench;
  }
}

window.mirelImagePasteBench = imagePasteBench;
