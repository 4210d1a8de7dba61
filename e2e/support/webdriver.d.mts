import type { ChildProcess } from 'node:child_process';
import type { Writable } from 'node:stream';

export declare const ELEMENT_KEY: 'element-6066-11e4-a52e-4f735466cecf';

export declare class WebDriverError extends Error {
  readonly status: number;
  /** The W3C error code, e.g. "no such element". */
  readonly error: string;
  constructor(status: number, error: string, message: string);
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** One input source of a W3C actions request. */
export interface ActionSequence {
  type: 'pointer' | 'key' | 'none' | 'wheel';
  id: string;
  parameters?: { pointerType?: 'mouse' | 'pen' | 'touch' };
  actions: Array<Record<string, unknown>>;
}

export declare class Session {
  readonly base: string;
  readonly id: string;
  constructor(base: string, id: string);
  /** A raw command on this session, for what the methods below do not cover. */
  call<T = unknown>(method: 'GET' | 'POST' | 'DELETE', path: string, body?: unknown): Promise<T>;
  /** Runs `script` as a function body; `arguments` holds `args`. */
  execute<T = unknown>(script: string, ...args: unknown[]): Promise<T>;
  /** Like execute, with a callback appended to `arguments` that delivers the result. */
  executeAsync<T = unknown>(script: string, ...args: unknown[]): Promise<T>;
  /**
   * Runs `body` as the body of an async function with `args` as `arguments` and answers its
   * resolved value; a rejection or throw in the page becomes a WebDriverError with its message.
   */
  evaluate<T = unknown>(body: string, ...args: unknown[]): Promise<T>;
  navigate(url: string): Promise<null>;
  url(): Promise<string>;
  title(): Promise<string>;
  findElement(css: string): Promise<string>;
  /** Polls for the element: the interface renders after the page has loaded. */
  waitForElement(css: string, timeoutMs?: number): Promise<string>;
  elementText(element: string): Promise<string>;
  elementDisplayed(element: string): Promise<boolean>;
  click(element: string): Promise<null>;
  /** Types `text` into the element as key presses; WebDriver's special keys (U+E000…) press keys. */
  sendKeys(element: string, text: string): Promise<null>;
  performActions(actions: ActionSequence[]): Promise<null>;
  /** Lets go of held keys and buttons and forgets the pointer's last position. */
  releaseActions(): Promise<null>;
  windowHandles(): Promise<string[]>;
  windowRect(): Promise<Rect>;
  end(): Promise<null>;
}

export interface WebDriverServerOptions {
  /** The environment of the driver, which the apps it launches inherit. */
  env?: NodeJS.ProcessEnv;
  /** Where the driver's and its apps' output goes; without it standard error is inherited. */
  output?: Writable;
}

export declare class WebDriverServer {
  readonly child: ChildProcess;
  readonly base: string;
  /** Starts WebKitWebDriver on a free loopback port and waits until it answers. */
  static start(options?: WebDriverServerOptions): Promise<WebDriverServer>;
  get pid(): number;
  /** The processes the driver started (the applications of its sessions). */
  children(): number[];
  newSession(capabilities: object): Promise<Session>;
  stop(): Promise<void>;
}
