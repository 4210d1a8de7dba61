// Long lists drawn a window at a time (the file tree, the to-do list): rows of known heights
// stacked top to bottom, the rows a scrolled view overlaps, and where that view stands.
import { useCallback, useLayoutEffect, useState, type RefObject } from 'react';

export interface StackLayout {
  /** Where each row starts. */
  tops: number[];
  heights: number[];
  total: number;
}

/** Stacks `rows` top to bottom, each `heightOf` tall after `gapAbove` of empty space. */
export function stackRows<Row>(
  rows: readonly Row[],
  heightOf: (row: Row) => number,
  gapAbove: (row: Row) => number = () => 0,
): StackLayout {
  const tops: number[] = new Array(rows.length);
  const heights: number[] = new Array(rows.length);
  let y = 0;
  rows.forEach((row, index) => {
    y += gapAbove(row);
    tops[index] = y;
    heights[index] = heightOf(row);
    y += heights[index];
  });
  return { tops, heights, total: y };
}

/** The indices of the rows that overlap [from, to), as a half-open range. */
export function rangeInView(layout: StackLayout, from: number, to: number): [start: number, end: number] {
  const { tops, heights } = layout;
  // First row whose bottom lies below `from`.
  let low = 0;
  let high = tops.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (tops[mid] + heights[mid] <= from) low = mid + 1;
    else high = mid;
  }
  const start = low;
  high = tops.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (tops[mid] < to) low = mid + 1;
    else high = mid;
  }
  return [start, low];
}

/**
 * The scroll position and height of `container`, measured on mount, on resize, whenever
 * `remeasureOn` changes (the element may come and go with them) and on each `measure` call
 * (wire it to the scroll event).
 */
export function useScrollViewport(
  container: RefObject<HTMLElement | null>,
  remeasureOn: readonly unknown[] = [],
): { top: number; height: number; measure: () => void } {
  const [viewport, setViewport] = useState({ top: 0, height: 0 });
  const measure = useCallback(() => {
    const element = container.current;
    if (element) setViewport({ top: element.scrollTop, height: element.clientHeight });
  }, [container]);

  useLayoutEffect(() => {
    const element = container.current;
    if (!element) return;
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
    // The caller's list has a fixed length: one entry per condition that swaps the element.
  }, [measure, ...remeasureOn]);

  // Without a measured height (first frame, or no layout at all) the window's height serves.
  return { top: viewport.top, height: viewport.height || window.innerHeight, measure };
}
