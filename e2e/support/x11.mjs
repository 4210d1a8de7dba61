// The X server side of the desktop tests: finding windows, reading their pixels and asking
// them to close as a window manager would. Needs DISPLAY (Xvfb in the tests).
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const X11_SCREENSHOT = fileURLToPath(new URL('./x11-screenshot.py', import.meta.url));
const REQUEST_CLOSE = fileURLToPath(new URL('./request-close.py', import.meta.url));

export function xdotool(args, timeoutMs = 10_000) {
  return execFileSync('xdotool', args, { encoding: 'utf8', timeout: timeoutMs });
}

export function visibleWindows(title, pid) {
  const args = ['search', '--all', '--onlyvisible', ...(pid === undefined ? [] : ['--pid', String(pid)])];
  try {
    return xdotool([...args, '--name', `^${title}$`]).split('\n').filter(Boolean);
  } catch (error) {
    // xdotool exits with 1 when nothing matches.
    if (error.status === 1) return [];
    throw error;
  }
}

export function windowSize(window) {
  let geometry = '';
  try {
    geometry = execFileSync('xdotool', ['getwindowgeometry', '--shell', window], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    // The window is gone.
  }
  const read = (name) => Number(new RegExp(`^${name}=(\\d+)$`, 'm').exec(geometry)?.[1] ?? 0);
  return { width: read('WIDTH'), height: read('HEIGHT') };
}

export function screenshotWindow(window, file) {
  execFileSync('python3', [X11_SCREENSHOT, file, window]);
}

export function requestClose(window) {
  execFileSync('python3', [REQUEST_CLOSE, window]);
}
