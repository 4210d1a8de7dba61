#!/usr/bin/env node
// Times the loopback static server on its own, from a separate Node process, so the Chromium
// figures can be split into the server's share and the browser's.
// Usage: node loopback-client.mjs <base url> <tiny file path> <round trips> <notes dir path> <count> <concurrency>
// Prints one JSON line: { roundTrip: {median, p95}, notes: {ms, chars, errors} }.
import { median, percentile } from './stats.mjs';

const [base, tiny, trips, notesPath, count, concurrency] = process.argv.slice(2);
const get = async (path) => {
  const res = await fetch(new URL(path, base), { cache: 'no-store' });
  if (!res.ok) throw new Error(`HTTP ${res.status} for ${path}`);
  return res.text();
};

for (let i = 0; i < 50; i++) await get(tiny);
const times = [];
for (let i = 0; i < Number(trips); i++) {
  const t = performance.now();
  await get(tiny);
  times.push(performance.now() - t);
}

let next = 0;
let chars = 0;
let errors = 0;
const start = performance.now();
await Promise.all(
  Array.from({ length: Number(concurrency) }, async () => {
    for (;;) {
      const i = next++;
      if (i >= Number(count)) return;
      try {
        chars += (await get(`${notesPath}/note-${String(i).padStart(5, '0')}.md`)).length;
      } catch {
        errors++;
      }
    }
  }),
);
const ms = performance.now() - start;
console.log(JSON.stringify({ roundTrip: { median: median(times), p95: percentile(times, 95) }, notes: { ms, chars, errors } }));
