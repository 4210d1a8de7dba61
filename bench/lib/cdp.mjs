// A minimal Chrome DevTools Protocol client over a hand-rolled WebSocket (Node 20 has no
// WebSocket without a flag). It only evaluates scripts and closes the browser: unlike a full
// automation library it enables no Network or Page domains, which would slow every request
// the page makes while it is being measured.
import { randomBytes } from 'node:crypto';
import { request } from 'node:http';

export class CdpError extends Error {}

/** Opens a WebSocket to a DevTools address (ws://127.0.0.1:port/devtools/...). @param {string} wsUrl */
export async function connectCdp(wsUrl) {
  const url = new URL(wsUrl);
  const socket = await new Promise((ok, fail) => {
    const req = request({
      host: url.hostname,
      port: url.port,
      path: url.pathname,
      headers: {
        Connection: 'Upgrade',
        Upgrade: 'websocket',
        'Sec-WebSocket-Key': randomBytes(16).toString('base64'),
        'Sec-WebSocket-Version': '13',
      },
    });
    req.on('upgrade', (_res, sock, head) => {
      if (head.length) sock.unshift(head);
      ok(sock);
    });
    req.on('response', (res) => fail(new CdpError(`DevTools refused the connection: HTTP ${res.statusCode}`)));
    req.on('error', fail);
    req.end();
  });
  return new CdpConnection(socket);
}

class CdpConnection {
  /** @param {import('node:net').Socket} socket */
  constructor(socket) {
    this.socket = socket;
    this.nextId = 1;
    /** @type {Map<number, {ok: (v: any) => void, fail: (e: Error) => void}>} */
    this.pending = new Map();
    this.buffer = Buffer.alloc(0);
    /** @type {Buffer[]} */
    this.fragments = [];
    socket.setNoDelay(true);
    socket.on('data', (chunk) => {
      this.buffer = Buffer.concat([this.buffer, chunk]);
      this.parse();
    });
    const failAll = () => {
      for (const { fail } of this.pending.values()) fail(new CdpError('DevTools connection closed'));
      this.pending.clear();
    };
    socket.on('close', failAll);
    socket.on('error', failAll);
  }

  parse() {
    for (;;) {
      const b = this.buffer;
      if (b.length < 2) return;
      const fin = (b[0] & 0x80) !== 0;
      const opcode = b[0] & 0x0f;
      const masked = (b[1] & 0x80) !== 0;
      let len = b[1] & 0x7f;
      let at = 2;
      if (len === 126) {
        if (b.length < 4) return;
        len = b.readUInt16BE(2);
        at = 4;
      } else if (len === 127) {
        if (b.length < 10) return;
        len = Number(b.readBigUInt64BE(2));
        at = 10;
      }
      const maskAt = at;
      if (masked) at += 4;
      if (b.length < at + len) return;
      let payload = b.subarray(at, at + len);
      if (masked) payload = Buffer.from(payload.map((x, i) => x ^ b[maskAt + (i % 4)]));
      this.buffer = b.subarray(at + len);
      if (opcode === 0x8) {
        this.socket.end();
        return;
      }
      if (opcode === 0x9) {
        this.frame(0xa, payload);
        continue;
      }
      if (opcode === 0x1 || opcode === 0x2 || opcode === 0x0) {
        this.fragments.push(Buffer.from(payload));
        if (fin) {
          const text = Buffer.concat(this.fragments).toString('utf8');
          this.fragments = [];
          this.message(text);
        }
      }
    }
  }

  /** @param {string} text */
  message(text) {
    const msg = JSON.parse(text);
    if (msg.id === undefined) return; // events are not used
    const waiter = this.pending.get(msg.id);
    if (!waiter) return;
    this.pending.delete(msg.id);
    if (msg.error) waiter.fail(new CdpError(`${msg.error.message} (${msg.error.code})`));
    else waiter.ok(msg.result);
  }

  /** Sends one masked frame. @param {number} opcode @param {Buffer} payload */
  frame(opcode, payload) {
    const mask = randomBytes(4);
    const len = payload.length;
    const head = len < 126 ? Buffer.alloc(2) : len < 65536 ? Buffer.alloc(4) : Buffer.alloc(10);
    head[0] = 0x80 | opcode;
    if (len < 126) head[1] = 0x80 | len;
    else if (len < 65536) {
      head[1] = 0x80 | 126;
      head.writeUInt16BE(len, 2);
    } else {
      head[1] = 0x80 | 127;
      head.writeBigUInt64BE(BigInt(len), 2);
    }
    const body = Buffer.from(payload.map((x, i) => x ^ mask[i % 4]));
    this.socket.write(Buffer.concat([head, mask, body]));
  }

  /** Calls a DevTools method. @param {string} method @param {object} [params] @returns {Promise<any>} */
  send(method, params = {}) {
    const id = this.nextId++;
    return new Promise((ok, fail) => {
      this.pending.set(id, { ok, fail });
      this.frame(0x1, Buffer.from(JSON.stringify({ id, method, params })));
    });
  }

  /**
   * Runs `body` as the body of an async function called with `args`; returns its value.
   * @param {string} body @param {unknown[]} [args]
   */
  async evaluate(body, args = []) {
    const expression = `(async function () { ${body} }).apply(null, ${JSON.stringify(args)})`;
    const { result, exceptionDetails } = await this.send('Runtime.evaluate', {
      expression,
      awaitPromise: true,
      returnByValue: true,
    });
    if (exceptionDetails) {
      throw new CdpError(`script failed: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
    }
    return result.value;
  }

  close() {
    this.socket.destroy();
  }
}
