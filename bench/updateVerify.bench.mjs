#!/usr/bin/env node
// Verifying a 10 MB update package as the host's updater does after a download (read back
// from the nameless download file, checked against the public key with libsodium), for
// both minisign algorithms: the prehashed one (BLAKE2b-512, what minisign makes by default)
// and the legacy one. Keys and signatures are made by Debian's minisign for the run.
// Prints median, p95 and best per algorithm beside the 100 ms target and writes
// bench/out/updateVerify.json. It measures; it never fails on a figure.
//
// Environment knobs: MIREL_BENCH_VERIFY_ROUNDS (timed rounds per algorithm, default 30),
// MIREL_BENCH_PACKAGE_MB (package size, default 10).
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';

import { ROOT, requireFiles, runBench, writeFigures } from './lib/run.mjs';
import { fmt, median, min, percentile, table } from './lib/stats.mjs';

const BENCH = join(ROOT, 'build', 'host', 'mirel-update-verify-bench');
const ROUNDS = Number(process.env.MIREL_BENCH_VERIFY_ROUNDS ?? 30);
const PACKAGE_MB = Number(process.env.MIREL_BENCH_PACKAGE_MB ?? 10);
const TARGET_MS = 100;

async function main() {
  requireFiles([['the verification bench', BENCH]], 'run `make host`');
  const dir = mkdtempSync(join(tmpdir(), 'mirel-bench-verify-'));
  try {
    const pub = join(dir, 'key.pub');
    const sec = join(dir, 'key.sec');
    execFileSync('minisign', ['-G', '-W', '-p', pub, '-s', sec], { stdio: 'ignore' });
    const pkg = join(dir, 'mirel');
    writeFileSync(pkg, randomBytes(PACKAGE_MB * 1024 * 1024));

    const figures = { packageBytes: PACKAGE_MB * 1024 * 1024, rounds: ROUNDS, targetMs: TARGET_MS, cpus: cpus().length, load: loadavg()[0], algorithms: {} };
    const rows = [];
    for (const [name, flags] of [
      ['prehashed (ED, BLAKE2b-512)', []],
      ['legacy (Ed)', ['-l']],
    ]) {
      const sig = join(dir, `mirel.${flags.length ? 'legacy' : 'prehashed'}.minisig`);
      execFileSync('minisign', ['-S', ...flags, '-s', sec, '-m', pkg, '-x', sig], { stdio: 'ignore' });
      // One warm-up round brings the package into the page cache.
      const out = execFileSync(BENCH, [pub, sig, pkg, String(ROUNDS + 1)], { encoding: 'utf8' });
      const times = out.trim().split('\n').slice(1).map(Number);
      figures.algorithms[name] = { medianMs: median(times), p95Ms: percentile(times, 95), bestMs: min(times) };
      rows.push([name, fmt(median(times), 1), fmt(percentile(times, 95), 1), fmt(min(times), 1), median(times) < TARGET_MS ? 'yes' : 'NO']);
    }
    console.log(
      [
        `Update verification of a ${PACKAGE_MB} MB package, ${ROUNDS} rounds (${cpus().length} cpus, load ${fmt(loadavg()[0], 2)})`,
        table(['Algorithm', 'Median ms', 'p95 ms', 'Best ms', `Under ${TARGET_MS} ms`], rows),
        `Figures: ${writeFigures('updateVerify', figures)}`,
      ].join('\n'),
    );
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

runBench('update verification bench', main);
