import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { decryptText, encryptText } from './encryptedNote';
import { sealWithNode } from './testing/nodeNoteLines';

/** The kind name decryptText fails with, or the text it returns. */
async function outcome(text: string, password: string): Promise<{ kind: string } | { text: string }> {
  return decryptText(text, password).then(
    (plain) => ({ text: plain }),
    (error: Error) => ({ kind: error.name }),
  );
}

// Note text as the editor may hold it: any Unicode (surrogate pairs, combining marks, NUL,
// line and paragraph separators) with LF, CR LF and lone CR line ends.
const noteText = fc.string({
  unit: fc.oneof(fc.string({ unit: 'grapheme', minLength: 1, maxLength: 1 }), fc.constantFrom('\n', '\r\n', '\r', '\u0000', '\u2028', 'e\u0301', '\ufeff')),
  maxLength: 80,
});
// Decoding drops a byte-order mark at the very start, as any UTF-8 reader does.
const editorText = noteText.filter((text) => !text.startsWith('\ufeff'));
const password = fc.string({ unit: fc.oneof(fc.string({ unit: 'grapheme', minLength: 1, maxLength: 1 }), fc.constant(' ')), maxLength: 12 });

describe('encrypted note properties', () => {
  // Every encryption runs the full key derivation (600000 rounds, twice a run): few runs.
  it('reads back exactly the text it wrote, with the password as typed', async () => {
    await fc.assert(
      fc.asyncProperty(editorText, password, async (text, typed) => {
        const line = await encryptText(text, typed);
        expect(line).toMatch(/^mirel-enc-v2:600000:[A-Za-z0-9+/]{22}==:[A-Za-z0-9+/]{16}:[A-Za-z0-9+/]+=*$/);
        expect(await decryptText(line, typed)).toBe(text);
      }),
      { seed: 3301, numRuns: 4 },
    );
  }, 120_000);

  it('reads lines sealed elsewhere, padded or not, with any trailing white space', async () => {
    await fc.assert(
      fc.asyncProperty(editorText, password, fc.boolean(), fc.constantFrom('', '\n', '\r\n', ' \t', '\n\n', '\u00a0'), async (text, typed, unpadded, trailing) => {
        const sealed = sealWithNode({ plaintext: text, password: typed });
        const line = unpadded ? sealed.replace(/=+(:|$)/g, '$1') : sealed;
        expect(await outcome(line + trailing, typed)).toEqual({ text });
      }),
      { seed: 3302, numRuns: 12 },
    );
  }, 60_000);

  it('refuses a line with one character changed, added or taken out, never returning another text', async () => {
    const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=';
    // Sealed once: each run then costs one derivation at most.
    const notes = ['', 'x', 'a note\r\n- [ ] 東京 📅 2026-01-02\n', 'exactly seventeen'];
    const lines = notes.map((plaintext) => ({ plaintext, line: sealWithNode({ plaintext }) }));
    /** The fields without their padding: what the line says once decoded. */
    const content = (line: string) => line.split(':').map((field) => field.replace(/=+$/, '')).join(':');
    // Anywhere after the iteration count, or on the last character of a field, whose low bits
    // carry no data when the field's length is not a multiple of three bytes.
    const where = fc.oneof(fc.nat().map((anywhere) => ({ anywhere })), fc.nat({ max: 2 }).map((fieldEnd) => ({ fieldEnd })));
    await fc.assert(
      fc.asyncProperty(fc.constantFrom(...lines), where, fc.nat({ max: alphabet.length - 1 }), fc.constantFrom('change', 'add', 'remove'), async ({ plaintext, line }, at, pick, how) => {
        const start = 'mirel-enc-v2:100000:'.length;
        const fieldEnds = [...line.matchAll(/[^:=](?==*(:|$))/g)].map((match) => match.index).slice(-3);
        const place = 'anywhere' in at ? start + (at.anywhere % (line.length - start)) : fieldEnds[at.fieldEnd]!;
        const char = alphabet[pick]!;
        fc.pre(how !== 'change' || line[place] !== char);
        const tampered =
          how === 'change'
            ? line.slice(0, place) + char + line.slice(place + 1)
            : how === 'add'
              ? line.slice(0, place) + char + line.slice(place)
              : line.slice(0, place) + line.slice(place + 1);
        const result = await outcome(tampered, 'pw');
        // Padding may be left out; a line that differs only there still says the same.
        if ('text' in result) {
          expect(content(tampered)).toBe(content(line));
          expect(result.text).toBe(plaintext);
        } else {
          expect(['DecryptionError', 'MalformedCiphertextError']).toContain(result.kind);
        }
      }),
      { seed: 3303, numRuns: 50 },
    );
  }, 60_000);

  it('fails on any text only with its three kinds, the kind its shape calls for', async () => {
    type Shape = { prefix: string; count: string; fields: string[]; suffix: string };
    const base64 = (length: number, padded: boolean, seed: number) => {
      const text = btoa(String.fromCharCode(...Array.from({ length }, (_, i) => (i * 37 + seed) % 256)));
      return padded ? text : text.replace(/=+$/, '');
    };
    type Fault = (shape: Shape) => void;
    const field = fc.nat({ max: 2 });
    // One way a line goes wrong each; choices are drawn evenly, so that rare shapes come up.
    const fault: fc.Arbitrary<Fault> = fc.oneof(
      fc
        .constantFrom('mirel-enc-v3:', 'mirel-enc-v02:', 'mirel-enc-v:', 'mirel-enc-v2', ' mirel-enc-v2:', '\ufeffmirel-enc-v2:', 'MIREL-ENC-V2:', '')
        .map((prefix) => (shape: Shape) => void (shape.prefix = prefix)),
      fc
        .constantFrom('0100000:', '99999:', '10000001:', '99999999999999999999:', '6000o0:', ':', '', '100000')
        .map((count) => (shape: Shape) => void (shape.count = count)),
      fc.tuple(field, fc.constantFrom('=', '==', '-', '_', '!', ' ', 'A')).map(([i, mark]) => (shape: Shape) => {
        const text = shape.fields[i] ?? '';
        // Padding after the field, or a character in place of its third one.
        shape.fields[i] = mark.startsWith('=') ? text + mark : `${text.slice(0, 2)}${mark}${text.slice(3)}`;
      }),
      field.map((i) => (shape: Shape) => void (shape.fields[i] = `${(shape.fields[i] ?? '').replace(/=+$/, '')}A`)),
      fc.tuple(field, fc.constantFrom('drop', '', 'AAAA', 'AAAAAAAAAAAAAAAAAAAAAA==')).map(([i, what]) => (shape: Shape) => {
        if (what === 'drop') shape.fields.splice(i, 1);
        else shape.fields.splice(i, 0, what);
      }),
      fc.constantFrom('\nmore', ':', ':AAAA', '\u00a0', '\r', '\n\n', ' x').map((suffix) => (shape: Shape) => void (shape.suffix = suffix)),
      fc.tuple(field, fc.constantFrom(0, 1, 11, 13, 15, 17)).map(([i, length]) => (shape: Shape) => {
        if (i < shape.fields.length) shape.fields[i] = base64(length, true, 4);
      }),
    );
    // A well-formed line of either version with a fault or two put in; now and then none.
    const shaped = fc
      .record({
        older: fc.boolean(),
        sealed: fc.constantFrom(16, 17, 40),
        padded: fc.boolean(),
        faults: fc.oneof({ arbitrary: fc.constant([]), weight: 1 }, { arbitrary: fc.array(fault, { minLength: 1, maxLength: 2 }), weight: 6 }),
      })
      .map(({ older, sealed, padded, faults }) => {
        const shape: Shape = {
          prefix: older ? 'mirel-enc-v1:' : 'mirel-enc-v2:',
          count: older ? '' : '100000:',
          fields: [base64(16, padded, 1), base64(12, padded, 2), base64(sealed, padded, 3)],
          suffix: '',
        };
        for (const apply of faults) apply(shape);
        return `${shape.prefix}${shape.count}${shape.fields.join(':')}${shape.suffix}`;
      });
    const anyText = fc.string({ unit: fc.oneof(fc.constantFrom('mirel-enc-v2:', ':', '=', 'A', '\n'), fc.string({ unit: 'binary', minLength: 1, maxLength: 1 })) });

    await fc.assert(
      fc.asyncProperty(fc.oneof({ arbitrary: shaped, weight: 4 }, { arbitrary: anyText, weight: 1 }), async (text) => {
        expect(await outcome(text, 'pw')).toEqual({ kind: kindFor(text) });
      }),
      { seed: 3304, numRuns: 200 },
    );
  }, 60_000);
});

