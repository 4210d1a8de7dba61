import { describe, expect, it } from 'vitest';
import { dotLayerOffset } from './CanvasDots';

describe('dotLayerOffset', () => {
  // Each dot sits at a tile's centre; the layer's offset must put those centres on the
  // plane's grid (translation + k·tile) and keep the layer over the whole window.
  it.each([
    [0, 20],
    [10, 20],
    [37.5, 20],
    [-3, 20],
    [-1234.25, 20],
    [156.132, 2.47582],
    [1e6 + 0.3, 7],
  ])('translation %d with tiles of %d', (translation, tile) => {
    const offset = dotLayerOffset(translation, tile);
    expect(offset).toBeGreaterThan(-tile);
    expect(offset).toBeLessThanOrEqual(0);
    const firstDot = offset + tile / 2;
    const steps = (firstDot - translation) / tile;
    expect(Math.abs(steps - Math.round(steps))).toBeLessThan(1e-6);
  });
});
