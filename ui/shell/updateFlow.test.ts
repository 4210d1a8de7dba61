// The update flow on the real updater test host: a loopback server offers a newer build
// signed for the run; the toasts are recorded.
import { execFileSync } from 'node:child_process';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorStore, INITIAL_EDITOR_STATE } from '../editor/editorStore';
import { invoke } from '../services/hostBridge';
import { startStdioHost, type StdioHost } from '../services/testing/stdioHost';
import {
  installTestHost,
  prepareUpdateRun,
  releaseManifest,
  startUpdateServer,
  testHostVersion,
  type InstalledApp,
  type UpdateRun,
  type UpdateServer,
} from '../services/testing/updateOffer';
import { formatMessage, messages } from './messages';
import { checkForUpdateAtStart, runInstallFlow } from './updateFlow';

type ToastOptions = {
  id?: string | number;
  duration?: number;
  action?: { label: string; onClick: () => void };
  cancel?: { label: string; onClick: () => void };
};
type Shown = { kind: string; text: string; options: ToastOptions; id: string | number };

const shown: Shown[] = [];
vi.mock('sonner', () => {
  let next = 0;
  const record = (kind: string) => (text: string, options: ToastOptions = {}) => {
    const id = options.id ?? `toast-${++next}`;
    shown.push({ kind, text, options, id });
    return id;
  };
  return { toast: Object.assign(record('plain'), { loading: record('loading'), success: record('success'), error: record('error') }) };
});

const RUNNING_VERSION = testHostVersion();

let run: UpdateRun;
let newer: { bytes: Buffer; version: string };
let app: InstalledApp;
let server: UpdateServer;
let host: StdioHost | null = null;

async function startApp(): Promise<void> {
  host = await startStdioHost({
    configHome: join(run.work, 'config'),
    binary: app.executable,
    env: run.sourceEnv(server),
  });
}

async function offer(bytes: Buffer, signature: string, version = newer.version): Promise<void> {
  const elsewhere = { 'darwin-aarch64': { url: 'https://x/', signature: '' } };
  server.offer(releaseManifest(version, { url: server.packageUrl, signature }, elsewhere), bytes);
}

beforeAll(async () => {
  run = await prepareUpdateRun('mirel-update-');
  newer = run.newer;
  return () => run.remove();
});

beforeEach(async () => {
  shown.length = 0;
  app = await installTestHost();
  server = await startUpdateServer();
  editorStore.setState(INITIAL_EDITOR_STATE);
});