/**
 * The kind a text that no password opens fails with, read off its shape: a newer format,
 * a malformed line, or a well-formed one that does not authenticate.
 */
function kindFor(text: string): string {
  const line = text.trimEnd();
  let fields: string[];
  if (line.startsWith('mirel-enc-v1:')) {
    fields = line.slice(13).split(':');
  } else if (line.startsWith('mirel-enc-v2:')) {
    const [count = '', ...rest] = line.slice(13).split(':');
    if (!/^[0-9]+$/.test(count) || Number(count) < 100_000) return 'MalformedCiphertextError';
    if (Number(count) > 10_000_000) return 'NewerFormatError';
    fields = rest;
  } else {
    return /^mirel-enc-v[0-9]+:/.test(line) ? 'NewerFormatError' : 'MalformedCiphertextError';
  }
  if (fields.length !== 3 || !fields.every((f) => /^[A-Za-z0-9+/]+={0,2}$/.test(f))) return 'MalformedCiphertextError';
  const lengths = fields.map((f) => {
    const data = f.replace(/=+$/, '');
    const padding = f.length - data.length;
    // A group of one character, or more padding than the last group leaves room for.
    if (data.length % 4 === 1 || (data.length % 4 === 0 && padding > 0) || padding > 4 - (data.length % 4)) return -1;
    return Math.floor((data.length * 3) / 4);
  });
  const [salt, iv, sealed] = lengths as [number, number, number];
  if (salt !== 16 || iv !== 12 || sealed < 16) return 'MalformedCiphertextError';
  return 'DecryptionError';
}
