// What every browser engine Mirel runs on must agree on for encrypted notes: lines its
// Web Crypto writes open with Node's crypto, lines Node's crypto writes open in it, and
// refusals keep their kind names and catalogue messages. Each engine's test supplies
// `call`, which runs callInPage in its page on window.__mirelEncryptedNote.
import { expect } from 'vitest';
import { messages } from '../../ui/shell/messages';
import { openWithNode, sealWithNode } from '../../ui/workspace/testing/nodeNoteLines';

export const ENCRYPTED_NOTE_GLOBAL = '__mirelEncryptedNote';

export type Outcome = { ok: true; value: string } | { ok: false; name: string; message: string };
export type EngineOp = 'encryptText' | 'decryptText';
export type EngineCall = (op: EngineOp, text: string, password: string) => Promise<Outcome>;

/** Runs in the page (drivers pass it as source): one call of the module on the window. */
export async function callInPage([op, text, password]: [EngineOp, string, string]): Promise<Outcome> {
  const api = (window as unknown as Record<string, Record<EngineOp, (t: string, p: string) => Promise<string>>>)
    .__mirelEncryptedNote;
  try {
    return { ok: true, value: await api[op](text, password) };
  } catch (error) {
    return { ok: false, name: (error as Error).name, message: (error as Error).message };
  }
}

const NOTES = [
  { password: ' pass word 🔑 ', plaintext: 'Tâches 📅 2026-01-02\r\n- [ ] 東京\n' },
  { password: '', plaintext: '' },
];

function value(outcome: Outcome): string {
  if (!outcome.ok) throw new Error(`the page failed with ${outcome.name}: ${outcome.message}`);
  return outcome.value;
}

export async function linesOpenBothWays(call: EngineCall): Promise<void> {
  const written = [];
  for (const note of NOTES) written.push(value(await call('encryptText', note.plaintext, note.password)));
  for (const line of written) expect(line).toMatch(/^mirel-enc-v2:600000:[A-Za-z0-9+/]{22}==:[A-Za-z0-9+/]{16}:[A-Za-z0-9+/]+=*$/);
  expect(written.map((line, i) => openWithNode(line, NOTES[i].password))).toEqual(NOTES.map((n) => n.plaintext));

  const sealed = [
    ...NOTES.map((n) => ({ ...n, line: sealWithNode({ iterations: 600_000, ...n }) })),
    { password: 'pw', plaintext: 'older', line: sealWithNode({ prefix: 'mirel-enc-v1:', iterations: null, plaintext: 'older' }) },
  ];
  const opened = [];
  for (const { line, password } of sealed) opened.push(value(await call('decryptText', line, password)));
  expect(opened).toEqual(sealed.map((s) => s.plaintext));
}

export async function refusalsKeepTheirKinds(call: EngineCall): Promise<void> {
  const line = sealWithNode();
  const outcomes = {
    wrongPassword: await call('decryptText', line, 'PW'),
    newer: await call('decryptText', sealWithNode({ iterations: 10_000_001 }), 'pw'),
    byteOrderMark: await call('decryptText', `\uFEFF${line}`, 'pw'),
  };
  expect(outcomes).toEqual({
    wrongPassword: { ok: false, name: 'DecryptionError', message: messages.ENCRYPT_WRONG_PASSWORD },
    newer: { ok: false, name: 'NewerFormatError', message: messages.ENCRYPT_NEWER_FORMAT },
    byteOrderMark: { ok: false, name: 'MalformedCiphertextError', message: messages.ENCRYPT_MALFORMED },
  });
}
