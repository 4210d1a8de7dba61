// Input the WebDriver client in webdriver.ts does not cover: typing into an element,
// moving the pointer, and the keyboard on native GTK windows, which WebDriver cannot
// reach (they are no web content), typed through the X server with xdotool.
import { execFileSync } from 'node:child_process';
import { WebDriverError, type Session } from './webdriver';

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';
const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

/** WebDriver's special key for Enter in typed text. */
export const ENTER_KEY = '\uE007';
export const END_KEY = '\uE010';
/** Held down until the end of the `typeInto` call that sends it. */
export const CONTROL_KEY = '\uE009';

async function send(session: Session, method: 'POST' | 'DELETE', path: string, body?: unknown): Promise<void> {
  const response = await fetch(`${session.base}/session/${session.id}${path}`, {
    method,
    headers: body === undefined ? undefined : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (response.ok) return;
  const failure = ((await response.json()) as { value?: { error?: string; message?: string } }).value ?? {};
  throw new WebDriverError(response.status, failure.error ?? 'unknown error', failure.message ?? '');
}

/** Types `text` into the element as key presses; ENTER_KEY presses Enter. */
export function typeInto(session: Session, element: string, text: string): Promise<void> {
  return send(session, 'POST', `/element/${element}/value`, { text });
}

/** Moves the pointer to the element's centre, so that it is hovered. */
export async function hover(session: Session, element: string): Promise<void> {
  // Element clicks move the pointer without telling the action state; a move to where that
  // state last left the pointer would otherwise be skipped. Releasing forgets the state.
  await send(session, 'DELETE', '/actions');
  await send(session, 'POST', '/actions', {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', origin: { [ELEMENT_KEY]: element }, x: 0, y: 0, duration: 0 }],
      },
    ],
  });
}

function xdotool(args: string[], timeoutMs = 10_000): string {
  return execFileSync('xdotool', args, { encoding: 'utf8', timeout: timeoutMs });
}

/** The visible X windows whose title is exactly `title` (none: an empty list). */
export function visibleWindows(title: string, pid?: number): string[] {
  const args = ['search', '--all', '--onlyvisible', ...(pid === undefined ? [] : ['--pid', String(pid)])];
  try {
    return xdotool([...args, '--name', `^${title}$`]).split('\n').filter(Boolean);
  } catch (error) {
    // xdotool exits with 1 when nothing matches.
    if ((error as { status?: number }).status === 1) return [];
    throw error;
  }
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
