// Input beyond single WebDriver commands: moving the pointer onto an element, and the
// keyboard on native GTK windows, which WebDriver cannot reach (they are no web content),
// typed through the X server with xdotool.
import { ELEMENT_KEY, type Session } from './webdriver.mjs';
import { visibleWindows, xdotool } from './x11.mjs';

const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

/** WebDriver's special keys in text sent with Session.sendKeys. */
export const ENTER_KEY = '\uE007';
export const END_KEY = '\uE010';
/** Held down until the end of the sendKeys call that sends it. */
export const CONTROL_KEY = '\uE009';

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
 * The trailing "/" makes the typed text name the folder itself rather than a prefix that
 * the location bar's completion could extend. Returns once the chooser has closed.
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
  xdotool(['key', 'Return']);
  for (const deadline = Date.now() + 5_000; visibleWindows(title).length > 0; await sleep(50)) {
    if (Date.now() > deadline) throw new Error(`the "${title}" chooser is still open after choosing ${folder}`);
  }
}
