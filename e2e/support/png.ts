// Reads the PNGs that x11-screenshot.py writes: 8-bit RGB, every row without a filter.
import { inflateSync } from 'node:zlib';

export interface RgbImage {
  width: number;
  height: number;
  /** [red, green, blue] of the pixel at x, y. */
  pixel(x: number, y: number): [number, number, number];
}

export function readRgbPng(png: Buffer): RgbImage {
  if (png.subarray(1, 4).toString('latin1') !== 'PNG') throw new Error('not a PNG');
  let width = 0;
  let height = 0;
  const data: Buffer[] = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    const kind = png.subarray(at + 4, at + 8).toString('latin1');
    const body = png.subarray(at + 8, at + 8 + length);
    if (kind === 'IHDR') {
      [width, height] = [body.readUInt32BE(0), body.readUInt32BE(4)];
      if (body[8] !== 8 || body[9] !== 2) throw new Error(`not 8-bit RGB (depth ${body[8]}, colour type ${body[9]})`);
    }
    if (kind === 'IDAT') data.push(body);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * 3 + 1;
  if (raw.length !== stride * height) throw new Error('the image data does not match its size');
  return {
    width,
    height,
    pixel(x, y) {
      const row = y * stride;
      if (raw[row] !== 0) throw new Error(`row ${y} uses PNG filter ${raw[row]}`);
      const at = row + 1 + x * 3;
      return [raw[at], raw[at + 1], raw[at + 2]];
    },
  };
}

/** Perceived brightness, 0 (black) to 255 (white). */
export function brightness([r, g, b]: [number, number, number]): number {
  return 0.299 * r + 0.587 * g + 0.114 * b;
}
