// The sidebar's file tree in the desktop app as a test reads and drives it: what it shows,
// its rows, its context menu and the toasts the operations answer with.
import { basename } from 'node:path';
import { expect } from 'vitest';
import { messages } from '../../ui/shell/messages';
import { sidebarTexts } from '../../ui/shell/sidebar/sidebarTexts';
import { chooseFolderWithKeyboard, rightClick } from './desktopInput';
import type { Session } from './webdriver.mjs';

const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

/** Polls `read` until it returns `expected`, then asserts it (so a timeout shows the difference). */
export async function eventually<T>(read: () => Promise<T> | T, expected: T, timeoutMs = 10_000): Promise<void> {
  let last = await read();
  for (const deadline = Date.now() + timeoutMs; Date.now() < deadline; await sleep(100)) {
    last = await read();
    if (JSON.stringify(last) === JSON.stringify(expected)) break;
  }
  expect(last).toEqual(expected);
}

/** The sidebar's tree from top to bottom: "# name" for an opened folder, the label for a row. */
export function sidebarTree(session: Session): Promise<string[]> {
  return session.execute(
    `return [...document.querySelectorAll('.file-tree .root-header, .file-tree .tree-row')]
       .map((item) => [parseFloat(item.style.top), item.classList.contains('root-header')
         ? '# ' + item.querySelector('.root-header__name').title
         : item.querySelector('.tree-row__label')?.textContent ?? '(field)'])
       .sort((a, b) => a[0] - b[0])
       .map(([, text]) => text);`,
  );
}

/**
 * The button that opens a local folder: the empty state's "Open Folder", else the footer's
 * "Local Folder". Found by its label, as other sources put their buttons beside it, before it too.
 */
export async function localFolderButton(session: Session, where: 'empty' | 'footer' | 'either' = 'either'): Promise<string> {
  const places = {
    empty: '.sidebar__empty-actions button',
    footer: '.sidebar__footer .sidebar__source-button',
    either: '.sidebar__empty-actions button, .sidebar__footer .sidebar__source-button',
  };
  await session.waitForElement(places[where]);
  const button = await session.execute<Record<string, string> | null>(
    `return [...document.querySelectorAll(arguments[0])]
       .find((b) => [arguments[1], arguments[2]].includes(b.textContent.trim())) ?? null;`,
    places[where],
    messages.FILE_TREE_OPEN_FOLDER,
    sidebarTexts.ADD_LOCAL_FOLDER,
  );
  expect(button, 'the button that opens a local folder').not.toBeNull();
  return Object.values(button!)[0]!;
}

/**
 * Opens `folder` as the user does: the empty state's "Open Folder", else the footer's
 * "Local Folder"; returns once the tree shows it.
 */
export async function openFolder(session: Session, folder: string): Promise<void> {
  await session.click(await localFolderButton(session));
  await chooseFolderWithKeyboard(folder);
  const name = basename(folder);
  const shown = () => session.execute<boolean>(`return !!document.querySelector(arguments[0])`, rootHeaderCss(name));
  await eventually(shown, true);
}

/** The tree row whose label reads `label` under the opened folder titled `root`. */
export async function treeRow(session: Session, root: string, label: string): Promise<string> {
  const rows = await session.execute<Record<string, string>[]>(
    `const [root, label] = arguments;
     const items = [...document.querySelectorAll('.file-tree .root-header, .file-tree .tree-row')]
       .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top));
     let inRoot = false;
     return items.filter((item) => {
       if (item.classList.contains('root-header')) inRoot = item.querySelector('.root-header__name').title === root;
       return inRoot && item.querySelector('.tree-row__label')?.textContent === label;
     });`,
    root,
    label,
  );
  expect(rows, `rows labelled "${label}" under "${root}"`).toHaveLength(1);
  return Object.values(rows[0])[0];
}

const rootHeaderCss = (root: string) => `.file-tree .root-header:has(.root-header__name[title="${root}"])`;

/** The header of the opened folder titled `root`. */
export function rootHeader(session: Session, root: string): Promise<string> {
  return session.findElement(rootHeaderCss(root));
}

/** Right-clicks the row in the app's `window` and chooses `item` in its context menu. */
export async function chooseFromMenu(session: Session, window: string, row: string, item: string): Promise<void> {
  await rightClick(session, window, row);
  await session.waitForElement('.context-menu');
  const button = await session.execute<Record<string, string> | null>(
    `return [...document.querySelectorAll('.context-menu button')].find((b) => b.textContent.trim() === arguments[0]) ?? null;`,
    item,
  );
  expect(button, `"${item}" in the context menu`).not.toBeNull();
  await session.click(Object.values(button!)[0]);
}

/** The texts of the toasts on screen. */
export function toasts(session: Session): Promise<string[]> {
  return session.execute(`return [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent.trim())`);
}
