// The command palette in the desktop app's WebKitGTK, end to end against the real disk: Ctrl+P,
// a word of a line of a note held in memory, Enter, and the caret on that line (what is typed
// next reaches the note on disk there); a command run from the keyboard alone.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { messages } from '../../ui/shell/messages';
import { SCREENSHOTS } from '../support/desktopApp.mjs';
import { chord, CONTROL_KEY, ENTER_KEY, SHIFT_KEY, typeText } from '../support/desktopInput';
import { useDesktopWithNotes } from '../support/desktopNotes';
import { eventually, openFolder, treeRow } from '../support/desktopTree';
import type { Session } from '../support/webdriver.mjs';

const TARGET_LINE = 250;
const LONG = Array.from({ length: 300 }, (_, i) => (i === TARGET_LINE - 1 ? 'Remember the marmalade order' : `Line ${i + 1} of a long note.`)).join('\n');
const SHORT = 'A short note.\n';

const desktop = useDesktopWithNotes('palette', { 'Long.md': LONG, 'Short.md': SHORT });

const PALETTE = `[role="dialog"][aria-label=${JSON.stringify(messages.CMD_PALETTE_LABEL)}]`;

async function openPalette(session: Session): Promise<void> {
  // Its empty place says the palette listens for its key.
  await session.waitForElement('[data-palette="closed"]');
  await chord(session, [CONTROL_KEY, 'p']);
  await session.waitForElement(PALETTE);
  await eventually(() => session.execute<boolean>(`return document.activeElement?.hasAttribute('cmdk-input') ?? false`), true);
}

const paletteOpen = (session: Session) => session.execute<boolean>(`return document.querySelector(${JSON.stringify(PALETTE)}) !== null`);
const selectedItem = (session: Session) =>
  session.execute<string>(`return document.querySelector('${PALETTE} [role="option"][aria-selected="true"]')?.textContent ?? ''`);

describe('the command palette in the desktop app', () => {
  it('Ctrl+P, a word of a line held in memory, Enter: the note opens with the caret on that line', async () => {
    const { app, notes } = desktop();
    const { session } = app;
    await openFolder(session, notes);
    // Opening Long.md puts its text in memory; Short.md then takes the editor.
    for (const name of ['Long', 'Short']) {
      await session.click(await treeRow(session, 'Notes', name));
      await eventually(() => session.execute<string>(`return document.querySelector('.editor-pane__name')?.textContent ?? ''`), `${name}.md`);
    }

    await openPalette(session);
    await typeText(session, 'marmalade');
    await eventually(() => selectedItem(session), `Long.md:${TARGET_LINE}Remember the marmalade order`);
    app.screenshot(join(SCREENSHOTS, 'desktop-palette.png'));
    await typeText(session, ENTER_KEY);
    await eventually(() => paletteOpen(session), false);
    await eventually(() => session.execute<string>(`return document.querySelector('.editor-pane__name')?.textContent ?? ''`), 'Long.md');

    // The caret waits at the start of that line with the focus: what is typed goes there.
    await eventually(() => session.execute<boolean>(`return document.activeElement?.closest('.note-editor .cm-content') != null`), true);
    await typeText(session, '>> ');
    const expected = LONG.replace('Remember the marmalade order', '>> Remember the marmalade order');
    expect(expected).not.toBe(LONG);
    await eventually(() => readFileSync(join(notes, 'Long.md'), 'utf8'), expected, 10_000);
    expect(readFileSync(join(notes, 'Short.md'), 'utf8')).toBe(SHORT);
  });

  it('runs a command from the keyboard alone; Ctrl+Shift+J leaves zen mode again', async () => {
    const { app } = desktop();
    const { session } = app;
    const sidebarShown = () => session.execute<boolean>(`return document.querySelector('[data-region="left-panel"]') !== null`);
    await eventually(sidebarShown, true);

    await openPalette(session);
    // The last query is still there: select it and type over it.
    await chord(session, [CONTROL_KEY, 'a']);
    await typeText(session, 'zen');
    await eventually(() => selectedItem(session), messages.CMD_ZEN_MODE);
    await typeText(session, ENTER_KEY);
    await eventually(() => paletteOpen(session), false);
    await eventually(sidebarShown, false);

    await chord(session, [CONTROL_KEY, SHIFT_KEY, 'J']);
    await eventually(sidebarShown, true);
  });
});
