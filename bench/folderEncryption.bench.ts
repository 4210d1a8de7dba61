// Locking a folder of 200 notes (in four sub-folders, 2 KB each): how long `lockFolder`
// takes in all and how much of it is key derivation (PBKDF2 at 600,000 rounds, one per note
// and one for each of the two marker writes), measured twice:
//   - through the workspace store on the real host (build/mirel --ipc-stdio) in Node;
//   - in the built web app in Debian's Chromium, from the tree's Lock Folder with the
//     progress dialog showing, on a folder of the origin-private file system: there also the
//     page's longest frame while the notes are encrypted, from the dialog's first count on
//     (gaps between animation frames; target < 50 ms), apart from the longest while the
//     dialog opens over the password prompt (before its first count: the folder is listed
//     and checked, and the window redraws from the prompt's blurred backdrop to the
//     dialog's), and how far the count got in its last frame before the dialog closed.
// Derivation time is the sum of the durations of `crypto.subtle.deriveKey` calls, watched by
// wrapping the function. Figures go to the console and to bench/out/folderEncryption.json.
// On a machine under heavy load the frames also show the load itself; the page's long tasks
// (over 50 ms of its own work) are printed beside them to tell the two apart.
// It measures and never fails on a figure. Environment knobs: MIREL_BENCH_NOTES (default 200),
// MIREL_BENCH_ONLY (host or chromium: one half only).
import 'fake-indexeddb/auto';
import { mkdirSync, writeFileSync } from 'node:fs';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bench, describe } from 'vitest';
import { ShellHarness, type TreeSpec } from '../e2e/web/shellHarness';
import { useFileSystemStore } from '../ui/workspace/fileSystemStore';
import { startStdioHost } from '../ui/services/testing/stdioHost';

const NOTES = Number(process.env.MIREL_BENCH_NOTES ?? 200);
const SUB_FOLDERS = ['A', 'B', 'C', 'D'];
const PASSWORD = 'bench folder password';
const TARGET_FRAME_MS = 50;

const noteText = (n: number) => {
  let text = `# Note ${n}\n\n`;
  for (let i = 0; text.length < 2048; i++) text += `- [ ] task ${i} of note ${n}, with some words to make a line\n`;
  return text.slice(0, 2048);
};
const notePath = (n: number) => [SUB_FOLDERS[n % SUB_FOLDERS.length]!, `note ${String(n).padStart(3, '0')}.md`] as const;

const figures: Record<string, unknown> = { notes: NOTES, targetFrameMs: TARGET_FRAME_MS };
const round = (value: number, digits = 1) => Number(value.toFixed(digits));

function report(): void {
  const lines = [];
  const host = figures.host as { totalMs: number; deriveMs: number; derivations: number } | undefined;
  if (host) {
    lines.push(
      `[bench] lockFolder of ${NOTES} notes through the host (Node): ${host.totalMs} ms in all, ` +
        `${host.deriveMs} ms (${round((host.deriveMs / host.totalMs) * 100)} %) in ${host.derivations} key derivations, ` +
        `${round(host.totalMs / NOTES)} ms a note`,
    );
  }
  const web = figures.chromium as
    | {
        totalMs: number;
        deriveMs: number;
        derivations: number;
        longestFrameMs: number;
        longestOpeningFrameMs: number;
        frames: number;
        longTasks: number;
        longestTaskMs: number;
        lastCount: string;
      }
    | undefined;
  if (web) {
    lines.push(
      `[bench] Lock Folder of ${NOTES} notes in Chromium (web app, OPFS): ${web.totalMs} ms in all, ` +
        `${web.deriveMs} ms (${round((web.deriveMs / web.totalMs) * 100)} %) in ${web.derivations} key derivations; ` +
        `longest frame while encrypting ${web.longestFrameMs} ms (target < ${TARGET_FRAME_MS} ms), ` +
        `while the dialog opened ${web.longestOpeningFrameMs} ms, over ${web.frames} frames in all; ` +
        `${web.longTasks} long tasks of the page, the longest ${web.longestTaskMs} ms; ` +
        `its last count read "${web.lastCount}"`,
    );
  }
  console.log(lines.join('\n'));
  mkdirSync('bench/out', { recursive: true });
  writeFileSync('bench/out/folderEncryption.json', JSON.stringify(figures, null, 2) + '\n');
}

/** Sums the time spent in `subtle.deriveKey` from now on; gives a reader of the totals. */
function watchDerivations(subtle: SubtleCrypto): () => { deriveMs: number; derivations: number } {
  const original = subtle.deriveKey.bind(subtle);
  const totals = { deriveMs: 0, derivations: 0 };
  subtle.deriveKey = (async (...args: Parameters<SubtleCrypto['deriveKey']>) => {
    const start = performance.now();
    try {
      return await original(...args);
    } finally {
      totals.deriveMs += performance.now() - start;
      totals.derivations++;
    }
  }) as SubtleCrypto['deriveKey'];
  return () => ({ deriveMs: round(totals.deriveMs), derivations: totals.derivations });
}

