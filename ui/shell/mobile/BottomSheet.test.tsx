// @vitest-environment jsdom
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MobileSheetDetent } from '../preferencesStore';
import { BottomSheet, SETTLE_MS } from './BottomSheet';
import { sheetLayout } from './sheetGeometry';

const LAYOUT = sheetLayout({ viewportHeight: 1000, safeTop: 0, safeBottom: 0 });

function mount(detent: MobileSheetDetent) {
  const onDetentChange = vi.fn();
  const onClose = vi.fn();
  const view = (current: MobileSheetDetent) => (
    <BottomSheet
      detent={current}
      layout={LAYOUT}
      label="Quick access"
      pagingEnabled
      onDetentChange={onDetentChange}
      onClose={onClose}
    >
      <button type="button">inside</button>
    </BottomSheet>
  );
  const { container, rerender } = render(view(detent));
  const sheet = container.querySelector<HTMLElement>('.bottom-sheet')!;
  return { sheet, onDetentChange, onClose, setDetent: (next: MobileSheetDetent) => rerender(view(next)) };
}

const offsetOf = (sheet: HTMLElement) => Number(/translate3d\(0, ([\d.-]+)px/.exec(sheet.style.transform)?.[1]);

/** A finger from y `from` to `to` in `steps` moves, `stepMs` apart. */
function drag(sheet: HTMLElement, from: number, to: number, steps: number, stepMs: number) {
  const pointer = { isPrimary: true, pointerType: 'touch', pointerId: 1, clientX: 200 };
  fireEvent.pointerDown(sheet, { ...pointer, clientY: from });
  for (let i = 1; i <= steps; i++) {
    act(() => vi.advanceTimersByTime(stepMs));
    fireEvent.pointerMove(sheet, { ...pointer, clientY: from + ((to - from) * i) / steps });
  }
  fireEvent.pointerUp(sheet, { ...pointer, clientY: to });
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the bottom sheet component', () => {
  it('rests at its detent and reports the detent a drag settles on once the settle is over', () => {
    const { sheet, onDetentChange, onClose } = mount('half');
    expect(offsetOf(sheet)).toBe(450);
    // Slowly up by 380 px: 70 px from the top, nearest to full.
    drag(sheet, 600, 220, 10, 100);
    expect(offsetOf(sheet)).toBe(LAYOUT.offsets.full);
    expect(sheet.style.transition).toContain(`${SETTLE_MS}ms`);
    expect(onDetentChange).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(SETTLE_MS));
    expect(onDetentChange).toHaveBeenCalledWith('full');
    expect(onClose).not.toHaveBeenCalled();
  });

  it('closes on a fast flick down and comes back to rest at its detent', () => {
    const { sheet, onDetentChange, onClose } = mount('half');
    drag(sheet, 500, 800, 6, 5);
    expect(offsetOf(sheet)).toBe(LAYOUT.offsets.peek + 1000);
    act(() => vi.advanceTimersByTime(SETTLE_MS));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onDetentChange).not.toHaveBeenCalled();
    expect(offsetOf(sheet)).toBe(450);
  });

  it('drops a settle that a detent set from outside overtook', () => {
    const { sheet, onDetentChange, setDetent } = mount('half');
    drag(sheet, 600, 220, 10, 100);
    setDetent('peek');
    act(() => vi.advanceTimersByTime(SETTLE_MS * 2));
    expect(onDetentChange).not.toHaveBeenCalled();
    expect(offsetOf(sheet)).toBe(LAYOUT.offsets.peek);
  });

  it('leaves taps, and presses in the home-gesture zone, alone', () => {
    const { sheet, onDetentChange, onClose } = mount('half');
    drag(sheet, 600, 603, 1, 50);
    drag(sheet, 995, 500, 5, 50);
    act(() => vi.advanceTimersByTime(SETTLE_MS));
    expect([onDetentChange.mock.calls, onClose.mock.calls]).toEqual([[], []]);
    expect(offsetOf(sheet)).toBe(450);
  });
});
