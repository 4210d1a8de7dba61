// Typing into the editor benchmark's page (bench/editor/page.ts, and the pages built on it):
// real key events through the DevTools input domain, each timed in the page from the moment
// the browser took it to the end of the first frame drawn after the document changed.
import { sleep } from './procs.mjs';

/** Calls `method` of the page's `window.mirelEditorBench`. @param {any} page @param {string} method @param {unknown[]} args */
export const callEditorPage = (page, method, ...args) => page.evaluate(`return window.mirelEditorBench.${method}(...arguments)`, args);

/** The key event fields for one character (lower-case letters and spaces). @param {string} ch */
export function keyOf(ch) {
  if (ch === ' ') return { key: ' ', code: 'Space', windowsVirtualKeyCode: 32 };
  if (!/^[a-z]$/.test(ch)) throw new Error(`no key for ${JSON.stringify(ch)}`);
  return { key: ch, code: `Key${ch.toUpperCase()}`, windowsVirtualKeyCode: ch.toUpperCase().charCodeAt(0) };
}

/**
 * Types `text` a key at a time: key down, wait for the frame showing it, key up, a pause of
 * `gapMs`. The key is let go only after the frame, as a typist's is, so the key-up is not
 * charged to it. Returns the page's timing of each keystroke.
 * @param {any} page @param {string} text @param {number} gapMs
 */
export async function typeTimed(page, text, gapMs) {
  await callEditorPage(page, 'startTiming');
  const results = [];
  try {
    for (let i = 0; i < text.length; i++) {
      const key = keyOf(text[i]);
      await page.send('Input.dispatchKeyEvent', { type: 'keyDown', ...key, text: text[i], unmodifiedText: text[i] });
      results.push(await callEditorPage(page, 'keystroke', i));
      await page.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
      await sleep(gapMs);
    }
  } finally {
    await callEditorPage(page, 'stopTiming');
  }
  return results;
}
