// The desktop app over a folder of notes on the real disk, for a test file: the folder is
// written and the app started on throw-away XDG folders before its tests; after them the app
// quits and both are removed.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll } from 'vitest';
import { makeXdgDirs, removeXdgDirs, startDesktop, type DesktopApp, type XdgDirs } from './desktopApp.mjs';
import { WebDriverServer } from './webdriver.mjs';

export interface DesktopWithNotes {
  app: DesktopApp;
  /** The folder "Notes" that holds the files, not yet opened in the app. */
  notes: string;
}

/**
 * Writes `files` (paths relative to the folder, "/" between folders) into a folder "Notes"
 * under a new temporary directory named after `name`, and starts the app before the file's
 * tests. Returns what the tests use once it has started.
 */
export function useDesktopWithNotes(name: string, files: Record<string, string>): () => DesktopWithNotes {
  let driver: WebDriverServer | undefined;
  let xdg: XdgDirs | undefined;
  let parent: string | undefined;
  let started: DesktopWithNotes | undefined;

  beforeAll(async () => {
    parent = mkdtempSync(join(tmpdir(), `mirel-e2e-${name}-`));
    const notes = join(parent, 'Notes');
    mkdirSync(notes);
    for (const [path, text] of Object.entries(files)) {
      const file = join(notes, ...path.split('/'));
      mkdirSync(dirname(file), { recursive: true });
      writeFileSync(file, text);
    }
    driver = await WebDriverServer.start();
    xdg = makeXdgDirs();
    const app = await startDesktop(driver, xdg);
    started = { app, notes };
    await app.session.waitForElement('[data-layout="desktop"]');
  });

  afterAll(async () => {
    await started?.app.quit();
    await driver?.stop();
    if (xdg) removeXdgDirs(xdg);
    if (parent) rmSync(parent, { recursive: true, force: true });
  });

  return () => {
    if (!started) throw new Error('the desktop app has not started');
    return started;
  };
}
