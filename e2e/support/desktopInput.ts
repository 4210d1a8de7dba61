// Input beyond single WebDriver commands: key chords, typing key by key and hovering an
// element; and, through the X server with xdotool, right-clicks and drags (WebKitGTK's context
// menu and drag answer only real pointer events) and the keyboard on native GTK windows (no
// web content, out of WebDriver's reach).
import { ELEMENT_KEY, type Session } from './webdriver.mjs';
import { visibleWindows, xdotool } from './x11.mjs';

const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

/** WebDriver's special keys in text sent with Session.sendKeys. */
export const ENTER_KEY = '\uE007';
export const END_KEY = '\uE010';
export const TAB_KEY = '\uE004';
/** Modifiers: held down until the end of the sendKeys call (or the chord) that sends them. */
export const CONTROL_KEY = '\uE009';
export const SHIFT_KEY = '\uE008';

/** Presses `keys` in order and lets them go in reverse: a chord such as Control+Shift+F. */
export async function chord(session: Session, keys: string[]): Promise<void> {
  await session.performActions([
    {
      type: 'key',
      id: 'keyboard',
      actions: [...keys.map((value) => ({ type: 'keyDown', value })), ...[...keys].reverse().map((value) => ({ type: 'keyUp', value }))],
    },
  ]);
  await session.releaseActions();
}

/** Types `text` into whatever has the focus, key by key, without moving the focus or the caret. */
export async function typeText(session: Session, text: string): Promise<void> {
  await session.performActions([
    { type: 'key', id: 'keyboard', actions: [...text].flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]) },
  ]);
  await session.releaseActions();
}

/** Moves the pointer to the element's centre, so that it is hovered. */
export async function hover(session: Session, element: string): Promise<void> {
  // Element clicks move the pointer without telling the action state; a move to where that
  // state last left the pointer would otherwise be skipped. Releasing forgets the state.
  await session.releaseActions();
  await session.performActions([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', origin: { [ELEMENT_KEY]: element }, x: 0, y: 0, duration: 0 }],
    },
  ]);
}

/**
 * Chooses `folder` in the GTK folder chooser titled `title` with the keyboard, as a user
 * would: wait for the dialog, go to the home folder (Alt+Home), open the location bar
 * (Ctrl+L), type the absolute path and press Enter. The chooser opens on "Recent", where a
 * typed location is not accepted in folder mode, hence the detour through the home folder.
 * The trailing "/" makes the typed text name the folder itself rather than a prefix of a
 * sibling's name; the location bar then offers its only sub-folder, if it has one, as a
 * selected completion, which Delete takes away. Returns once the chooser has closed.
 */
export async function chooseFolderWithKeyboard(folder: string, title = 'Open Folder'): Promise<void> {
  const [dialog] = xdotool(['search', '--sync', '--onlyvisible', '--name', `^${title}$`]).split('\n');
  // "type" takes every word after it as text, so it ends its command line.
  xdotool([
    ...['windowfocus', '--sync', dialog],
    ...['key', 'alt+Home', 'sleep', '0.3'],
    ...['key', 'ctrl+l', 'sleep', '0.2'],
    ...['type', '--delay', '5', `${folder}/`],
  ]);
  await sleep(200);
  xdotool(['key', 'Delete', 'Return']);
  for (const deadline = Date.now() + 5_000; visibleWindows(title).length > 0; await sleep(50)) {
    if (Date.now() > deadline) throw new Error(`the "${title}" chooser is still open after choosing ${folder}`);
  }
}

/** The centre of the element in the page's coordinates, which are the window's. */
async function centre(session: Session, element: string): Promise<[number, number]> {
  return session.execute(
    `const box = arguments[0].getBoundingClientRect();
     return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];`,
    { [ELEMENT_KEY]: element },
  );
}

/**
 * A right-click on the element with the X server's pointer: the right button pressed
 * through WebDriver's pointer actions never brings up the page's context menu here.
 */
export async function rightClick(session: Session, window: string, element: string): Promise<void> {
  const [x, y] = await centre(session, element);
  xdotool(['mousemove', '--window', window, String(x), String(y), 'click', '3']);
}

/**
 * Drags `from` onto `to` with the X server's pointer, in small steps, as a user's hand
 * would. WebDriver's pointer actions start a drag in WebKitGTK but never drop it: the drag
 * is the toolkit's, and only pointer events that pass through the X server reach it.
 */
export async function dragWithMouse(session: Session, window: string, from: string, to: string): Promise<void> {
  const [x1, y1] = await centre(session, from);
  const [x2, y2] = await centre(session, to);
  const moveTo = (x: number, y: number) => xdotool(['mousemove', '--window', window, String(x), String(y)]);
  moveTo(x1, y1);
  xdotool(['mousedown', '1']);
  await sleep(100);
  const steps = 10;
  for (let step = 1; step <= steps; step++) {
    moveTo(Math.round(x1 + ((x2 - x1) * step) / steps), Math.round(y1 + ((y2 - y1) * step) / steps));
    await sleep(50);
  }
  // The target takes the drag on a dragover after the pointer came to rest.
  await sleep(200);
  xdotool(['mouseup', '1']);
}
