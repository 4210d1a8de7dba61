// Test support for the updater: a minisign key pair made for the run by Debian's minisign
// (the secret key only ever in a temporary folder), the updater test host installed as
// "the app" in a temporary folder, a newer build of it, and a loopback server that offers
// a build through an update manifest.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { copyFile, chmod, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { TEST_HOST_BINARY } from './stdioHost';


export interface MinisignKeys {
  /** The build setting's form: base64 of the two-line public-key file. */
  publicKey: string;
  /** The .minisig text of `file`. */
  sign(file: string, options?: { legacy?: boolean }): string;
}

export function makeMinisignKeys(dir: string): MinisignKeys {
  const pub = join(dir, 'update.pub');
  const sec = join(dir, 'update.key');
  execFileSync('minisign', ['-G', '-W', '-p', pub, '-s', sec], { stdio: 'ignore' });
  return {
    publicKey: readFileSync(pub).toString('base64'),
    sign(file, options = {}) {
      execFileSync('minisign', ['-S', ...(options.legacy ? ['-l'] : []), '-s', sec, '-m', file, '-x', `${file}.minisig`], {
        stdio: 'ignore',
      });
      return readFileSync(`${file}.minisig`, 'utf8');
    },
  };
}

/** "0.4.21" → "0.4.22": the last number raised without changing the text's length. */
export function nextVersionOfSameLength(version: string): string {
  const match = /^(.*?)(\d+)$/.exec(version);
  if (!match) throw new Error(`not a plain version: ${version}`);
  const raised = String(Number(match[2]) + 1);
  if (raised.length !== match[2]!.length) throw new Error(`cannot raise ${version} in place`);
  return match[1] + raised;
}

/**
 * A newer build of `program`: the same executable with its version text raised in place,
 * so the version it reports is the only difference.
 */
export async function newerBuild(program: Buffer, version: string): Promise<{ bytes: Buffer; version: string }> {
  const next = nextVersionOfSameLength(version);
  const from = Buffer.from(`${version}\0`);
  const to = Buffer.from(`${next}\0`);
  const bytes = Buffer.from(program);
  let found = 0;
  for (let at = bytes.indexOf(from); at !== -1; at = bytes.indexOf(from, at + to.length)) {
    to.copy(bytes, at);
    found++;
  }
  if (found === 0) throw new Error(`the version text ${version} is not in the program`);
  return { bytes, version: next };
}

export interface UpdateServer {
  /** The manifest address to build the host with. */
  endpoint: string;
  /** Serves `manifest` and the package bytes behind it. */
  offer(manifest: unknown, packageBytes?: Buffer): void;
  packageUrl: string;
  close(): Promise<void>;
}

export async function startUpdateServer(): Promise<UpdateServer> {
  let manifestText = '{}';
  let packageBytes: Buffer = Buffer.alloc(0);
  const server: Server = createServer((request, response) => {
    if (request.url === '/desktop/latest.json') {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(manifestText);
    } else if (request.url === '/mirel') {
      response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': packageBytes.length });
      response.end(packageBytes);
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  return {
    endpoint: `${base}/desktop/latest.json`,
    packageUrl: `${base}/mirel`,
    offer(manifest, bytes) {
      manifestText = typeof manifest === 'string' ? manifest : JSON.stringify(manifest);
      if (bytes) packageBytes = bytes;
    },
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}

export interface InstalledApp {
  dir: string;
  executable: string;
  remove(): Promise<void>;
}

/** The updater test host copied into a fresh folder as "mirel", as an installed app. */
export async function installTestHost(): Promise<InstalledApp> {
  const dir = await mkdtemp(join(tmpdir(), 'mirel-app-'));
  const executable = join(dir, 'mirel');
  await copyFile(TEST_HOST_BINARY, executable);
  await chmod(executable, 0o755);
  return { dir, executable, remove: () => rm(dir, { recursive: true, force: true }) };
}

export async function writeSigned(
  keys: MinisignKeys,
  dir: string,
  bytes: Buffer,
  options?: { legacy?: boolean },
): Promise<string> {
  const file = join(dir, 'package');
  await writeFile(file, bytes);
  return keys.sign(file, options);
}

/** The version the updater test host as built reports ("Mirel 0.4.21" → "0.4.21"). */
export function testHostVersion(): string {
  return execFileSync(TEST_HOST_BINARY, ['--version'], { encoding: 'utf8' }).trim().split(' ')[1]!;
}

/** What a run of update tests shares: a key pair, a newer build of the test host, a folder. */
export interface UpdateRun {
  /** A temporary folder for the keys and the signed packages. */
  work: string;
  keys: MinisignKeys;
  newer: { bytes: Buffer; version: string };
  /** The .minisig text of `bytes`, signed with the run's key. */
  sign(bytes: Buffer, options?: { legacy?: boolean }): Promise<string>;
  /** The environment that points the test host at `server` and the run's key. */
  sourceEnv(server: UpdateServer): Record<string, string>;
  remove(): Promise<void>;
}

export async function prepareUpdateRun(prefix: string): Promise<UpdateRun> {
  const work = await mkdtemp(join(tmpdir(), prefix));
  const keys = makeMinisignKeys(work);
  const newer = await newerBuild(readFileSync(TEST_HOST_BINARY), testHostVersion());
  return {
    work,
    keys,
    newer,
    sign: (bytes, options) => writeSigned(keys, work, bytes, options),
    sourceEnv: (server) => ({ MIREL_TEST_UPDATE_ENDPOINT: server.endpoint, MIREL_TEST_UPDATE_PUBKEY: keys.publicKey }),
    remove: () => rm(work, { recursive: true, force: true }),
  };
}

type PlatformEntry = { url: string; signature: string };

/** A manifest as the release server writes it, offering `version` for this machine, plus `others`. */
export function releaseManifest(version: string, thisPlatform: PlatformEntry, others: Record<string, PlatformEntry> = {}) {
  return {
    version,
    notes: 'Faster start',
    pub_date: '2026-12-16T00:00:00Z',
    platforms: { 'linux-x86_64': thisPlatform, ...others },
  };
}
