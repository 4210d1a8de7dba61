// Test support: a disk that fills up, for tests of what saves and folder operations leave
// behind when it does. Where the machine lets a test mount (root on the machines the
// project runs on), it is a small tmpfs mounted over a folder and unmounted by
// `release`; where it does not, it is the folder as it is and the host's file-size limit
// (RLIMIT_FSIZE, set on the running host with prlimit): a write past the limit fails with
// EFBIG as a write past a full disk fails with ENOSPC.
import { execFileSync } from 'node:child_process';
import { closeSync, ftruncateSync, fstatSync, mkdtempSync, openSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmdirSync, rmSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export type DiskKind = 'tmpfs' | 'file-size limit';

const FILLER = '.filler';
const PAGE = 4096;

function tryMount(where: string, bytes: number): boolean {
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${bytes},mode=0755`, 'tmpfs', where], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

function unmount(where: string): void {
  try {
    execFileSync('umount', [where], { stdio: 'ignore' });
  } catch {
    // Busy (a host still holds a file there): detach it now, it goes once released.
    execFileSync('umount', ['-l', where], { stdio: 'ignore' });
  }
}

let probed: DiskKind | undefined;

/** Whether small disks are tmpfs mounts here; MIREL_TEST_NO_TMPFS=1 asks for the file-size limit. */
export function smallDiskKind(): DiskKind {
  if (process.env.MIREL_TEST_NO_TMPFS === '1') return 'file-size limit';
  if (probed === undefined) {
    const probe = mkdtempSync(join(tmpdir(), 'mirel-tmpfs-probe-'));
    probed = tryMount(probe, 64 * 1024) ? 'tmpfs' : 'file-size limit';
    if (probed === 'tmpfs') unmount(probe);
    rmdirSync(probe);
  }
  return probed;
}

/** The process ids of the hosts this test process started (`binary`: their program). */
function childHosts(binary: string): number[] {
  const pids: number[] = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      // The parent id is the second field after the command name in parentheses.
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (parent === process.pid && readlinkSync(`/proc/${name}/exe`) === realpathSync(binary)) pids.push(Number(name));
    } catch {
      // Gone meanwhile, or not ours to look at.
    }
  }
  return pids;
}

export interface SmallDisk {
  readonly kind: DiskKind;
  /** The folder on the disk. */
  readonly root: string;
  /** The code a write that does not fit fails with: 28 (ENOSPC), or 27 (EFBIG) under the limit. */
  readonly noSpaceCode: number;
  /**
   * Leaves about `room` bytes for new data. On the tmpfs a filler file takes the rest; under
   * the limit no file the running hosts write may grow past `room` bytes.
   */
  fill(room: number): void;
  /** Gives the room back: the filler goes, or the limit is lifted. */
  empty(): void;
  /** Unmounts the tmpfs (its files go with it); for afterEach. */
  release(): void;
}

/** A small disk of `bytes` bytes at `root`, an existing empty folder, for hosts running `hostBinary`. */
export function makeSmallDisk(root: string, bytes: number, hostBinary: string): SmallDisk {
  const kind = smallDiskKind();
  if (kind === 'tmpfs' && !tryMount(root, bytes)) throw new Error(`could not mount a tmpfs at ${root}`);
  let mounted = kind === 'tmpfs';
  let limited = false;
  // A test process that ends without its afterEach (a crash, a time-out) still unmounts.
  const atExit = () => release();
  if (mounted) process.once('exit', atExit);
  function release(): void {
    if (!mounted) return;
    mounted = false;
    process.off('exit', atExit);
    unmount(root);
  }
  const setLimit = (limit: string) => {
    const hosts = childHosts(hostBinary);
    if (hosts.length === 0) throw new Error('no running host to limit');
    for (const pid of hosts) execFileSync('prlimit', [`--pid=${pid}`, `--fsize=${limit}`], { stdio: 'ignore' });
  };
  return {
    kind,
    root,
    noSpaceCode: kind === 'tmpfs' ? 28 : 27,
    fill(room) {
      if (kind === 'file-size limit') {
        limited = true;
        return setLimit(`${room}:`);
      }
      const fd = openSync(join(root, FILLER), 'a', 0o600);
      try {
        const chunk = Buffer.alloc(64 * 1024, 'f');
        for (;;) {
          try {
            if (writeSync(fd, chunk) === 0) break;
          } catch (error) {
            if ((error as NodeJS.ErrnoException).code === 'ENOSPC') break;
            throw error;
          }
        }
        const keep = Math.max(0, fstatSync(fd).size - Math.ceil(room / PAGE) * PAGE);
        ftruncateSync(fd, keep);
      } finally {
        closeSync(fd);
      }
    },
    empty() {
      if (kind === 'file-size limit') return limited ? setLimit('unlimited:') : undefined;
      rmSync(join(root, FILLER), { force: true });
    },
    release,
  };
}

/** Every name below `dir` but the filler, relative and sorted. */
export function filesBelow(dir: string): string[] {
  return (readdirSync(dir, { recursive: true }) as string[]).filter((name) => name !== FILLER).sort();
}
