// The desktop app's WebKitGTK from the keyboard alone, against the real disk: Tab to "Open
// Folder" and the GTK chooser by keys, the tree walked with the arrows, a note opened with
// Enter and written in, the editor left with Escape and Tab, a task of the to-do list ticked
// with Space (the note on disk changes), and a command run from the palette.
import { readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { messages } from '../../ui/shell/messages';
import { chooseFolderWithKeyboard, chord, CONTROL_KEY, END_KEY, ENTER_KEY, TAB_KEY, typeText } from '../support/desktopInput';
import { useDesktopWithNotes } from '../support/desktopNotes';
import { eventually } from '../support/desktopTree';
import type { Session } from '../support/webdriver.mjs';

// WebDriver's codes of the keys this walk presses.
const KEY = {
  up: '\uE013',
  down: '\uE015',
  left: '\uE012',
  right: '\uE014',
  home: '\uE011',
  space: '\uE00D',
  escape: '\uE00C',
} as const;

const desktop = useDesktopWithNotes('keyboard', {
  'Plan.md': '# Plan\n\n- [ ] Buy milk\n',
  'Reading.md': '- [ ] Read Dune\n',
  'Projects/Launch.md': 'launch plan\n',
});

/** What has the focus: a tree item as "item:" and its name, the editor, or a tag and name. */
const focused = (session: Session) =>
  session.execute<string>(`
    const active = document.activeElement;
    if (!active || active === document.body) return 'body';
    if (active.getAttribute('role') === 'treeitem') {
      const labelledBy = active.getAttribute('aria-labelledby');
      const name = active.getAttribute('aria-label') ?? (labelledBy ? document.getElementById(labelledBy)?.textContent : active.textContent);
      return 'item:' + (name ?? '');
    }
    if (active.closest('.cm-content')) return 'editor';
    return active.tagName.toLowerCase() + ':' + (active.getAttribute('aria-label') ?? active.textContent.trim());`);

async function tabUntil(session: Session, reached: (focus: string) => boolean, what: string, limit = 40): Promise<void> {
  const seen: string[] = [];
  for (let i = 0; i < limit; i++) {
    await typeText(session, TAB_KEY);
    const focus = await focused(session);
    if (reached(focus)) return;
    seen.push(focus);
  }
  throw new Error(`Tab never reached ${what}; it went through:\n  ${seen.join('\n  ')}`);
}

async function press(session: Session, key: string, expected: string): Promise<void> {
  await typeText(session, key);
  await eventually(() => focused(session), expected);
}

describe('the desktop app from the keyboard alone', () => {
  it('opens a folder, walks the tree, writes a note, ticks a task and runs a command', async () => {
    const { app, notes } = desktop();
    const { session } = app;
    const folder = basename(notes);
    await session.waitForElement('.sidebar__empty-actions');

    await tabUntil(session, (focus) => focus === `button:${messages.FILE_TREE_OPEN_FOLDER}`, 'Open Folder');
    await typeText(session, ENTER_KEY);
    await chooseFolderWithKeyboard(notes);
    await session.waitForElement('[data-root-id]');

    // Ctrl+1 puts the focus in the tree, on its first item: the folder's header.
    await chord(session, [CONTROL_KEY, '1']);
    await eventually(() => focused(session), `item:${folder}`);
    await press(session, KEY.right, 'item:Projects');
    await typeText(session, KEY.right);
    await press(session, KEY.right, 'item:Launch');
    await press(session, KEY.left, 'item:Projects');
    await typeText(session, KEY.left);
    await eventually(() => session.execute<boolean>(`return document.activeElement?.getAttribute('aria-expanded') === 'false'`), true);
    await press(session, KEY.down, 'item:Plan');
    await press(session, END_KEY, 'item:Reading');
    await press(session, KEY.home, `item:${folder}`);
    await typeText(session, 'pl');
    await eventually(() => focused(session), 'item:Plan');

    await typeText(session, ENTER_KEY);
    await eventually(() => session.execute<string>(`return document.querySelector('.editor-pane__name')?.textContent ?? ''`), 'Plan.md');
    await eventually(() => session.execute<string | null>(`return document.activeElement?.getAttribute('aria-selected')`), 'true');

    // The editor's code loads on the first note: Tab can pass before it is there.
    await session.waitForElement('.cm-content');
    await tabUntil(session, (focus) => focus === 'editor', 'the editor');
    await chord(session, [CONTROL_KEY, END_KEY]);
    await typeText(session, '- [ ] Typed task');
    await eventually(() => readFileSync(join(notes, 'Plan.md'), 'utf8'), '# Plan\n\n- [ ] Buy milk\n- [ ] Typed task');

    // Escape, then Tab, leaves the editor; on to the to-do panel's scan button and its list.
    await typeText(session, KEY.escape);
    await tabUntil(session, (focus) => focus === `button:${messages.TODO_SCAN_CTA} "${folder}"`, 'the scan button');
    await typeText(session, ENTER_KEY);
    await session.waitForElement('[data-todo-list] [role="treeitem"]');
    await tabUntil(session, (focus) => focus.startsWith('item:'), 'the to-do list');
    expect(await session.execute<boolean>(`return document.activeElement.closest('[data-todo-list]') !== null`)).toBe(true);
    await press(session, END_KEY, 'item:Read Dune');
    await typeText(session, KEY.space);
    await eventually(() => readFileSync(join(notes, 'Reading.md'), 'utf8'), '- [~] Read Dune\n');
    await eventually(() => session.execute<string | null>(`return document.activeElement?.getAttribute('aria-checked')`), 'mixed');

    // The palette runs a command: the to-do panel goes away.
    const todoShown = () => session.execute<boolean>(`return document.querySelector('[data-region="right-panel"]') !== null`);
    await session.waitForElement('[data-palette="closed"]');
    await chord(session, [CONTROL_KEY, 'p']);
    await session.waitForElement(`[role="dialog"][aria-label=${JSON.stringify(messages.CMD_PALETTE_LABEL)}]`);
    await typeText(session, 'to-do');
    await eventually(
      () => session.execute<string>(`return document.querySelector('[role="option"][aria-selected="true"]')?.textContent ?? ''`),
      messages.CMD_TOGGLE_TODO,
    );
    await typeText(session, ENTER_KEY);
    await eventually(todoShown, false);
    expect(readFileSync(join(notes, 'Projects', 'Launch.md'), 'utf8')).toBe('launch plan\n');
  });
});
