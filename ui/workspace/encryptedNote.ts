// The encrypted note: one line "mirel-enc-v2:<iterations>:<salt>:<iv>:<ciphertext>" holding
// the note's UTF-8 text sealed with AES-256-GCM under a key derived from the password with
// PBKDF2-HMAC-SHA-256. Lines of the older "mirel-enc-v1:" form (100000 rounds, no count)
// are read too; only the current form is written.
//
// Everything runs on the browser's Web Crypto. Its PBKDF2 runs off the page's thread, so a
// 600000-round derivation keeps the interface answering without a worker of our own.
// Keys are derived non-extractable for a single operation and dropped; nothing here keeps
// or logs a password, a key or a plaintext.
import { messages } from '../shell/messages';
import { base64ToBytes, bytesToBase64 } from '../services/base64';
import type { FileNode } from '../services/fileService';

const CURRENT_PREFIX = 'mirel-enc-v2:';
const OLDER_PREFIX = 'mirel-enc-v1:';
const WRITTEN_ITERATIONS = 600_000;
const OLDER_ITERATIONS = 100_000;
const LEAST_ITERATIONS = 100_000;
const GREATEST_ITERATIONS = 10_000_000;
const SALT_BYTES = 16;
const IV_BYTES = 12;
const TAG_BYTES = 16;

/** The file whose presence marks the folder holding it as encrypted. */
export const MARKER_FILE_NAME = 'mirel-encrypted-folder.md';

/** The marker's plaintext once a folder's locking finished. */
export const MARKER_CHECK = 'This folder is encrypted by Mirel.';

/** The marker's plaintext while a folder is being locked, and after a lock that stopped. */
export const MARKER_UNFINISHED = `${MARKER_CHECK} Locking was left unfinished.`;

/** A wrong password, or a line of valid shape that was altered: the two cannot be told apart. */
export class DecryptionError extends Error {
  constructor(message: string = messages.ENCRYPT_WRONG_PASSWORD) {
    super(message);
    this.name = 'DecryptionError';
  }
}

/** The text is not an encrypted note this version can check with any password. */
export class MalformedCiphertextError extends DecryptionError {
  constructor() {
    super(messages.ENCRYPT_MALFORMED);
    this.name = 'MalformedCiphertextError';
  }
}

/** The text was written by a newer format (another version number, or more rounds than any version here writes). */
export class NewerFormatError extends Error {
  constructor() {
    super(messages.ENCRYPT_NEWER_FORMAT);
    this.name = 'NewerFormatError';
  }
}

const ENCRYPTED_FIRST_LINE = /^mirel-enc-v[0-9]+:[A-Za-z0-9+/=:]+[ \t]*(?:\r?\n|$)/;
const ANY_VERSION_PREFIX = /^mirel-enc-v[0-9]+:/;
const DIGITS = /^[0-9]+$/;
const FIELD = /^[A-Za-z0-9+/]+={0,2}$/;

/** Whether the text's first line has the shape of an encrypted note; reads no password and decodes nothing. */
export function isEncryptedText(text: string): boolean {
  return ENCRYPTED_FIRST_LINE.test(text);
}

/** Whether a listing entry is a folder's marker file (a file of that name in any letter case). */
export function isMarkerFile(entry: Pick<FileNode, 'name' | 'type'>): boolean {
  return entry.type === 'file' && entry.name.toLowerCase() === MARKER_FILE_NAME;
}

/** Seals the text with the password as a current-version line; fresh salt and IV every time. */
export async function encryptText(plaintext: string, password: string): Promise<string> {
  const salt = crypto.getRandomValues(new Uint8Array(SALT_BYTES));
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const key = await deriveKey(password, salt, WRITTEN_ITERATIONS, 'encrypt');
  const sealed = new Uint8Array(
    await crypto.subtle.encrypt({ name: 'AES-GCM', iv, tagLength: TAG_BYTES * 8 }, key, new TextEncoder().encode(plaintext)),
  );
  return `${CURRENT_PREFIX}${WRITTEN_ITERATIONS}:${bytesToBase64(salt)}:${bytesToBase64(iv)}:${bytesToBase64(sealed)}`;
}

