// Ids of new cards and arrows: 16 lower-case hexadecimal digits from one counter per open
// canvas, kept above every card id present. The arithmetic is on BigInt, so ids of 16 hex
// digits written by other programs (beyond 2^53) are never issued a second time.
import type { Side } from './canvasFormat';

const LEADING_HEX = /^[0-9a-f]+/i;
const ID_DIGITS = 16;

/** One more than the greatest id read as a hexadecimal number (its leading hex digits). */
export function counterAbove(ids: Iterable<string>): bigint {
  let greatest = -1n;
  for (const id of ids) {
    const digits = LEADING_HEX.exec(id)?.[0];
    if (digits === undefined) continue;
    const value = BigInt(`0x${digits}`);
    if (value > greatest) greatest = value;
  }
  return greatest + 1n;
}

export function formatId(value: bigint): string {
  return value.toString(16).padStart(ID_DIGITS, '0');
}

/** The counter of one canvas: `next` never hands out an id at or below one it was shown. */
export class IdCounter {
  private value = 0n;

  /** Raises the counter above `ids`; never lowers it. */
  observe(ids: Iterable<string>): void {
    const above = counterAbove(ids);
    if (above > this.value) this.value = above;
  }

  reset(ids: Iterable<string>): void {
    this.value = 0n;
    this.observe(ids);
  }

  next(): string {
    const id = formatId(this.value);
    this.value += 1n;
    return id;
  }
}

/** The id of an arrow drawn by connecting two cards' side handles. */
export function connectionId(from: string, fromSide: Side, to: string, toSide: Side): string {
  return `xy-edge__${from}handle-${fromSide}-${to}handle-${toSide}`;
}
