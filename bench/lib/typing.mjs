// Typing into the editor benchmark's page (bench/editor/page.ts, and the pages built on it):
// real key events through the DevTools input domain, each timed in the page from the moment
// the browser took it to the end of the first frame drawn after the document changed.
import { sleep } from './procs.mjs';
import { median, percentile } from './stats.mjs';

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

const PROSE = 'so the list grows a little with every small note we keep ';

/** `count` characters of plain prose to type. @param {number} count */
export const proseKeys = (count) => PROSE.repeat(Math.ceil(count / PROSE.length)).slice(0, count);

/**
 * Puts the `kind` editor's caret on the first `where` line from `fromLine` (the page's
 * placeCaret) and makes sure it has the focus, so keys reach it.
 * @param {any} page @param {string} kind @param {string} where @param {number} fromLine
 */
export async function placeFocusedCaret(page, kind, where, fromLine) {
  const caret = await callEditorPage(page, 'placeCaret', where, fromLine);
  if (!caret.hasFocus) throw new Error(`the ${kind} editor has no focus: keys would not reach it`);
  return caret;
}

/**
 * Types `count` keys of prose at `caret` (see typeTimed) and checks that they landed there;
 * the page's timing of each keystroke.
 * @param {any} page @param {string} kind @param {{ at: number, line: number }} caret @param {number} count @param {number} gapMs
 */
export async function typeProseAt(page, kind, caret, count, gapMs) {
  const text = proseKeys(count);
  const keys = await typeTimed(page, text, gapMs);
  const landed = await callEditorPage(page, 'textAt', caret.at, text.length);
  if (landed !== text) throw new Error(`the ${kind} editor did not take the keystrokes at line ${caret.line}: found ${JSON.stringify(landed.slice(0, 40))}`);
  return keys;
}

/** Keystroke to paint: median, p95 and slowest, and the p95 of the time spent in the frame. @param {any[]} keys */
export function keystrokeFigures(keys) {
  const latencies = keys.map((k) => k.latencyMs);
  return {
    p50: median(latencies),
    p95: percentile(latencies, 95),
    max: Math.max(...latencies),
    inFrameP95: percentile(keys.map((k) => k.inFrameMs), 95),
  };
}