/**
 * Opens an encrypted note of either version. Fails with NewerFormatError for a format this
 * version does not know, MalformedCiphertextError for anything that is not a well-formed
 * line, and DecryptionError when the password does not open it.
 */
export async function decryptText(text: string, password: string): Promise<string> {
  const { iterations, fields } = splitLine(text.trimEnd());
  if (fields.length !== 3 || !fields.every((field) => FIELD.test(field))) throw new MalformedCiphertextError();
  const [salt, iv, sealed] = fields.map(fromBase64);
  if (salt.bytes.length !== SALT_BYTES || iv.bytes.length !== IV_BYTES || sealed.bytes.length < TAG_BYTES) {
    throw new MalformedCiphertextError();
  }
  // Bits an encoder never sets decode to nothing, so authentication would not notice a
  // change there; such a line was altered after it was written and is refused the same way.
  if (!salt.canonical || !iv.canonical || !sealed.canonical) throw new DecryptionError();

  const key = await deriveKey(password, salt.bytes, iterations, 'decrypt');
  let opened: ArrayBuffer;
  try {
    opened = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: iv.bytes, tagLength: TAG_BYTES * 8 }, key, sealed.bytes);
  } catch {
    throw new DecryptionError();
  }
  return new TextDecoder('utf-8').decode(opened);
}

function splitLine(text: string): { iterations: number; fields: string[] } {
  if (text.startsWith(OLDER_PREFIX)) {
    return { iterations: OLDER_ITERATIONS, fields: text.slice(OLDER_PREFIX.length).split(':') };
  }
  if (text.startsWith(CURRENT_PREFIX)) {
    const [count, ...fields] = text.slice(CURRENT_PREFIX.length).split(':');
    if (!DIGITS.test(count)) throw new MalformedCiphertextError();
    const iterations = Number(count);
    if (iterations < LEAST_ITERATIONS) throw new MalformedCiphertextError();
    if (iterations > GREATEST_ITERATIONS) throw new NewerFormatError();
    return { iterations, fields };
  }
  if (ANY_VERSION_PREFIX.test(text)) throw new NewerFormatError();
  throw new MalformedCiphertextError();
}

async function deriveKey(
  password: string,
  salt: Uint8Array<ArrayBuffer>,
  iterations: number,
  usage: 'encrypt' | 'decrypt',
): Promise<CryptoKey> {
  const material = await crypto.subtle.importKey('raw', passwordBytes(password), 'PBKDF2', false, ['deriveKey']);
  return crypto.subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt, iterations },
    material,
    { name: 'AES-GCM', length: 256 },
    false,
    [usage],
  );
}

/**
 * The password's UTF-8 bytes exactly as typed. HMAC pads a short key with zero bytes, so
 * the empty password and a single zero byte derive the same key; the zero byte stands in
 * for the empty password because some platform crypto libraries refuse empty key material.
 */
function passwordBytes(password: string): Uint8Array<ArrayBuffer> {
  return password === '' ? new Uint8Array(1) : new TextEncoder().encode(password);
}

const SEXTETS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

/**
 * Decodes one field that already matched FIELD. Padding may be missing, but a field whose
 * length leaves one stray character, or with more "=" than its last group can hold, is
 * malformed. `canonical` is false when the last character carries bits beyond the data,
 * which decoding drops.
 */
function fromBase64(field: string): { bytes: Uint8Array<ArrayBuffer>; canonical: boolean } {
  const data = field.replace(/=+$/, '');
  const rest = data.length % 4;
  const padding = field.length - data.length;
  if (rest === 1 || padding > (4 - rest) % 4) throw new MalformedCiphertextError();

  const unusedBits = rest === 2 ? 4 : rest === 3 ? 2 : 0;
  const canonical = (SEXTETS.indexOf(data[data.length - 1]) & ((1 << unusedBits) - 1)) === 0;
  // What is left is plain base64 of a possible length, which decodes exactly.
  return { bytes: base64ToBytes(data), canonical };
}
