// Pictures and rich text pasted or dropped into a note in the web app, end to end in Debian's
// Chromium against the (origin-private) folder on disk: a picture lands in the note as a data
// URL of its very bytes, refused and unreadable pictures leave the note as it was, pasted HTML
// goes in as Markdown text and none of it runs, and remote pictures load only when allowed.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { saveScreenshot, useShellHarness, type ShellPage } from './shellHarness';

const harness = useShellHarness();

const EDITOR = '.note-editor .cm-content';

async function openNote(shell: ShellPage, label: string, lastLine: string): Promise<void> {
  await shell.openFolder();
  await shell.row(label).click();
  await shell.page.locator('.note-editor .cm-line', { hasText: lastLine }).waitFor();
}

/** Puts the caret at the end of the note. */
async function caretAtEnd(page: Page): Promise<void> {
  await page.locator(EDITOR).click();
  await page.keyboard.press('Control+End');
}

/** A file made in the page: a PNG drawn on a canvas, or `size` bytes counting up. */
type FileSpec = { name: string; type: string } & ({ png: { width: number; height: number } } | { size: number });

declare global {
  interface Window {
    __made: File[];
    __ran?: unknown;
  }
}

/**
 * Makes `files` in the page (kept in window.__made) and returns each one's bytes in Base64,
 * so the test can compare what reaches the disk.
 */
async function makeFiles(page: Page, files: FileSpec[]): Promise<string[]> {
  return page.evaluate(async (specs) => {
    const made: File[] = [];
    for (const spec of specs) {
      let blob: Blob;
      if ('png' in spec) {
        const canvas = new OffscreenCanvas(spec.png.width, spec.png.height);
        const context = canvas.getContext('2d')!;
        // Noise, as a photograph has: the PNG stays large, as screenshots usually are.
        const pixels = context.createImageData(spec.png.width, spec.png.height);
        let seed = 0x2545f491;
        for (let i = 0; i < pixels.data.length; i++) {
          seed ^= seed << 13;
          seed ^= seed >>> 17;
          seed ^= seed << 5;
          pixels.data[i] = i % 4 === 3 ? 255 : seed & 255;
        }
        context.putImageData(pixels, 0, 0);
        blob = await canvas.convertToBlob({ type: 'image/png' });
      } else {
        blob = new Blob([Uint8Array.from({ length: spec.size }, (_, i) => (i * 131) & 255)]);
      }
      made.push(new File([blob], spec.name, { type: spec.type }));
    }
    window.__made = made;
    const base64 = async (file: File) => {
      const url = await new Promise<string>((done) => {
        const reader = new FileReader();
        reader.onload = () => done(reader.result as string);
        reader.readAsDataURL(file);
      });
      return url.slice(url.indexOf(',') + 1);
    };
    return Promise.all(made.map(base64));
  }, files);
}

/** Pastes (or drops) the files last made, and `text` by type, into the editor. */
async function deliver(page: Page, how: 'paste' | 'drop', text: Record<string, string> = {}): Promise<void> {
  await page.evaluate(
    ({ how, text, selector }) => {
      const transfer = new DataTransfer();
      for (const file of window.__made ?? []) transfer.items.add(file);
      for (const [type, value] of Object.entries(text)) transfer.setData(type, value);
      const target = document.querySelector(selector)!;
      const box = target.getBoundingClientRect();
      const event =
        how === 'paste'
          ? new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true })
          : new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true, clientX: box.left + 5, clientY: box.top + 5 });
      target.dispatchEvent(event);
    },
    { how, text, selector: EDITOR },
  );
}

/** The note's text as the editor holds it. */
const editorText = (page: Page) =>
  page.evaluate((selector) => {
    // CodeMirror keeps its view on the content element's tile.
    type Tiled = HTMLElement & { cmTile?: { root?: { view?: { state: { doc: { toString(): string } } } } } };
    const view = (document.querySelector(selector) as Tiled | null)?.cmTile?.root?.view;
    return view?.state.doc.toString() ?? null;
  }, EDITOR);

const IMAGE_MARKUP = /!\[([^\]]*)\]\(data:([^;]+);base64,([A-Za-z0-9+/=]+)\)/g;

