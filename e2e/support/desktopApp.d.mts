import type { Session, WebDriverServer } from './webdriver.mjs';

/** Where end-to-end screenshots are kept, build/screenshots/. */
export declare const SCREENSHOTS: string;

/** Throw-away home and XDG folders: the app keeps its record, web storage and cache under them. */
export interface XdgDirs {
  root: string;
  home: string;
  config: string;
  data: string;
  cache: string;
}

/** Fresh folders in a new directory under `parent` (the system's temporary folder by default). */
export declare function makeXdgDirs(parent?: string): XdgDirs;
export declare function removeXdgDirs(xdg: XdgDirs): void;
/** The record of granted folders inside `xdg`. */
export declare function recordPath(xdg: XdgDirs): string;
/** Writes the record of granted folders, as an earlier run that opened them would have. */
export declare function writeRecord(xdg: XdgDirs, folders: string[]): void;

/** Calls `__mirelHost.invoke` in the page: `ok` holds the result, `error` the rejection's message. */
export declare function invoke(session: Session, cmd: string, args?: object): Promise<{ ok?: unknown; error?: string }>;

export interface DesktopOptions {
  /** Extra environment of this app, e.g. WebKit's rendering switches. */
  env?: Record<string, string>;
  /** Extra command-line arguments after --automation. */
  args?: string[];
  /** Further W3C capabilities of the session, e.g. { timeouts: { script: 600000 } }. */
  capabilities?: object;
  /** Another build of the app to run instead of build/mirel. */
  binary?: string;
}

export interface DesktopApp {
  session: Session;
  /** The process id of the app, to see whether it is still running. */
  pid: number;
  /** The X11 id of the app's main window. */
  window(): string;
  /** Asks the main window to close as the window manager's close button does. */
  requestClose(): void;
  /** Writes the main window's pixels to `file` as an 8-bit RGB PNG. */
  screenshot(file: string): void;
  /** Ends the WebDriver session (if the app still runs) and waits for the app and its helpers to exit. */
  quit(): Promise<void>;
}

/** Starts the desktop app in a new session of `driver` with the folders of `xdg`. */
export declare function startDesktop(driver: WebDriverServer, xdg: XdgDirs, options?: DesktopOptions): Promise<DesktopApp>;
