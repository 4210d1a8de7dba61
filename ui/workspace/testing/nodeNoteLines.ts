// Encrypted note lines sealed and opened by Node's own crypto (OpenSSL), independently of
// encryptedNote.ts, for tests that check that module and the browsers' Web Crypto against
// a second implementation of the format.
import { createCipheriv, createDecipheriv, pbkdf2Sync, randomBytes } from 'node:crypto';

export interface NodeSeal {
  /** Written as is; "mirel-enc-v1:" lines usually go with `iterations: null`. */
  prefix?: string;
  /** The count written (null writes none); a count the reader must refuse is sealed with 100000 rounds. */
  iterations?: number | string | null;
  password?: string;
  plaintext?: Buffer | string;
  salt?: Buffer;
  iv?: Buffer;
}

function key(password: string, salt: Buffer, rounds: number): Buffer {
  return pbkdf2Sync(Buffer.from(password, 'utf8'), salt, rounds, 32, 'sha256');
}

export function sealWithNode({
  prefix = 'mirel-enc-v2:',
  iterations = 100_000,
  password = 'pw',
  plaintext = 'note',
  salt = randomBytes(16),
  iv = randomBytes(12),
}: NodeSeal = {}): string {
  const count = Number(iterations ?? 100_000);
  const rounds = Number.isInteger(count) && count >= 100_000 && count <= 10_000_000 ? count : 100_000;
  const cipher = createCipheriv('aes-256-gcm', key(password, salt, rounds), iv);
  const body = Buffer.concat([cipher.update(plaintext), cipher.final(), cipher.getAuthTag()]);
  const field = iterations === null ? '' : `${iterations}:`;
  return `${prefix}${field}${salt.toString('base64')}:${iv.toString('base64')}:${body.toString('base64')}`;
}

/** Opens a current-version line; throws when it does not authenticate. */
export function openWithNode(line: string, password: string): string {
  const match = /^mirel-enc-v2:([0-9]+):([A-Za-z0-9+/=]+):([A-Za-z0-9+/=]+):([A-Za-z0-9+/=]+)$/.exec(line);
  if (!match) throw new Error(`not a current-version line: ${line.slice(0, 40)}…`);
  const [salt, iv, body] = match.slice(2).map((field) => Buffer.from(field, 'base64'));
  const decipher = createDecipheriv('aes-256-gcm', key(password, salt, Number(match[1])), iv);
  decipher.setAuthTag(body.subarray(body.length - 16));
  return Buffer.concat([decipher.update(body.subarray(0, body.length - 16)), decipher.final()]).toString('utf8');
}