afterEach(async () => {
  await host?.stop();
  host = null;
  await server.close();
  await app.remove();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('update flow', () => {
  it('offers the newer build at start, installs it on Install, and the next start runs it', async () => {
    await offer(newer.bytes, await run.sign(newer.bytes));
    // Outside Windows a note that failed to save does not hold the install back.
    editorStore.setState({ primaryFileId: 'n1', primaryFileName: 'Plan.md', fileStatus: { n1: { dirty: true, saveStatus: 'error' } } });
    await startApp();

    await checkForUpdateAtStart(() => true);
    expect(shown).toHaveLength(1);
    const offered = shown[0]!;
    expect(offered.kind).toBe('plain');
    expect(offered.text).toBe(formatMessage(messages.UPDATE_AVAILABLE, { version: newer.version }));
    expect(offered.options.duration).toBe(Infinity);
    expect(offered.options.cancel?.label).toBe(messages.UPDATE_LATER);
    expect(offered.options.action?.label).toBe(messages.UPDATE_INSTALL);

    offered.options.action!.onClick();
    await vi.waitFor(() => expect(shown.at(-1)?.kind).toBe('success'), { timeout: 20_000 });
    const flow = shown.slice(1);
    expect(flow.map(({ kind, text }) => [kind, text])).toEqual([
      ['loading', messages.UPDATE_CHECKING],
      ['loading', formatMessage(messages.UPDATE_INSTALLING, { version: newer.version })],
      ['success', formatMessage(messages.UPDATE_INSTALLED, { version: newer.version })],
    ]);
    // One toast replaced in place: the later ones reuse the id of the first.
    expect(flow[1]!.options.id).toBe(flow[0]!.id);
    expect(flow[2]!.options.id).toBe(flow[0]!.id);
    expect(flow[2]!.options.duration).toBe(Infinity);

    expect((await readFile(app.executable)).equals(newer.bytes)).toBe(true);
    expect((await readdir(app.dir)).sort()).toEqual(['mirel', 'mirel.previous']);

    // The running program is not replaced under itself: it still answers as the old one.
    expect(await invoke('app.version')).toBe(RUNNING_VERSION);
    await host!.stop();

    // The next start runs the new build (its version text is the one raised in place), and
    // having started, drops the executable kept from before.
    expect(execFileSync(app.executable, ['--version'], { encoding: 'utf8' }).trim()).toBe(`Mirel ${newer.version}`);
    await startApp();
    expect(await invoke('app.name')).toBe('Mirel');
    expect(await readdir(app.dir)).toEqual(['mirel']);
  });

  it('leaves the executable byte for byte as it was when the offer is tampered with', async () => {
    const tampered = Buffer.from(newer.bytes);
    tampered[tampered.length >> 1] ^= 1;
    await offer(tampered, await run.sign(newer.bytes));
    const before = await readFile(app.executable);
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await startApp();

    await runInstallFlow();
    const last = shown.at(-1)!;
    expect([last.kind, last.text]).toEqual(['error', messages.UPDATE_FAILED]);
    expect(last.options.action?.label).toBe(messages.UPDATE_INSTALL);
    expect(last.options.cancel?.label).toBe(messages.UPDATE_LATER);
    expect(String(logged.mock.calls[0]?.[1])).toContain('does not match its signature');
    expect((await readFile(app.executable)).equals(before)).toBe(true);
    expect(await readdir(app.dir)).toEqual(['mirel']);
  });

  it('checks silently at start: nothing newer, or a failing check, shows nothing', async () => {
    await offer(newer.bytes, await run.sign(newer.bytes), RUNNING_VERSION);
    await startApp();
    await checkForUpdateAtStart(() => true);
    expect(shown).toEqual([]);
    await runInstallFlow();
    expect(shown.map(({ kind, text }) => [kind, text])).toEqual([
      ['loading', messages.UPDATE_CHECKING],
      ['success', messages.UPDATE_NONE],
    ]);

    shown.length = 0;
    server.offer('<html>Bad gateway</html>');
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await checkForUpdateAtStart(() => true);
    expect(shown).toEqual([]);
    expect(warned).toHaveBeenCalledWith('[useUpdateCheck] update check failed:', expect.any(Error));
  });

  it('on Windows waits for the open notes to be saved and names one that failed', async () => {
    vi.stubGlobal('navigator', { userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)' });
    await offer(newer.bytes, await run.sign(newer.bytes));
    const before = await readFile(app.executable);
    editorStore.setState({
      primaryFileId: 'n1',
      primaryFileName: 'Plan.md',
      secondaryFileId: 'n2',
      secondaryFileName: null,
      fileStatus: { n1: { dirty: false, saveStatus: 'saved' }, n2: { dirty: true, saveStatus: 'conflict' } },
    });
    await startApp();

    await runInstallFlow();
    const blocked = shown.at(-1)!;
    expect([blocked.kind, blocked.text]).toEqual(['error', formatMessage(messages.UPDATE_SAVE_FAILED, { name: 'n2' })]);
    expect(blocked.options.action?.label).toBe(messages.UPDATE_INSTALL);
    expect((await readFile(app.executable)).equals(before)).toBe(true);

    editorStore.setState({ fileStatus: { n1: { dirty: false, saveStatus: 'saved' }, n2: { dirty: false, saveStatus: 'saved' } } });
    await runInstallFlow();
    expect(shown.at(-1)!.text).toBe(formatMessage(messages.UPDATE_INSTALLED, { version: newer.version }));
    expect((await readFile(app.executable)).equals(newer.bytes)).toBe(true);
  });
});
