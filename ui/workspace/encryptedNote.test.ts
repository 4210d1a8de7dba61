import { randomBytes } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { messages } from '../shell/messages';
import {
  decryptText,
  encryptText,
  isEncryptedText,
  isMarkerFile,
  MARKER_CHECK,
  MARKER_FILE_NAME,
  MARKER_UNFINISHED,
} from './encryptedNote';
import { sealWithNode } from './testing/nodeNoteLines';

/** The kind name and message decryptText fails with; a success shows up as its own kind. */
async function failure(text: string, password = 'pw'): Promise<{ name: string; message: string }> {
  return decryptText(text, password).then(
    () => ({ name: 'no error', message: '' }),
    (e: Error) => ({ name: e.name, message: e.message }),
  );
}

const WRONG = { name: 'DecryptionError', message: messages.ENCRYPT_WRONG_PASSWORD };
const MALFORMED = { name: 'MalformedCiphertextError', message: messages.ENCRYPT_MALFORMED };
const NEWER = { name: 'NewerFormatError', message: messages.ENCRYPT_NEWER_FORMAT };

describe('isEncryptedText', () => {
  const line = 'mirel-enc-v2:600000:AAAAAAAAAAAAAAAAAAAAAA==:AAAAAAAAAAAAAAAA:AAAAAAAAAAAAAAAAAAAAAA==';
  it.each([
    [line, true],
    [`${line}\n`, true],
    [`${line}\r\n# heading`, true],
    [`${line} \t\nmore text`, true],
    ['mirel-enc-v1:AA:BB:CC', true],
    ['mirel-enc-v37:anything=:goes', true],
    [` ${line}`, false],
    [`\uFEFF${line}`, false],
    [`${line}x!`, false],
    [`${line}\rmore`, false],
    ['mirel-enc-v:AA:BB:CC', false],
    ['mirel-enc-v2:', false],
    ['# mirel-enc-v2:600000:AA', false],
    ['', false],
  ])('%j → %s', (text, expected) => {
    expect(isEncryptedText(text)).toBe(expected);
  });
});

describe('folder marker', () => {
  it.each([
    [{ name: MARKER_FILE_NAME, type: 'file' as const }, true],
    [{ name: MARKER_FILE_NAME.toUpperCase(), type: 'file' as const }, true],
    [{ name: MARKER_FILE_NAME, type: 'folder' as const }, false],
    [{ name: 'mirel-encrypted-folder', type: 'file' as const }, false],
    [{ name: ` ${MARKER_FILE_NAME}`, type: 'file' as const }, false],
  ])('%j is the marker: %s', (entry, expected) => {
    expect(isMarkerFile(entry)).toBe(expected);
  });

  it('has the two fixed texts in their published form', () => {
    expect(MARKER_FILE_NAME).toBe('mirel-encrypted-folder.md');
    expect(MARKER_CHECK).toHaveLength(34);
    expect(MARKER_CHECK).toContain(messages.APP_NAME);
    expect(MARKER_UNFINISHED.startsWith(`${MARKER_CHECK} `)).toBe(true);
    expect(MARKER_UNFINISHED.slice(MARKER_CHECK.length + 1)).toHaveLength(28);
  });
});

describe('encryptText and decryptText at 600000 rounds', () => {
  it('round-trips texts and keeps the password exactly as typed', async () => {
    const text = 'Tâches 📅 2026-01-02\r\n- [ ] 東京\n\ttabs and trailing spaces  \n';
    const password = ' pass word 🔑 ';
    const [first, second, empty] = await Promise.all([
      encryptText(text, password),
      encryptText(text, password),
      encryptText('', ''),
    ]);

    expect(first).not.toBe(second);
    for (const line of [first, second, empty]) {
      expect(line).toMatch(/^mirel-enc-v2:600000:[A-Za-z0-9+/]{22}==:[A-Za-z0-9+/]{16}:[A-Za-z0-9+/]+=*$/);
      expect(isEncryptedText(line)).toBe(true);
    }
    const bytes = Buffer.byteLength(text, 'utf8') + 16;
    expect(first).toHaveLength(13 + 6 + 1 + 24 + 1 + 16 + 1 + 4 * Math.ceil(bytes / 3));
    expect(empty.split(':')[4]).toHaveLength(24);

    const [a, b, c, trimmed] = await Promise.all([
      decryptText(`${first}\r\n`, password),
      decryptText(`${second} \t\n`, password),
      decryptText(empty, ''),
      failure(first, password.trim()),
    ]);
    expect([a, b, c]).toEqual([text, text, '']);
    expect(trimmed).toEqual(WRONG);
  }, 120_000);
});

