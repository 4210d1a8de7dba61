// Process helpers for the benchmarks: process trees, their proportional memory, ports, cleanup.
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { createServer } from 'node:net';

/** @param {number} ms */
export const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

/** A loopback port that was free a moment ago. */
export function freePort() {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
      server.close(() => ok(port));
    });
  });
}

/**
 * Waits for a child to exit; true when it did within `ms`.
 * @param {import('node:child_process').ChildProcess} child @param {number} ms
 */
export function waitForExit(child, ms) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
  return new Promise((ok) => {
    const timer = setTimeout(() => ok(false), ms);
    child.once('exit', () => {
      clearTimeout(timer);
      ok(true);
    });
  });
}

/** Every live process: pid → { ppid, comm, cmdline, exe }. */
export function processTable() {
  /** @type {Map<number, {ppid: number, comm: string, cmdline: string, exe: string}>} */
  const table = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const pid = Number(name);
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const comm = stat.slice(stat.indexOf('(') + 1, close);
      const fields = stat.slice(close + 2).split(' ');
      if (fields[0] === 'Z') continue; // zombies hold no memory
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ').trim();
      let exe = '';
      try {
        exe = readlinkSync(`/proc/${pid}/exe`);
      } catch {
        // kernel threads and exited processes have none
      }
      table.set(pid, { ppid: Number(fields[1]), comm, cmdline, exe });
    } catch {
      // the process ended while we looked
    }
  }
  return table;
}

/**
 * The pid and all its live descendants.
 * @param {number} root @param {ReturnType<typeof processTable>} [table]
 */
export function processTree(root, table = processTable()) {
  const out = new Set([root]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [pid, info] of table) {
      if (!out.has(pid) && out.has(info.ppid)) {
        out.add(pid);
        grew = true;
      }
    }
  }
  return [...out].filter((pid) => table.has(pid));
}

/** Proportional set size of one process in KiB (0 when it is gone). @param {number} pid */
export function pssKiB(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const m = /^Pss:\s+(\d+) kB/m.exec(text);
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

/**
 * Sums PSS over the given processes; returns the total and a per-name breakdown.
 * @param {number[]} pids @param {ReturnType<typeof processTable>} table
 */
export function treeMemory(pids, table) {
  let totalKiB = 0;
  /** @type {Record<string, {count: number, kib: number}>} */
  const byName = {};
  for (const pid of pids) {
    const kib = pssKiB(pid);
    totalKiB += kib;
    const info = table.get(pid);
    const name = describe(info);
    byName[name] ??= { count: 0, kib: 0 };
    byName[name].count += 1;
    byName[name].kib += kib;
  }
  return { totalKiB, byName };
}

/** A short label for a process: its executable name, and chromium's --type. */
function describe(info) {
  if (!info) return '?';
  const base = (info.exe || info.comm).split('/').pop() ?? info.comm;
  const type = /--type=([\w-]+)/.exec(info.cmdline);
  return type ? `${base} ${type[1]}` : base;
}

/**
 * Sends a signal to each listed pid that is still alive (processes this run started).
 * @param {number[]} pids @param {NodeJS.Signals} signal
 */
export function signalEach(pids, signal) {
  for (const pid of pids) {
    try {
      process.kill(pid, signal);
    } catch {
      // already gone
    }
  }
}

/** True when none of the pids is alive any more (zombies count as gone). @param {number[]} pids */
export function allGone(pids) {
  const table = processTable();
  return pids.every((pid) => !table.has(pid));
}
