// Pictures and rich text pasted into a note in the desktop app's WebKitGTK, end to end against
// the real disk through the host: the note on disk holds a data URL of the picture's very
// bytes, a picture over the limit leaves it as it was, and pasted HTML goes in as Markdown
// without any of it running.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { messages } from '../../ui/shell/messages';
import { SCREENSHOTS } from '../support/desktopApp.mjs';
import { chooseFolderWithKeyboard } from '../support/desktopInput';
import { useDesktopWithNotes } from '../support/desktopNotes';
import { eventually, rootHeader, toasts, treeRow } from '../support/desktopTree';
import type { Session } from '../support/webdriver.mjs';

const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

const desktop = useDesktopWithNotes('images', {
  'Shots.md': '# Shots\n\nBefore the picture.',
  'Report.md': 'Report\n',
});

// Made in the page: a PNG drawn on a canvas (noise, so it is large), or `size` zero bytes.
// Kept in window.__made; answers each file's bytes in Base64.
const MAKE_FILES = `
  const specs = args[0];
  const made = [];
  for (const spec of specs) {
    let blob;
    if (spec.png) {
      const canvas = document.createElement('canvas');
      canvas.width = spec.png.width;
      canvas.height = spec.png.height;
      const context = canvas.getContext('2d');
      const pixels = context.createImageData(spec.png.width, spec.png.height);
      let seed = 0x2545f491;
      for (let i = 0; i < pixels.data.length; i++) {
        seed ^= seed << 13; seed ^= seed >>> 17; seed ^= seed << 5;
        pixels.data[i] = i % 4 === 3 ? 255 : seed & 255;
      }
      context.putImageData(pixels, 0, 0);
      blob = await new Promise((done) => canvas.toBlob(done, 'image/png'));
    } else {
      blob = new Blob([new Uint8Array(spec.size)]);
    }
    made.push(new File([blob], spec.name, { type: spec.type }));
  }
  window.__made = made;
  const base64 = (file) => new Promise((done) => {
    const reader = new FileReader();
    reader.onload = () => done(String(reader.result).slice(String(reader.result).indexOf(',') + 1));
    reader.readAsDataURL(file);
  });
  return Promise.all(made.map(base64));`;

// A paste as the web view delivers it: the files last made and `text` by type.
const PASTE = `
  const text = args[0];
  const transfer = new DataTransfer();
  for (const file of window.__made || []) transfer.items.add(file);
  for (const [type, value] of Object.entries(text)) transfer.setData(type, value);
  const event = new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true });
  document.querySelector('.note-editor .cm-content').dispatchEvent(event);
  return event.defaultPrevented;`;

/** Opens the folder through the empty state's "Open Folder" button, found by its text. */
async function openFolder(session: Session, folder: string): Promise<void> {
  await session.waitForElement('.sidebar__empty-actions button');
  await session.execute(
    `[...document.querySelectorAll('.sidebar__empty-actions button')].find((b) => b.textContent.trim() === arguments[0]).click()`,
    messages.FILE_TREE_OPEN_FOLDER,
  );
  await chooseFolderWithKeyboard(folder);
  await eventually(() => rootHeader(session, 'Notes').then(Boolean, () => false), true);
}

async function openNote(session: Session, label: string, lastLine: string): Promise<void> {
  await session.click(await treeRow(session, 'Notes', label));
  await eventually(
    () => session.execute<boolean>(`return [...document.querySelectorAll('.note-editor .cm-line')].some((l) => l.textContent.includes(${JSON.stringify(lastLine)}))`),
    true,
  );
}

/** Puts the caret at the end of the note, through the editor's own selection. */
const caretAtEnd = (session: Session) =>
  session.execute(`
    const content = document.querySelector('.note-editor .cm-content');
    const view = content.cmTile.root.view;
    view.dispatch({ selection: { anchor: view.state.doc.length } });
    view.focus();`);

const IMAGE_MARKUP = /!\[([^\]]*)\]\(data:([^;]+);base64,([A-Za-z0-9+/=]+)\)/g;
const embedded = (note: string) => [...note.matchAll(IMAGE_MARKUP)].map(([, name, type, base64]) => ({ name, type, base64 }));

describe('pictures and rich text pasted in the desktop app', () => {
  it('a pasted picture reaches the note on disk as a data URL of its bytes and shows; one over 5 MB is refused', async () => {
    const { app, notes } = desktop();
    const { session } = app;
    const file = join(notes, 'Shots.md');
    await openFolder(session, notes);
    await openNote(session, 'Shots', 'Before the picture.');
    await caretAtEnd(session);

    await session.evaluate(MAKE_FILES, [{ name: 'huge.jpg', type: 'image/jpeg', size: 5 * 1024 * 1024 + 1 }]);
    expect(await session.evaluate<boolean>(PASTE, {})).toBe(true);
    await eventually(async () => (await toasts(session)).includes(messages.IMAGE_TOO_LARGE), true);
    // Longer than the second a save waits for: nothing was written.
    await sleep(1500);
    expect(readFileSync(file, 'utf8')).toBe('# Shots\n\nBefore the picture.');

    const [bytes] = await session.evaluate<string[]>(MAKE_FILES, [{ name: 'image.png', type: 'image/png', png: { width: 200, height: 120 } }]);
    await session.evaluate(PASTE, { 'text/plain': 'ignored' });
    await eventually(() => embedded(readFileSync(file, 'utf8')).length, 1, 20_000);
    const note = readFileSync(file, 'utf8');
    expect(note.startsWith('# Shots\n\nBefore the picture.![image.png](data:image/png;base64,')).toBe(true);
    expect(embedded(note)).toEqual([{ name: 'image.png', type: 'image/png', base64: bytes }]);
    await eventually(
      () => session.execute<number>(`const img = document.querySelector('.note-editor img.cm-lp-image'); return img && img.complete ? img.naturalWidth : 0`),
      200,
    );
    app.screenshot(join(SCREENSHOTS, 'desktop-image-pasted.png'));
  });

  it('pasted HTML goes in as Markdown text and nothing of it runs', async () => {
    const { app, notes } = desktop();
    const { session } = app;
    const file = join(notes, 'Report.md');
    await openNote(session, 'Report', 'Report');
    await caretAtEnd(session);
    await session.execute(`window.__made = []; delete window.__ran;`);
    const html =
      '<style>body { display: none !important }</style><script>window.__ran = "script"</script>' +
      '<h2 onclick="window.__ran = 1">Totals</h2><p>Sum <img src="missing.png" alt="chart" onerror="window.__ran = \'onerror\'"></p>' +
      '<table><tr><th>Item</th><th>Qty</th></tr><tr><td>tea</td><td>3</td></tr></table>';
    expect(await session.evaluate<boolean>(PASTE, { 'text/html': html, 'text/plain': 'Totals Sum' })).toBe(true);
    const expected = 'Report\n## Totals\n\nSum ![chart](missing.png)\n\n| Item | Qty |\n| --- | --- |\n| tea | 3 |\n';
    await eventually(() => readFileSync(file, 'utf8'), expected);
    await eventually(() => session.execute<boolean>(`return document.querySelector('.note-editor .cm-lp-image-error') !== null`), true);
    expect(await session.execute<unknown>(`return window.__ran ?? null`)).toBeNull();
    expect(await session.execute<string>(`return getComputedStyle(document.body).display`)).not.toBe('none');
  });
});