// Lines sealed by Node's own crypto keep to 100000 rounds unless a case needs others.
describe('decryptText', () => {
  it('reads lines sealed elsewhere, both versions, with or without padding', async () => {
    const v1 = sealWithNode({ prefix: 'mirel-enc-v1:', iterations: null, plaintext: 'older' });
    const v2 = sealWithNode({ plaintext: 'x' });
    const unpadded = v2.replace(/=+$/, '').replace(/=+:/, ':');
    expect(unpadded).not.toContain('=');
    const bomAndBadBytes = sealWithNode({ plaintext: Buffer.from([0xef, 0xbb, 0xbf, 0x61, 0xff, 0x62]) });
    const leadingZeros = sealWithNode({ iterations: '0100000', plaintext: 'zeros' });

    expect(
      await Promise.all([v1, v2, unpadded, bomAndBadBytes, leadingZeros].map((line) => decryptText(line, 'pw'))),
    ).toEqual(['older', 'x', 'x', 'a\uFFFDb', 'zeros']);
  }, 60_000);

  it('accepts exactly ten million rounds', async () => {
    const line = sealWithNode({ iterations: 10_000_000, plaintext: 'slow' });
    expect(await decryptText(line, 'pw')).toBe('slow');
  }, 180_000);

  it('refuses every bad line with the kind its fault calls for', async () => {
    const good = sealWithNode();
    const [, , salt, iv, body] = good.split(':');
    const v2 = (fields: string) => `mirel-enc-v2:100000:${fields}`;
    const b64 = (n: number) => randomBytes(n).toString('base64');
    const cases: Array<[string, string, typeof WRONG]> = [
      ['99999 rounds', sealWithNode({ iterations: 99_999 }), MALFORMED],
      ['10000001 rounds', sealWithNode({ iterations: 10_000_001 }), NEWER],
      ['a count of twenty digits', sealWithNode({ iterations: '99999999999999999999' }), NEWER],
      ['a letter in the count', sealWithNode({ iterations: '6000o0' }), MALFORMED],
      ['an empty count', sealWithNode({ iterations: '' }), MALFORMED],
      ['version 3', sealWithNode({ prefix: 'mirel-enc-v3:' }), NEWER],
      ['version 2 written "02"', sealWithNode({ prefix: 'mirel-enc-v02:' }), NEWER],
      ['no version number', sealWithNode({ prefix: 'mirel-enc-v:' }), MALFORMED],
      ['a leading byte-order mark', `\uFEFF${good}`, MALFORMED],
      ['a leading space', ` ${good}`, MALFORMED],
      ['plain text', '# Shopping\n- [ ] milk', MALFORMED],
      ['an empty text', '', MALFORMED],
      ['a second line', `${good}\nmore`, MALFORMED],
      ['a fourth field', `${good}:AAAA`, MALFORMED],
      ['two fields', v2(`${salt}:${iv}`), MALFORMED],
      ['an empty field', v2(`${salt}::${body}`), MALFORMED],
      ['the URL-safe alphabet', v2(`${salt}:${iv}:-${body.slice(1)}`), MALFORMED],
      ['a stray character', v2(`${salt}:${iv}A:${body}`), MALFORMED],
      ['padding inside a field', v2(`${salt.slice(0, 4)}=${salt.slice(5)}:${iv}:${body}`), MALFORMED],
      ['padding after a full group', v2(`${salt}:${iv}=:${body}`), MALFORMED],
      ['three "="', v2(`${salt}=:${iv}:${body}`), MALFORMED],
      ['a salt of 15 bytes', v2(`${b64(15)}:${iv}:${body}`), MALFORMED],
      ['an IV of 16 bytes', v2(`${salt}:${b64(16)}:${body}`), MALFORMED],
      ['a ciphertext of 15 bytes', v2(`${salt}:${iv}:${b64(15)}`), MALFORMED],
      ['a wrong password', good.replace(/$/, '\n'), WRONG],
    ];
    const results = await Promise.all(
      cases.map(async ([what, line]) => [what, await failure(line, what === 'a wrong password' ? 'pW' : 'pw')]),
    );
    expect(Object.fromEntries(results)).toEqual(Object.fromEntries(cases.map(([what, , kind]) => [what, kind])));
  }, 60_000);

  it('reads one changed character anywhere in the sealed field as a wrong password', async () => {
    const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
    const line = sealWithNode({ plaintext: '' });
    const cut = line.lastIndexOf(':') + 1;
    const body = line.slice(cut).replace(/=+$/, '');
    const padding = line.length - cut - body.length;
    const tampered = [...body].map((char, at) => {
      const flipped = alphabet[alphabet.indexOf(char) ^ 1];
      return line.slice(0, cut) + body.slice(0, at) + flipped + body.slice(at + 1) + '='.repeat(padding);
    });
    const results = await Promise.all(tampered.map((t) => failure(t)));
    expect(results).toEqual(tampered.map(() => WRONG));
    expect(await decryptText(line, 'pw')).toBe('');
  }, 60_000);
});
