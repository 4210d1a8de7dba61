import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { decryptText, encryptText } from './encryptedNote';

// Python's `cryptography` package (Debian's python3-cryptography, installed by
// scripts/bootstrap.sh) seals and opens lines on its own: a second implementation of the
// same format that shares no code with Mirel's.
const PYTHON = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';

const SCRIPT = String.raw`
import base64, json, os, sys
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

def key(password, salt, rounds):
    kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=rounds)
    return kdf.derive(password.encode("utf-8"))

def b64(data):
    return base64.b64encode(data).decode("ascii")

def seal(version, rounds, password, plaintext):
    salt, iv = os.urandom(16), os.urandom(12)
    body = AESGCM(key(password, salt, rounds)).encrypt(iv, plaintext.encode("utf-8"), None)
    count = "" if version == 1 else "%d:" % rounds
    return "mirel-enc-v%d:%s%s:%s:%s" % (version, count, b64(salt), b64(iv), b64(body))

def open_line(line, password):
    prefix, rounds, salt, iv, body = line.split(":")
    assert prefix == "mirel-enc-v2", prefix
    salt, iv, body = (base64.b64decode(f, validate=True) for f in (salt, iv, body))
    assert (len(salt), len(iv)) == (16, 12)
    return AESGCM(key(password, salt, int(rounds))).decrypt(iv, body, None).decode("utf-8")

job = json.load(sys.stdin)
json.dump({
    "sealed": [seal(**s) for s in job["seal"]],
    "opened": [open_line(**o) for o in job["open"]],
}, sys.stdout)
`;

interface PythonJob {
  seal: Array<{ version: 1 | 2; rounds: number; password: string; plaintext: string }>;
  open: Array<{ line: string; password: string }>;
}

function runPython(job: PythonJob): { sealed: string[]; opened: string[] } {
  const run = spawnSync(PYTHON, ['-c', SCRIPT], { input: JSON.stringify(job), encoding: 'utf8', timeout: 120_000 });
  if (run.error) {
    throw new Error(`${PYTHON} could not be run (${run.error.message}); scripts/bootstrap.sh installs python3`);
  }
  if (run.stderr.includes("No module named 'cryptography'")) {
    throw new Error(`${PYTHON} lacks the cryptography package: apt-get install python3-cryptography`);
  }
  if (run.status !== 0) throw new Error(`the Python side failed:\n${run.stderr}`);
  return JSON.parse(run.stdout);
}

describe('interoperability with Python cryptography', () => {
  it('opens lines sealed by the other side, in both directions', async () => {
    const notes = [
      { password: ' pass word 🔑 ', plaintext: 'Tâches 📅 2026-01-02\r\n- [ ] 東京\n' },
      { password: '', plaintext: '' },
    ];
    const ours = await Promise.all(notes.map((n) => encryptText(n.plaintext, n.password)));
    const theirs = runPython({
      seal: [
        ...notes.map((n) => ({ version: 2 as const, rounds: 600_000, ...n })),
        { version: 1, rounds: 100_000, password: 'pw', plaintext: 'written by the older version' },
      ],
      open: ours.map((line, i) => ({ line, password: notes[i].password })),
    });

    expect(theirs.opened).toEqual(notes.map((n) => n.plaintext));
    expect(theirs.sealed[0]).toMatch(/^mirel-enc-v2:600000:/);
    expect(theirs.sealed[2]).toMatch(/^mirel-enc-v1:[^:]+:[^:]+:[^:]+$/);
    const opened = await Promise.all(
      theirs.sealed.map((line, i) => decryptText(line, i < notes.length ? notes[i].password : 'pw')),
    );
    expect(opened).toEqual([...notes.map((n) => n.plaintext), 'written by the older version']);
  }, 180_000);
});
