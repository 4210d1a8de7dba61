// Watching processes by id through /proc: whether one still runs, waiting for it to end,
// and the children of a parent (the apps a WebDriver server launched).
import { readdirSync, readFileSync } from 'node:fs';

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

/** @param {number} pid */
export function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** Waits until `pid` has exited (an unreaped zombie counts); false if it still runs after `timeoutMs`. */
export async function waitForExit(pid, timeoutMs) {
  const ended = () => !isAlive(pid) || isZombie(pid);
  for (const deadline = Date.now() + timeoutMs; Date.now() < deadline; await sleep(50)) {
    if (ended()) return true;
  }
  return ended();
}

/** The live (not zombie) children of `parent`. */
export function childrenOf(parent) {
  const out = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const [state, ppid] = statFields(Number(name));
      if (Number(ppid) === parent && state !== 'Z') out.push(Number(name));
    } catch {
      // The process ended while the table was being read.
    }
  }
  return out;
}

function isZombie(pid) {
  try {
    return statFields(pid)[0] === 'Z';
  } catch {
    return false;
  }
}

// The fields of /proc/<pid>/stat after the command name, which may itself hold spaces.
function statFields(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
}
