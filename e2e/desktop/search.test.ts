// The search panel in the desktop app's WebKitGTK, end to end against the real disk through
// the host: Ctrl+Shift+F, a query typed, a result clicked, and the caret on that line (a
// key typed lands there and reaches the note on disk).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { messages } from '../../ui/shell/messages';
import { SCREENSHOTS } from '../support/desktopApp.mjs';
import { chord, CONTROL_KEY, SHIFT_KEY, typeText } from '../support/desktopInput';
import { useDesktopWithNotes } from '../support/desktopNotes';
import { eventually, openFolder } from '../support/desktopTree';
import type { Session } from '../support/webdriver.mjs';

const TARGET_LINE = 300;
const LONG = Array.from({ length: 400 }, (_, i) => (i === TARGET_LINE - 1 ? 'The Harbour plan is here' : `Line ${i + 1} of a long note.`)).join('\n');

const desktop = useDesktopWithNotes('search', {
  'Long.md': LONG,
  'Work/Ships.md': 'harbour dues\r\nand HARBOUR lights, harbour again\r\n',
});

const resultRows = (session: Session) =>
  session.execute<string[]>(`return [...document.querySelectorAll('.search-panel .search-result')].map((row) => row.textContent)`);

describe('search in the desktop app', () => {
  it('Ctrl+Shift+F, a query, a click: the note opens with the caret on the line', async () => {
    const { app, notes } = desktop();
    const { session } = app;
    await openFolder(session, notes);
    await session.execute(`document.querySelector('[data-file-tree]')?.focus()`);
    await chord(session, [CONTROL_KEY, SHIFT_KEY, 'F']);
    await session.waitForElement('.search-panel');
    // The field takes the focus by itself; what is typed goes into it.
    const placeholder = JSON.stringify(messages.SEARCH_PLACEHOLDER);
    await eventually(() => session.execute<boolean>(`return document.activeElement?.getAttribute('aria-label') === ${placeholder}`), true);
    await typeText(session, 'harbour');
    await eventually(() => resultRows(session), ['1harbour dues', '2and HARBOUR lights, harbour again', `${TARGET_LINE}The Harbour plan is here`]);
    app.screenshot(join(SCREENSHOTS, 'desktop-search.png'));

    const target = await session.execute<Record<string, string>>(
      `return [...document.querySelectorAll('.search-panel .search-result')].find((row) => row.textContent.endsWith('The Harbour plan is here'))`,
    );
    await session.click(Object.values(target)[0]!);
    await eventually(() => session.execute<string>(`return document.querySelector('.editor-pane__name')?.textContent ?? ''`), 'Long.md');
    await eventually(
      () =>
        session.execute<boolean>(`
          const scroller = document.querySelector('.note-editor .cm-scroller');
          const line = [...document.querySelectorAll('.note-editor .cm-line')].find((l) => l.textContent.includes('The Harbour plan is here'));
          if (!scroller || !line) return false;
          const view = scroller.getBoundingClientRect(), box = line.getBoundingClientRect();
          return box.top >= view.top && box.bottom <= view.bottom;`),
      true,
    );

    // The caret is at the start of that line: what is typed goes there, and into the note.
    await session.execute(`document.querySelector('.note-editor .cm-content').focus()`);
    await typeText(session, '>> ');
    const expected = LONG.replace('The Harbour plan is here', '>> The Harbour plan is here');
    expect(expected).not.toBe(LONG);
    await eventually(() => readFileSync(join(notes, 'Long.md'), 'utf8'), expected, 10_000);
  });
});