/** The embedded pictures of a note: name, type and Base64 content. */
function embedded(note: string): { name: string; type: string; base64: string }[] {
  return [...note.matchAll(IMAGE_MARKUP)].map(([, name, type, base64]) => ({ name, type, base64 }));
}

/** Waits for the note on disk to hold `count` embedded pictures, and returns it. */
async function diskNoteWith(shell: ShellPage, file: string, count: number): Promise<string> {
  await shell.waitForDisk((tree) => embedded(String(tree[file] ?? '')).length, count, 15_000);
  return String((await shell.disk())[file]);
}

/** After a refusal: the toast shows, the editor's text is as it was, nothing waits to be saved. */
async function refused(shell: ShellPage, message: string, file: string, original: string): Promise<void> {
  await shell.page.getByText(message, { exact: true }).waitFor();
  expect(await editorText(shell.page)).toBe(original);
  expect(await shell.page.locator('.status-bar').textContent()).not.toContain('Unsaved');
  expect((await shell.disk())[file]).toBe(original);
}

describe('pictures pasted and dropped', () => {
  it('a pasted screenshot lands at the caret as a PNG data URL of its bytes, shown as a picture at once', async () => {
    const shell = await harness().fresh({ 'Shots.md': '# Shots\n\nBefore the picture.' });
    const { page } = shell;
    await openNote(shell, 'Shots', 'Before the picture.');
    await caretAtEnd(page);
    const [bytes] = await makeFiles(page, [{ name: 'image.png', type: 'image/png', png: { width: 160, height: 90 } }]);
    // Embedded data is drawn even on the caret's line once its markup is long.
    expect(bytes.length).toBeGreaterThan(4096);
    await deliver(page, 'paste', { 'text/plain': 'ignored' });

    const note = await diskNoteWith(shell, 'Shots.md', 1);
    expect(note.startsWith('# Shots\n\nBefore the picture.![image.png](data:image/png;base64,')).toBe(true);
    expect(embedded(note)).toEqual([{ name: 'image.png', type: 'image/png', base64: bytes }]);
    expect(note.endsWith(')')).toBe(true);
    // Drawn even though the caret sits on its line, since the source is embedded data.
    const picture = page.locator('.note-editor img.cm-lp-image');
    await expect.poll(() => picture.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(160);
    // Typing goes on after the picture.
    await page.keyboard.type(' after');
    await shell.waitForDisk((tree) => String(tree['Shots.md']).endsWith(') after'), true);
    await saveScreenshot(page, 'image-pasted');
    expect(shell.problems).toEqual([]);
  });

  it('takes a picture of exactly 5 MB, refuses one byte more, a BMP and a picture that cannot be read', async () => {
    const original = 'Limits\n';
    const shell = await harness().fresh({ 'Limits.md': original, 'elsewhere.bin': 'picture bytes' });
    const { page } = shell;
    await openNote(shell, 'Limits', 'Limits');
    await caretAtEnd(page);

    await makeFiles(page, [{ name: 'huge.jpg', type: 'image/jpeg', size: 5 * 1024 * 1024 + 1 }]);
    await deliver(page, 'paste');
    await refused(shell, 'Image exceeds 5 MB limit', 'Limits.md', original);

    await makeFiles(page, [{ name: 'old.bmp', type: 'image/bmp', size: 100 }]);
    await deliver(page, 'drop');
    await refused(shell, 'Unsupported image type. Use PNG, JPEG, GIF, or WebP', 'Limits.md', original);

    // A file whose data changed after it was picked can no longer be read.
    await page.evaluate(async (folder) => {
      const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle(folder);
      const handle = await dir.getFileHandle('elsewhere.bin');
      const picked = await handle.getFile();
      const stream = await handle.createWritable();
      await stream.write('changed since');
      await stream.close();
      window.__made = [new File([picked], 'gone.png', { type: 'image/png' })];
    }, shell.folder);
    await deliver(page, 'paste');
    await refused(shell, 'Failed to embed image', 'Limits.md', original);

    const [bytes] = await makeFiles(page, [{ name: 'max.gif', type: 'image/gif', size: 5 * 1024 * 1024 }]);
    await deliver(page, 'paste');
    const note = await diskNoteWith(shell, 'Limits.md', 1);
    expect(embedded(note)).toEqual([{ name: 'max.gif', type: 'image/gif', base64: bytes }]);
    expect(Buffer.from(embedded(note)[0].base64, 'base64').length).toBe(5 * 1024 * 1024);
    expect(note.startsWith(`${original}![max.gif](`)).toBe(true);
    expect(shell.problems).toEqual([]);
  });

  it('a photograph of almost 5 MB pasted into a paragraph of a long note shows as a picture, its 7 MB of markup on one line', async () => {
    const prose = (n: number) => `Paragraph ${n} of the trip, with enough words in it to wrap over more than one line of the column when it is shown.`;
    const paragraphs = Array.from({ length: 300 }, (_, i) => prose(i + 1));
    const shell = await harness().fresh({ 'Trip.md': `# Trip\n\n${paragraphs.join('\n\n')}\n\nThe end.` });
    const { page } = shell;
    await openNote(shell, 'Trip', 'Paragraph 1 of');
    // The caret in the middle of a paragraph half-way down, as a writer's would be.
    await page.evaluate((selector) => {
      type View = { state: { doc: { line(n: number): { from: number } } }; dispatch(spec: unknown): void; focus(): void };
      const view = (document.querySelector(selector) as HTMLElement & { cmTile: { root: { view: View } } }).cmTile.root.view;
      const at = view.state.doc.line(303).from + 'Paragraph 151 of the trip,'.length;
      view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
      view.focus();
    }, EDITOR);
    // Noise does not compress: 1600×930 is about 5.1 MB as a PNG.
    const [bytes] = await makeFiles(page, [{ name: 'beach.png', type: 'image/png', png: { width: 1600, height: 930 } }]);
    const size = Buffer.from(bytes, 'base64').length;
    expect(size).toBeGreaterThan(4_000_000);
    expect(size).toBeLessThanOrEqual(5 * 1024 * 1024);
    await deliver(page, 'paste');
    const picture = page.locator('.note-editor img.cm-lp-image');
    await expect.poll(() => picture.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth).catch(() => 0), { timeout: 30_000 }).toBe(1600);
    const note = await diskNoteWith(shell, 'Trip.md', 1);
    expect(embedded(note)).toEqual([{ name: 'beach.png', type: 'image/png', base64: bytes }]);
    expect(note.split('\n')[302].startsWith('Paragraph 151 of the trip,![beach.png](data:image/png;base64,')).toBe(true);
    expect(shell.problems).toEqual([]);
  }, 120_000);

  it('a drop of two pictures embeds the first at the caret, not at the drop point', async () => {
    const shell = await harness().fresh({ 'Drop.md': 'top line\n\nbottom line' });
    const { page } = shell;
    await openNote(shell, 'Drop', 'bottom line');
    await caretAtEnd(page);
    const [first] = await makeFiles(page, [
      { name: 'first.webp', type: 'image/webp', size: 300 },
      { name: 'second.png', type: 'image/png', png: { width: 8, height: 8 } },
    ]);
    await deliver(page, 'drop');
    const note = await diskNoteWith(shell, 'Drop.md', 1);
    expect(note.startsWith('top line\n\nbottom line![first.webp](data:image/webp;base64,')).toBe(true);
    expect(embedded(note)).toEqual([{ name: 'first.webp', type: 'image/webp', base64: first }]);
    expect(shell.problems).toEqual([]);
  });
});

