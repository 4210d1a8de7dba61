// The desktop app end to end: the real executable under Xvfb, driven by WebKitWebDriver.
import {
  chmodSync,
  chownSync,
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import {
  invoke,
  makeXdgDirs,
  recordPath,
  removeXdgDirs,
  startDesktop,
  writeRecord,
  type DesktopApp,
  type XdgDirs,
} from '../support/desktopApp.mjs';
import { isAlive, waitForExit } from '../support/processes.mjs';
import { WebDriverServer, type Session } from '../support/webdriver.mjs';
import { HOST_BINARY, startStdioHost, UNPRIVILEGED_ID, type StdioHost } from '../../ui/services/testing/stdioHost';

const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));
const PACKAGE_VERSION: string = JSON.parse(readFileSync(new URL('../../package.json', import.meta.url), 'utf8')).version;

let driver: WebDriverServer;
// Everything a test starts, undone after it even when it fails.
const cleanups: Array<() => Promise<void> | void> = [];

beforeAll(async () => {
  driver = await WebDriverServer.start();
});

afterEach(async () => {
  for (const undo of cleanups.splice(0).reverse()) await undo();
});

afterAll(async () => {
  await driver?.stop();
});

function freshXdg(): XdgDirs {
  const xdg = makeXdgDirs();
  cleanups.push(() => removeXdgDirs(xdg));
  return xdg;
}