async function throughHost(): Promise<void> {
  const dir = await mkdtemp(join(tmpdir(), 'mirel-bench-folder-'));
  try {
    const notes = join(dir, 'notes');
    for (const folder of SUB_FOLDERS) await mkdir(join(notes, 'Vault', folder), { recursive: true });
    await mkdir(join(dir, 'config'));
    for (let n = 0; n < NOTES; n++) await writeFile(join(notes, 'Vault', ...notePath(n)), noteText(n));
    const host = await startStdioHost({ configHome: join(dir, 'config'), pickFolder: notes });
    try {
      const store = useFileSystemStore;
      await store.getState().addDirectory();
      const vault = store.getState().directories[0]!.children.find((n) => n.name === 'Vault')!.id;
      const derived = watchDerivations(globalThis.crypto.subtle);
      const start = performance.now();
      const locked = await store.getState().lockFolder(vault, PASSWORD);
      const totalMs = round(performance.now() - start);
      if (!locked) throw new Error('the folder was not locked');
      figures.host = { totalMs, ...derived() };
    } finally {
      await host.stop();
    }
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

async function inChromium(): Promise<void> {
  const harness = await ShellHarness.start();
  try {
    const vault: TreeSpec = {};
    for (const folder of SUB_FOLDERS) vault[folder] = {};
    for (let n = 0; n < NOTES; n++) {
      const [folder, name] = notePath(n);
      (vault[folder] as TreeSpec)[name] = noteText(n);
    }
    const shell = await harness.fresh({ Vault: vault });
    await shell.openFolder();
    const { page } = shell;
    // The watchers: derivations, and frames only while the progress dialog shows.
    await page.evaluate(() => {
      const subtle = crypto.subtle;
      const original = subtle.deriveKey.bind(subtle);
      const watch = {
        deriveMs: 0,
        derivations: 0,
        longestFrameMs: 0,
        longestOpeningFrameMs: 0,
        frames: 0,
        lastCount: '',
        shown: 0,
        gone: 0,
        longTasks: 0,
        longestTaskMs: 0,
      };
      // Long tasks tell a thread held up by the page's own work from frames the machine's load delayed.
      new PerformanceObserver((list) => {
        if (watch.shown === 0 || watch.gone !== 0) return;
        for (const entry of list.getEntries()) {
          watch.longTasks++;
          watch.longestTaskMs = Math.max(watch.longestTaskMs, entry.duration);
        }
      }).observe({ type: 'longtask' });
      (window as unknown as { __folderBench: typeof watch }).__folderBench = watch;
      subtle.deriveKey = (async (...args: Parameters<SubtleCrypto['deriveKey']>) => {
        const start = performance.now();
        try {
          return await original(...args);
        } finally {
          watch.deriveMs += performance.now() - start;
          watch.derivations++;
        }
      }) as SubtleCrypto['deriveKey'];
      let last = 0;
      const frame = (now: number) => {
        const dialog = document.querySelector('.progress-dialog');
        if (dialog) {
          if (watch.shown === 0) watch.shown = now;
          else if (/ — 0\/\d+$/.test(watch.lastCount)) watch.longestOpeningFrameMs = Math.max(watch.longestOpeningFrameMs, now - last);
          else watch.longestFrameMs = Math.max(watch.longestFrameMs, now - last);
          watch.frames++;
          watch.lastCount = dialog.querySelector('.dialog__description')?.textContent ?? '';
        } else if (watch.shown !== 0 && watch.gone === 0) {
          watch.gone = now;
        }
        last = now;
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
    await shell.contextMenu('Vault', 'Lock Folder');
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await page.getByLabel('Confirm password', { exact: true }).fill(PASSWORD);
    const submitted = await page.evaluate(() => performance.now());
    await page.getByLabel('Confirm password', { exact: true }).press('Enter');
    await page.waitForFunction(() => (window as unknown as { __folderBench: { gone: number } }).__folderBench.gone > 0, undefined, {
      timeout: 30 * 60_000,
      polling: 500,
    });
    const watch = await page.evaluate(() => (window as unknown as { __folderBench: Record<string, number | string> }).__folderBench);
    figures.chromium = {
      totalMs: round((watch.gone as number) - submitted),
      deriveMs: round(watch.deriveMs as number),
      derivations: watch.derivations,
      longestFrameMs: round(watch.longestFrameMs as number),
      longestOpeningFrameMs: round(watch.longestOpeningFrameMs as number),
      frames: watch.frames,
      longTasks: watch.longTasks,
      longestTaskMs: round(watch.longestTaskMs as number),
      lastCount: watch.lastCount,
    };
  } finally {
    await harness.stop();
  }
}

// Both halves in one task: run as two tasks, the runner never started the second.
// MIREL_BENCH_ONLY=host or =chromium runs one of them.
const ONLY = process.env.MIREL_BENCH_ONLY;

describe(`locking a folder of ${NOTES} notes`, () => {
  bench(
    'through the store on the real host, then from the tree in Chromium with the progress dialog',
    async () => {
      if (ONLY !== 'chromium') await throughHost();
      if (ONLY !== 'host') await inChromium();
    },
    {
      time: 0,
      iterations: 1,
      warmupIterations: 0,
      throws: true,
      teardown: (_task, mode) => {
        if (mode === 'run') report();
      },
    },
  );
});