// Each way HTML could run script or style the page, and a marker it would set if it ran.
const PAYLOAD = [
  '<style>body { display: none !important }</style>',
  '<script>window.__ran = "script"</script>',
  '<h2 onclick="window.__ran = \'click\'">Report</h2>',
  '<p>Totals <img src="missing.png" alt="chart" onerror="window.__ran = \'onerror\'"> <a href="javascript:window.__ran=\'link\'">open</a></p>',
  '<svg><script>window.__ran = "svg"</script></svg>',
  '<iframe srcdoc="<script>parent.__ran = \'frame\'</script>"></iframe>',
  '<table><thead><tr><th>Item</th><th>Qty</th></tr></thead><tbody><tr><td>tea</td><td><b>3</b></td></tr></tbody></table>',
  '<ul><li data-type="taskItem" data-checked="true">Ship it</li></ul>',
].join('');

describe('rich text pasted', () => {
  it('goes in as Markdown text at the caret, a selection kept, and nothing of it runs', async () => {
    const shell = await harness().fresh({ 'Paste.md': 'Intro words\n' });
    const { page } = shell;
    await openNote(shell, 'Paste', 'Intro words');
    // "Intro" selected from the start of the note: the head is at its end.
    await page.locator(EDITOR).click();
    await page.keyboard.press('Control+Home');
    await page.keyboard.press('Control+Shift+ArrowRight');
    await page.evaluate(() => (window.__made = []));
    await deliver(page, 'paste', { 'text/html': PAYLOAD, 'text/plain': 'Report\nTotals' });

    const expected = [
      'Intro## Report',
      '',
      'Totals ![chart](missing.png) [open](javascript:window.__ran=\'link\')',
      '',
      '| Item | Qty |',
      '| --- | --- |',
      '| tea | **3** |',
      '',
      '- [x] Ship it',
      ' words',
      '',
    ].join('\n');
    await shell.waitForDisk((tree) => tree['Paste.md'], expected, 10_000);
    // The picture in the Markdown was tried and failed: its alt text stands in.
    await page.locator('.note-editor .cm-lp-image-error', { hasText: 'chart' }).waitFor();
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    expect(await page.evaluate(() => window.__ran)).toBeUndefined();
    expect(await page.evaluate(() => getComputedStyle(document.body).display)).not.toBe('none');
    expect(await page.locator('.note-editor iframe, .note-editor script, .note-editor style').count()).toBe(0);
    expect(shell.problems).toEqual([]);
  });

  it('a single long paragraph whose plain text has line breaks goes in as the plain text', async () => {
    const shell = await harness().fresh({ 'Long.md': 'x\n' });
    const { page } = shell;
    await openNote(shell, 'Long', 'x');
    await caretAtEnd(page);
    const words = 'one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen';
    await page.evaluate(() => (window.__made = []));
    await deliver(page, 'paste', { 'text/html': `<p>${words}</p>`, 'text/plain': 'one two three four five six seven\neight nine ten eleven twelve thirteen fourteen fifteen' });
    await shell.waitForDisk((tree) => tree['Long.md'], 'x\none two three four five six seven\neight nine ten eleven twelve thirteen fourteen fifteen');
    expect(shell.problems).toEqual([]);
  });
});

