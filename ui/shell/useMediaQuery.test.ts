// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { motionDuration, REDUCED_MOTION_QUERY } from './useMediaQuery';

/** A window whose media queries match only the ones listed; none at all when `matching` is null. */
function mediaQueries(matching: string[] | null) {
  vi.stubGlobal(
    'matchMedia',
    matching === null ? undefined : (query: string) => ({ matches: matching.includes(query), media: query }),
  );
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('motionDuration', () => {
  it.each<[string, string[] | null, number]>([
    ['less motion asked for: none', [REDUCED_MOTION_QUERY], 0],
    ['another query matching: the full time', ['(max-width: 768px)'], 300],
    ['nothing matching: the full time', [], 300],
    ['no media queries at all: the full time', null, 300],
  ])('%s', (_label, matching, expected) => {
    mediaQueries(matching);
    expect(motionDuration(300)).toBe(expected);
  });
});
