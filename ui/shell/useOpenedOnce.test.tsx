// @vitest-environment jsdom
import { renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useOpenedOnce } from './useOpenedOnce';

describe('useOpenedOnce', () => {
  it.each([
    ['never opened', [false, false], [false, false]],
    ['opened at once', [true], [true]],
    ['opened later', [false, true], [false, true]],
    ['kept after closing, so the close can animate', [false, true, false, false], [false, true, true, true]],
  ])('%s', (_, opens, rendered) => {
    const { result, rerender } = renderHook(({ open }) => useOpenedOnce(open), { initialProps: { open: opens[0] } });
    const seen = [result.current];
    for (const open of opens.slice(1)) {
      rerender({ open });
      seen.push(result.current);
    }
    expect(seen).toEqual(rendered);
  });
});