function tempFolder(): string {
  const dir = mkdtempSync(join(tmpdir(), 'mirel-e2e-notes-'));
  cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

async function launch(xdg: XdgDirs): Promise<DesktopApp> {
  const app = await startDesktop(driver, xdg);
  cleanups.push(() => app.quit());
  return app;
}

/** The app's main window as the X server shows it, as a PNG. */
function windowScreenshot(app: DesktopApp): Buffer {
  const file = join(tempFolder(), 'window.png');
  app.screenshot(file);
  return readFileSync(file);
}

/** Width and height from a PNG's header chunk. */
function pngSize(png: Buffer): [number, number] {
  expect(png.subarray(1, 4).toString('latin1')).toBe('PNG');
  return [png.readUInt32BE(16), png.readUInt32BE(20)];
}

describe('the entry page', () => {
  it('is served over the custom scheme and starts the interface', async () => {
    const app = await launch(freshXdg());
    const { session } = app;

    expect(await session.url()).toMatch(/^mirel:\/\/localhost\//);
    expect(await session.title()).toBe('Mirel');
    const frame = await session.waitForElement('[data-layout="desktop"]');
    expect(await session.elementDisplayed(frame)).toBe(true);
    // A fresh configuration holds no storage, so the theme script picks the default.
    expect(await session.execute('return [document.documentElement.className, localStorage.length]')).toEqual(['dark', 0]);
    expect(await session.execute('return [innerWidth, innerHeight]')).toEqual([1280, 800]);
    expect(pngSize(windowScreenshot(app))).toEqual([1280, 800]);
    expect(await invoke(session, 'app.version')).toEqual({ ok: PACKAGE_VERSION });
  });
});

describe('the bridge', () => {
  it('lets the interface adopt its folders once, on a configuration without a record', async () => {
    const xdg = freshXdg();
    const { session } = await launch(xdg);
    // The page hands over the folders it remembers as it starts: none in a fresh profile.
    await session.waitForElement('[data-layout="desktop"]');
    for (let waited = 0; !existsSync(recordPath(xdg)) && waited < 5_000; waited += 50) await sleep(50);
    expect(JSON.parse(readFileSync(recordPath(xdg), 'utf8'))).toEqual([]);

    // Adoption is over once it has happened: a second list is refused and not recorded.
    const later = tempFolder();
    expect(await invoke(session, 'adopt_folders', { paths: [later] })).toEqual({ ok: false });
    expect(JSON.parse(readFileSync(recordPath(xdg), 'utf8'))).toEqual([]);
    expect(await invoke(session, 'allow_directory', { path: later })).toEqual({
      error: `Not a folder that was opened in Mirel: ${later}`,
    });
  });

  it('refuses a message posted without the page token, and does not run it', async () => {
    // A folder of its own record, which a forged forget_folder would drop.
    const kept = tempFolder();
    const ownXdg = freshXdg();
    writeRecord(ownXdg, [kept]);
    const { session } = await launch(ownXdg);
    await session.waitForElement('[data-layout="desktop"]');

    for (const token of ['wrong', undefined]) {
      const answer = await session.executeAsync<{ ok?: unknown; error?: string }>(
        `const [message, done] = arguments;
         window.webkit.messageHandlers.mirel.postMessage(message)
           .then((ok) => done({ ok }), (e) => done({ error: String(e && e.message) }));`,
        { cmd: 'forget_folder', args: { path: kept }, ...(token === undefined ? {} : { token }) },
      );
      expect(answer, `token ${token}`).toEqual({ error: "the bridge serves only Mirel's own page" });
    }
    // Had the forged message run, the folder would be gone from the record and the registry.
    expect(JSON.parse(readFileSync(recordPath(ownXdg), 'utf8'))).toEqual([kept]);
    expect(await invoke(session, 'allow_directory', { path: kept })).toEqual({ ok: null });
  });

  it('reads and writes real files inside a recorded folder and nowhere else', async () => {
    const notes = tempFolder();
    const outside = tempFolder();
    writeFileSync(join(outside, 'secret.md'), 'private');
    writeFileSync(join(notes, 'from-disk.md'), '# Written on disk\n');
    symlinkSync(outside, join(notes, 'escape'));
    const xdg = freshXdg();
    writeRecord(xdg, [notes]);
    const { session } = await launch(xdg);

    // A recorded folder still has to be allowed in this run before it is reachable.
    const note = join(notes, 'today.md');
    expect((await invoke(session, 'fs.read_text_file', { path: join(notes, 'from-disk.md') })).error).toMatch(
      /^forbidden path:/,
    );
    expect(await invoke(session, 'allow_directory', { path: notes })).toEqual({ ok: null });

    const text = '# Tuesday\n\n- [ ] water the ficus ✓ — ünïcødé\n';
    expect(await invoke(session, 'fs.write_text_file', { path: note, text })).toEqual({ ok: null });
    expect(readFileSync(note, 'utf8')).toBe(text);
    expect(await invoke(session, 'fs.read_text_file', { path: note })).toEqual({ ok: text });
    expect(await invoke(session, 'fs.read_text_file', { path: join(notes, 'from-disk.md') })).toEqual({
      ok: '# Written on disk\n',
    });

    for (const path of [
      join(outside, 'secret.md'),
      `${notes}/../${outside.split('/').pop()}/secret.md`,
      join(notes, 'escape', 'secret.md'),
      '/etc/hostname',
    ]) {
      const answer = await invoke(session, 'fs.read_text_file', { path });
      expect(answer.error, path).toMatch(/^forbidden path:/);
    }
    const planted = await invoke(session, 'fs.write_text_file', { path: join(notes, 'escape', 'planted.md'), text: 'x' });
    expect(planted.error).toMatch(/^forbidden path:/);
    expect(existsSync(join(outside, 'planted.md'))).toBe(false);

    expect(await invoke(session, 'allow_directory', { path: outside })).toEqual({
      error: `Not a folder that was opened in Mirel: ${outside}`,
    });
    // The refused folder stays out of reach.
    expect((await invoke(session, 'fs.read_text_file', { path: join(outside, 'secret.md') })).error).toMatch(
      /^forbidden path:/,
    );
  });
});

describe('the running page', () => {
  let app: DesktopApp;
  let xdg: XdgDirs;

  beforeAll(async () => {
    xdg = makeXdgDirs();
    app = await startDesktop(driver, xdg);
  });

  afterAll(async () => {
    await app?.quit();
    if (xdg) removeXdgDirs(xdg);
  });

  it.each(['/some/deep/route', '/notes/2024/today.md', '/settings?tab=sync#theme'])(
    'serves the interface for the unknown path %s',
    async (path) => {
      const session = app.session;
      await session.navigate(`mirel://localhost${path}`);

      expect(await session.url()).toBe(`mirel://localhost${path}`);
      expect(await session.title()).toBe('Mirel');
      expect(await session.elementDisplayed(await session.waitForElement('[data-layout="desktop"]'))).toBe(true);
      // The bridge serves every path of the application's own origin.
      expect(await invoke(session, 'app.name')).toEqual({ ok: 'Mirel' });
    },
  );

  // Each injection would set window.__injected if it ran.
  it.each([
    ['an inline <script>', `const s = document.createElement('script'); s.textContent = 'window.__injected = true'; document.body.append(s);`],
    ['an inline event handler', `const i = document.createElement('img'); i.setAttribute('onerror', 'window.__injected = true'); i.src = 'data:,x'; document.body.append(i);`],
    ['eval', `try { eval('window.__injected = true'); } catch {}`],
  ])('blocks %s and reports the violation', async (_, inject) => {
    const result = await app.session.executeAsync<{ injected: boolean; directives: string[] }>(
      `const done = arguments[0];
       window.__injected = false;
       const directives = [];
       const record = (e) => { directives.push(e.violatedDirective); setTimeout(finish, 100); };
       const finish = () => {
         document.removeEventListener('securitypolicyviolation', record);
         done({ injected: window.__injected, directives });
       };
       document.addEventListener('securitypolicyviolation', record);
       setTimeout(finish, 2000);
       ${inject}`,
    );
    expect(result.injected).toBe(false);
    expect(result.directives.length).toBeGreaterThan(0);
    for (const directive of result.directives) expect(directive).toMatch(/^script-src/);
  });

  // A real page on loopback: were the guard missing, the window could load it.
  async function outsideServer(): Promise<{ url: string; hits: string[] }> {
    const hits: string[] = [];
    const server = createServer((req, res) => {
      hits.push(req.url ?? '');
      res.setHeader('Content-Type', 'text/html');
      res.end('<title>outside</title>outside');
    });
    await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
    cleanups.push(() => {
      // WebKit may have opened a connection ahead of a click without sending anything on it.
      server.closeAllConnections();
      return new Promise<void>((ok) => server.close(() => ok()));
    });
    return { url: `http://127.0.0.1:${(server.address() as AddressInfo).port}/`, hits };
  }

  it.each([
    { target: 'LOOPBACK', stays: true },
    { target: 'https://example.com/', stays: true },
    { target: 'file:///etc/hostname', stays: true },
    { target: 'https://accounts.google.com.example.net/', stays: true },
    { target: 'http://accounts.google.com/', stays: true },
    // The application's own pages stay reachable, which shows a navigation would be seen.
    { target: 'mirel://localhost/elsewhere', stays: false },
  ])('when the page navigates to $target the window stays: $stays', async ({ target, stays }) => {
    const session = app.session;
    const outside = await outsideServer();
    const destination = target === 'LOOPBACK' ? outside.url : target;
    const start = await session.url();
    expect(start).toMatch(/^mirel:\/\/localhost\//);

    await session.execute(`window.__stayed = 'yes'; location.href = arguments[0];`, destination);
    await sleep(400);
    const [href, stayed] = await session.execute<[string, string]>(`return [location.href, window.__stayed ?? 'gone']`);
    if (stays) {
      // The same document, not even a reload of the entry page.
      expect([href, stayed]).toEqual([start, 'yes']);
    } else {
      expect(href).toBe(destination);
      expect(stayed).toBe('gone');
    }
    expect(outside.hits).toEqual([]);
  });

  it('opens no new window from a link with target=_blank or from window.open', async () => {
    const session = app.session;
    const outside = await outsideServer();
    const start = await session.url();
    await session.execute(
      `const target = arguments[0];
       window.__opened = 'not called';
       const link = document.createElement('a');
       link.id = 'e2e-link'; link.href = target; link.target = '_blank'; link.textContent = 'outside';
       const button = document.createElement('button');
       button.id = 'e2e-open'; button.textContent = 'open';
       button.onclick = () => { window.__opened = window.open(target); };
       document.body.prepend(link, button);`,
      outside.url,
    );

    // Real clicks, so the popup blocker (which needs a user gesture) is not what refuses.
    await session.click(await session.findElement('#e2e-link'));
    await session.click(await session.findElement('#e2e-open'));
    await sleep(400);
    expect(await session.execute('return window.__opened')).toBeNull();
    expect(await session.windowHandles()).toHaveLength(1);
    expect(await session.url()).toBe(start);
    // Without a gesture as well, even for the application's own page.
    expect(await session.execute(`return window.open('mirel://localhost/') === null`)).toBe(true);
    expect(await session.windowHandles()).toHaveLength(1);
    expect(outside.hits).toEqual([]);
  });
});

describe('web storage', () => {
  it('persists across runs of the app with the same configuration', async () => {
    const xdg = freshXdg();
    const preferences = JSON.stringify({ state: { theme: 'light' }, version: 0 });
    const first = await launch(xdg);
    await first.session.execute(`localStorage.setItem('nolvik:preferences', arguments[0])`, preferences);
    await first.quit();

    const second = await launch(xdg);
    expect(await second.session.execute(`return localStorage.getItem('nolvik:preferences')`)).toBe(preferences);
    // The theme script applied it when the page started.
    expect(await second.session.execute('return document.documentElement.className')).toBe('light');
  });
});

// WebDriver's close-window command closes the web view directly and never reaches the
// close request, so the request comes over X11, as a window manager would send it.
describe('closing the window', () => {
  async function countingListener(session: Session, listen: boolean, prevent: boolean): Promise<void> {
    const answer = await session.executeAsync<unknown>(
      `const [listen, prevent, done] = arguments;
       window.__closeRequests = 0;
       window.addEventListener('mirel:close-requested', (e) => { window.__closeRequests++; if (prevent) e.preventDefault(); });
       if (!listen) return done('not listening');
       window.__mirelHost.invoke('event.listen', { event: 'close-requested' }).then(() => done('listening'), (e) => done(String(e)));`,
      listen,
      prevent,
    );
    expect(answer).toBe(listen ? 'listening' : 'not listening');
  }

  it.each([
    { listen: false, prevent: false, closes: true },
    { listen: true, prevent: false, closes: true },
    { listen: true, prevent: true, closes: false },
  ])('with listen=$listen and preventDefault=$prevent, a close request closes: $closes', async ({ listen, prevent, closes }) => {
    const app = await launch(freshXdg());
    await countingListener(app.session, listen, prevent);
    app.requestClose();

    if (closes) {
      expect(await waitForExit(app.pid, 5_000)).toBe(true);
      return;
    }
    await sleep(500);
    expect(isAlive(app.pid)).toBe(true);
    expect(await app.session.execute('return window.__closeRequests')).toBe(1);
    // The page, done saving, closes the window itself.
    await app.session.executeAsync(`arguments[0](null); setTimeout(() => window.__mirelHost.invoke('window.destroy', {}), 50);`);
    expect(await waitForExit(app.pid, 5_000)).toBe(true);
  });
});

describe('the line protocol (--ipc-stdio)', () => {
  async function stdioHost(options: { pickFolder?: string; unprivileged?: boolean } = {}): Promise<StdioHost> {
    const xdg = freshXdg();
    if (options.unprivileged) {
      // The unprivileged host keeps its record in a folder it owns.
      chmodSync(xdg.root, 0o755);
      mkdirSync(xdg.config);
      chownSync(xdg.config, UNPRIVILEGED_ID, UNPRIVILEGED_ID);
    }
    const host = await startStdioHost({ configHome: xdg.config, ...options });
    cleanups.push(() => host.stop());
    return host;
  }

  /** Settles every promise; each entry is the answer or the error text. */
  const settled = (calls: Promise<unknown>[]) =>
    Promise.all(calls.map((p) => p.then((ok) => ({ ok }), (e: Error) => ({ error: e.message }))));

  /**
   * The host fed raw bytes, for lines no JSON encoder would write; `driven` may write more,
   * read the answers as they come, or close the answers' pipe. Resolves once it exited.
   */
  function rawHost(
    pickFolder: string,
    driven: (host: ReturnType<typeof spawn>, answers: string[]) => Promise<void> | void,
  ): Promise<{ answers: string[]; code: number | null; signal: NodeJS.Signals | null }> {
    const xdg = freshXdg();
    const child = spawn(HOST_BINARY, ['--ipc-stdio'], {
      env: { PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: xdg.config, XDG_CONFIG_HOME: xdg.config, MIREL_PICK_FOLDER: pickFolder },
      stdio: ['pipe', 'pipe', 'ignore'],
    });
    cleanups.push(() => void child.kill('SIGKILL'));
    const answers: string[] = [];
    let partial = '';
    child.stdout!.setEncoding('utf8').on('data', (chunk: string) => {
      const lines = (partial + chunk).split('\n');
      partial = lines.pop()!;
      answers.push(...lines);
    });
    child.stdin!.on('error', () => {}); // the host may stop reading before all is written
    const exited = new Promise<{ code: number | null; signal: NodeJS.Signals | null }>((resolve) =>
      child.once('exit', (code, signal) => resolve({ code, signal })),
    );
    return Promise.resolve(driven(child, answers)).then(async () => ({ answers, ...(await exited) }));
  }

  it('answers hostile lines with errors, echoes ids exactly, and exits at the end of input', async () => {
    const notes = tempFolder();
    const nested = (n: number) => '['.repeat(n) + ']'.repeat(n);
    const { answers, code, signal } = await rawHost(notes, (host) => {
      host.stdin!.write(`{"id":1,"cmd":"app.name","args":{"a":${nested(100_000)}}}\n`);
      host.stdin!.write(`{"id":${nested(100_000)},"cmd":"app.name"}\n`);
      host.stdin!.write(Buffer.from('{"id":2,"cmd":"app.name"}\0{"more":1}\n'));
      host.stdin!.write('{"id":123456789012345678901234567890,"cmd":"app.name"}\n');
      host.stdin!.write('{"id":3,"cmd":"pick_folder"}\n');
      // Writes still in flight at the end of input are carried out and answered first.
      for (let i = 0; i < 100; i++)
        host.stdin!.write(JSON.stringify({ id: `w${i}`, cmd: 'fs.write_text_file', args: { path: join(notes, `${i}.md`), text: `${i}`.repeat(10_000) } }) + '\n');
      // And a path of 100,000 components just before the end.
      host.stdin!.end(JSON.stringify({ id: 'long', cmd: 'fs.read_text_file', args: { path: notes + '/a'.repeat(100_000) } }) + '\n');
    });
    expect({ code, signal }).toEqual({ code: 0, signal: null });
    expect(answers.slice(0, 4).sort()).toEqual([
      '{"id":1,"error":"malformed request: nested deeper than 64 levels"}',
      '{"id":123456789012345678901234567890,"ok":"Mirel"}',
      '{"id":2,"error":"malformed request: a NUL byte in the text"}',
      '{"id":null,"error":"malformed request: nested deeper than 64 levels"}',
    ]);
    expect(answers[4]).toBe(`{"id":3,"ok":${JSON.stringify(notes)}}`);
    const rest = answers.slice(5).sort();
    expect(rest).toEqual([
      expect.stringMatching(/^\{"id":"long","error":"[^"]+"\}$/),
      ...Array.from({ length: 100 }, () => expect.stringMatching(/^\{"id":"w\d+","ok":null\}$/)),
    ]);
    expect(new Set(rest).size).toBe(101);
    for (let i = 0; i < 100; i++) expect(readFileSync(join(notes, `${i}.md`), 'utf8')).toBe(`${i}`.repeat(10_000));
  });

  it('names a path holding a NUL whole in its error', async () => {
    const notes = tempFolder();
    const host = await stdioHost({ pickFolder: notes });
    await host.bridge.invoke('pick_folder', {});
    const refused = host.bridge.invoke('fs.read_text_file', { path: `${notes}/a\0b.md` });
    await expect(refused).rejects.toThrow(`a\\0b.md`);
    expect(readdirSync(notes)).toEqual([]);
  });

  it('serialises 200 pipelined writes of one note with the reads between them: each read one whole text', async () => {
    const notes = tempFolder();
    const host = await stdioHost({ pickFolder: notes });
    await host.bridge.invoke('pick_folder', {});
    const note = join(notes, 'contended.md');
    // Long texts, a different letter for each: a torn file mixes two of them.
    const text = (i: number) => `# ${i}\n` + String.fromCharCode(97 + (i % 26)).repeat(20_000 + 97 * i) + `\nend ${i}\n`;
    const writes: Promise<unknown>[] = [];
    const reads: Array<{ after: number; answer: Promise<unknown> }> = [];
    for (let i = 0; i < 200; i++) {
      writes.push(host.bridge.invoke('fs.write_text_file', { path: note, text: text(i) }));
      reads.push({ after: i, answer: host.bridge.invoke('fs.read_text_file', { path: note }) });
      if (i % 4 === 0) reads.push({ after: i, answer: host.bridge.invoke('fs.read_text_file', { path: note }) });
    }
    await Promise.all(writes);
    const texts = new Set(Array.from({ length: 200 }, (_, i) => text(i)));
    for (const read of reads) {
      const seen = (await read.answer) as string;
      expect(texts.has(seen), `read after write ${read.after}: ${seen.slice(0, 12)}… ${seen.length} bytes`).toBe(true);
      expect(seen).toBe(text(read.after));
    }
    expect(readFileSync(note, 'utf8')).toBe(text(199));
  });

  it('survives its reader going away mid-write: what it read is written whole, then it exits cleanly', async () => {
    const notes = tempFolder();
    const COUNT = 60;
    const text = (i: number) => String.fromCharCode(97 + (i % 26)).repeat(1 << 20);
    const { code, signal } = await rawHost(notes, async (host, answers) => {
      host.stdin!.write('{"id":0,"cmd":"pick_folder"}\n');
      for (let i = 1; i <= COUNT; i++)
        host.stdin!.write(JSON.stringify({ id: i, cmd: 'fs.write_text_file', args: { path: join(notes, `n${i}.md`), text: text(i) } }) + '\n');
      // The first write answered, the answers' pipe goes; the input stays open.
      while (answers.length < 2) await sleep(5);
      host.stdout!.destroy();
    });
    expect({ code, signal }).toEqual({ code: 0, signal: null });
    const written = readdirSync(notes);
    expect(written.length).toBeGreaterThan(0);
    for (const name of written) expect(readFileSync(join(notes, name), 'utf8') === text(Number(name.slice(1, -3))), name).toBe(true);
  });

  it('runs requests on one note in the order they were sent, however many are in flight', async () => {
    const notes = tempFolder();
    const host = await stdioHost({ pickFolder: notes });
    const call = (cmd: string, args: object = {}) => host.bridge.invoke(cmd, args);

    // Nothing is awaited until the end: every line is in the pipe before the first answer.
    const calls: Promise<unknown>[] = [call('pick_folder')];
    const expected: unknown[] = [{ ok: notes }];
    const send = (cmd: string, args: object, answer: unknown) => {
      calls.push(call(cmd, args));
      expected.push(answer);
    };
    const COUNT = 60;
    for (let i = 0; i < COUNT; i++) {
      const a = join(notes, `a${i}.md`);
      const b = join(notes, `sub${i % 3}`, `b${i}.md`);
      if (i < 3) send('fs.mkdir', { path: join(notes, `sub${i}`) }, { ok: null });
      send('fs.write_text_file', { path: a, text: `written ${i}` }, { ok: null });
      send('fs.read_text_file', { path: a }, { ok: `written ${i}` });
      send('fs.save_text_file', { path: a, text: `saved ${i} `.repeat(200) }, expect.anything());
      send('fs.read_text_file', { path: a }, { ok: `saved ${i} `.repeat(200) });
      send('fs.rename', { from: a, to: b, noReplace: true }, { ok: null });
      send('fs.exists', { path: a }, { ok: false });
      send('fs.read_text_file', { path: b }, { ok: `saved ${i} `.repeat(200) });
    }
    // One note rewritten many times: each read sees the write just before it.
    const same = join(notes, 'same.md');
    for (let v = 0; v < COUNT; v++) {
      send(v % 2 ? 'fs.save_text_file' : 'fs.write_text_file', { path: same, text: `version ${v}` }, expect.anything());
      send('fs.read_text_file', { path: same }, { ok: `version ${v}` });
    }
    expect(await settled(calls)).toEqual(expected);
    expect(readFileSync(same, 'utf8')).toBe(`version ${COUNT - 1}`);
    expect(host.stderr()).toBe('');
  });

  it('saves a private note in one call, keeping its mode, and a linked note through its link', async () => {
    const notes = tempFolder();
    mkdirSync(join(notes, 'real'));
    const target = join(notes, 'real', 'target.md');
    writeFileSync(target, 'old');
    chmodSync(target, 0o600);
    symlinkSync('real/target.md', join(notes, 'link.md'));
    const host = await stdioHost({ pickFolder: notes });
    await host.bridge.invoke('pick_folder', {});

    const saved = (await host.bridge.invoke('fs.save_text_file', {
      path: join(notes, 'link.md'),
      text: 'through the link',
      expectedMtime: Math.floor(statSync(target).mtimeMs),
    })) as { mtime: number };
    expect(saved.mtime).toBe(Math.floor(statSync(target).mtimeMs));
    expect(lstatSync(join(notes, 'link.md')).isSymbolicLink()).toBe(true);
    expect(readFileSync(target, 'utf8')).toBe('through the link');
    expect(statSync(target).mode & 0o777).toBe(0o600);

    expect(
      await host.bridge.invoke('fs.save_text_file', { path: target, text: 'stale', expectedMtime: saved.mtime - 1 }),
    ).toEqual({ conflict: { mtime: saved.mtime } });
    expect(readFileSync(target, 'utf8')).toBe('through the link');
    expect(readdirSync(join(notes, 'real'))).toEqual(['target.md']);
  });

  it('saves in place, as an unprivileged user, where the folder refuses new files', async () => {
    const notes = tempFolder();
    chmodSync(notes, 0o755); // root's: the unprivileged host may not create files in it
    const note = join(notes, 'shared.md');
    writeFileSync(note, 'old');
    chmodSync(note, 0o666);
    chownSync(note, 0, 0);
    const inode = statSync(note).ino;
    const host = await stdioHost({ pickFolder: notes, unprivileged: true });
    await host.bridge.invoke('pick_folder', {});

    for (const text of ['first', 'second']) {
      const answer = (await host.bridge.invoke('fs.save_text_file', { path: note, text })) as { mtime: number };
      expect(answer.mtime).toBe(Math.floor(statSync(note).mtimeMs));
      expect(readFileSync(note, 'utf8')).toBe(text);
    }
    expect(statSync(note).ino).toBe(inode);
    expect(statSync(note).uid).toBe(0);
    expect(readdirSync(notes)).toEqual(['shared.md']);
    // Warned once: the second save went straight in place.
    expect(host.stderr().match(/the folder refuses new files/g)).toHaveLength(1);
  });
});
