import { describe, expect, it } from 'vitest';
import { seededBelow } from '../testing/seededRandom';
import { base64ToBytes, bytesToBase64 } from './base64';

// Node's own encoder is the independent reference.
const reference = (bytes: Uint8Array) => Buffer.from(bytes).toString('base64');

function randomBytes(length: number, seed: number): Uint8Array {
  const below = seededBelow(seed);
  return Uint8Array.from({ length }, () => below(256));
}

describe('base64 for file contents', () => {
  it.each([
    ['nothing', new Uint8Array()],
    ['one byte (two padding characters)', Uint8Array.of(0xff)],
    ['two bytes (one padding character)', Uint8Array.of(0, 0x80)],
    ['three bytes (no padding)', Uint8Array.of(1, 2, 3)],
    ['every byte value', Uint8Array.from({ length: 256 }, (_, i) => i)],
    // Slices are 12288 bytes one way and 32768 characters (24576 bytes) the other: cross their edges.
    ['one byte past an encoding slice', randomBytes(3 * 4096 + 1, 1)],
    ['one byte short of two decoding slices', randomBytes(6 * 8192 - 1, 2)],
    ['three megabytes and a bit', randomBytes(3 * 1024 * 1024 + 2, 3)],
  ])('%s: encodes as the reference does and decodes back', (_label, bytes) => {
    const encoded = bytesToBase64(bytes);
    expect(encoded).toBe(reference(bytes));
    // Buffers compare in one call; a deep comparison of megabytes takes far too long.
    expect(Buffer.from(base64ToBytes(encoded)).equals(Buffer.from(bytes))).toBe(true);
  });

  it('decodes text without padding', () => {
    expect(Array.from(base64ToBytes('/w'))).toEqual([0xff]);
  });

  it('refuses text that is not base64', () => {
    expect(() => base64ToBytes('ab$d')).toThrow();
  });
});
