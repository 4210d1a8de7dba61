// Base64 for file contents crossing the host bridge. Files run to megabytes, so both
// directions work in slices: passing a whole file to String.fromCharCode overflows the
// call stack.

// A multiple of 3 bytes, so every slice but the last encodes without padding and the
// encoded slices simply join; small enough to pass as arguments in one call.
const ENCODE_SLICE = 3 * 4096;
// A multiple of 4 characters, so every slice decodes on its own.
const DECODE_SLICE = 4 * 8192;

export function bytesToBase64(bytes: Uint8Array): string {
  const parts: string[] = [];
  for (let start = 0; start < bytes.length; start += ENCODE_SLICE) {
    const slice = bytes.subarray(start, start + ENCODE_SLICE);
    parts.push(btoa(String.fromCharCode.apply(null, slice as unknown as number[])));
  }
  return parts.join('');
}

/** Throws on text that is not base64 (atob's InvalidCharacterError). */
export function base64ToBytes(base64: string): Uint8Array<ArrayBuffer> {
  const padding = base64.endsWith('==') ? 2 : base64.endsWith('=') ? 1 : 0;
  const bytes = new Uint8Array(Math.floor((base64.length * 3) / 4) - padding);
  let at = 0;
  for (let start = 0; start < base64.length; start += DECODE_SLICE) {
    const binary = atob(base64.slice(start, start + DECODE_SLICE));
    for (let i = 0; i < binary.length; i++) bytes[at++] = binary.charCodeAt(i);
  }
  if (at !== bytes.length) throw new Error('base64 text of an unexpected length');
  return bytes;
}
