// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { imageMarkup, MAX_IMAGE_BYTES, readAsDataUrl, validateImageFile } from './imageFile';

const sized = (type: string, size: number) => ({ type, size });

describe('validateImageFile', () => {
  it.each([
    ['PNG', sized('image/png', 10), { valid: true }],
    ['JPEG', sized('image/jpeg', 10), { valid: true }],
    ['GIF', sized('image/gif', 10), { valid: true }],
    ['WebP', sized('image/webp', 10), { valid: true }],
    ['exactly the limit', sized('image/png', 5_242_880), { valid: true }],
    ['one byte over', sized('image/jpeg', 5_242_881), { valid: false, reason: 'too_large' }],
    ['BMP', sized('image/bmp', 10), { valid: false, reason: 'unsupported_type' }],
    ['SVG', sized('image/svg+xml', 10), { valid: false, reason: 'unsupported_type' }],
    ['no type', sized('', 10), { valid: false, reason: 'unsupported_type' }],
    ['upper-case type', sized('IMAGE/PNG', 10), { valid: false, reason: 'unsupported_type' }],
    ['a large file of the wrong type: the type is checked first', sized('image/bmp', 6_000_000), { valid: false, reason: 'unsupported_type' }],
  ])('%s', (_name, file, expected) => {
    expect(validateImageFile(file)).toEqual(expected);
  });

  it('puts the limit at 5 MiB', () => {
    expect(MAX_IMAGE_BYTES).toBe(5 * 1024 * 1024);
  });
});

describe('readAsDataUrl', () => {
  it('gives a data URL of the file type whose Base64 content decodes to the bytes', async () => {
    const bytes = Uint8Array.from({ length: 1000 }, (_, i) => (i * 37) % 256);
    const url = await readAsDataUrl(new File([bytes], 'shot.png', { type: 'image/png' }));
    const match = /^data:image\/png;base64,([A-Za-z0-9+/=]+)$/.exec(url);
    expect(match).not.toBeNull();
    expect(Uint8Array.from(Buffer.from(match![1], 'base64'))).toEqual(bytes);
  });
});

describe('imageMarkup', () => {
  it.each([
    ['image.png', '![image.png](data:x)'],
    ['Shot [1].png', '![Shot \\[1\\].png](data:x)'],
    ['a]b\\c.png', '![a\\]b\\\\c.png](data:x)'],
    ['two\r\nlines.png', '![two lines.png](data:x)'],
  ])('%j', (name, expected) => {
    expect(imageMarkup(name, 'data:x')).toBe(expected);
  });
});
