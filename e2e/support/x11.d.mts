/** Runs xdotool and answers its output. */
export declare function xdotool(args: string[], timeoutMs?: number): string;
/** The visible X windows whose title is exactly `title`, of process `pid` if given (none: an empty list). */
export declare function visibleWindows(title: string, pid?: number): string[];
/** The window's size; 0 by 0 when the window is gone. */
export declare function windowSize(window: string): { width: number; height: number };
/**
 * Writes the window's pixels as the X server shows them to `file`, an 8-bit RGB PNG.
 * WebDriver's own screenshot asks the web view for a composited snapshot, which never
 * arrives when compositing is off.
 */
export declare function screenshotWindow(window: string, file: string): void;
/**
 * Sends the close request a window manager sends when the user clicks the close button.
 * WebDriver's close-window command destroys the web view and skips the app's close handling.
 */
export declare function requestClose(window: string): void;