describe('remote pictures', () => {
  it('load only while the URL Image Preview is on', async () => {
    const shell = await harness().fresh({ 'Remote.md': 'Caret here\n\n![a cat](https://pictures.example/cat.jpg)\n\nend' });
    const { page } = shell;
    const requests: string[] = [];
    const png = await page.evaluate(async () => {
      const canvas = new OffscreenCanvas(30, 20);
      canvas.getContext('2d')!.fillRect(0, 0, 30, 20);
      const bytes = new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer());
      return Array.from(bytes);
    });
    await page.route('https://pictures.example/**', (route) => {
      requests.push(route.request().url());
      return route.fulfill({ status: 200, contentType: 'image/jpeg', body: Buffer.from(png) });
    });
    await openNote(shell, 'Remote', 'end');
    const picture = page.locator('.note-editor img.cm-lp-image');
    const preview = page.getByRole('button', { name: 'URL Image Preview', exact: true });

    await page.locator('.note-editor .cm-line', { hasText: 'a cat' }).waitFor();
    expect(await picture.count()).toBe(0);
    expect(requests).toEqual([]);

    await preview.click();
    await expect.poll(() => picture.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth).catch(() => 0)).toBe(30);
    expect(requests).toEqual(['https://pictures.example/cat.jpg']);

    await preview.click();
    await expect.poll(() => picture.count()).toBe(0);
    await page.locator('.note-editor .cm-line', { hasText: 'a cat' }).waitFor();
    expect(shell.problems).toEqual([]);
  });
});
