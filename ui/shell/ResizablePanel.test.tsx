// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { clampWidth, LEFT_PANEL_LIMITS, ResizablePanel, RIGHT_PANEL_LIMITS } from './ResizablePanel';

afterEach(() => {
  cleanup();
  document.body.removeAttribute('style');
});

function Panel({ side, start, onResize }: { side: 'left' | 'right'; start: number; onResize: (px: number) => void }) {
  const [width, setWidth] = useState(start);
  const limits = side === 'left' ? LEFT_PANEL_LIMITS : RIGHT_PANEL_LIMITS;
  return (
    <ResizablePanel
      side={side}
      region="panel"
      width={width}
      limits={limits}
      onResize={(px) => {
        setWidth(px);
        onResize(px);
      }}
    />
  );
}

/** Renders a panel laid out at `rendered` px and returns its parts. */
function setup(side: 'left' | 'right', rendered: number) {
  const onResize = vi.fn();
  const { container } = render(<Panel side={side} start={rendered} onResize={onResize} />);
  const panel = container.querySelector<HTMLElement>('[data-region="panel"]')!;
  vi.spyOn(panel, 'getBoundingClientRect').mockReturnValue({ width: rendered } as DOMRect);
  return { panel, handle: screen.getByRole('separator'), onResize };
}

function drag(handle: HTMLElement, fromX: number, toXs: number[]) {
  fireEvent.mouseDown(handle, { button: 0, clientX: fromX });
  for (const x of toXs) fireEvent.mouseMove(window, { clientX: x });
  fireEvent.mouseUp(window, { clientX: toXs.at(-1) });
}

describe('resizable panels', () => {
  it.each<[string, 'left' | 'right', number, number, number, number]>([
    ['left panel widened by the pointer distance', 'left', 256, 300, 350, 306],
    ['left panel dragged far right stops at 400', 'left', 256, 300, 2000, 400],
    ['left panel dragged far left stops at 160', 'left', 256, 300, -500, 160],
    ['right panel widened when dragged left', 'right', 320, 900, 860, 360],
    ['right panel dragged far left stops at 440', 'right', 320, 900, -1000, 440],
    ['right panel dragged far right stops at 200', 'right', 320, 900, 2000, 200],
  ])('%s', (_case, side, start, fromX, toX, expected) => {
    const { panel, handle, onResize } = setup(side, start);
    drag(handle, fromX, [toX]);
    expect(onResize).toHaveBeenLastCalledWith(expected);
    expect(panel.style.width).toBe(`${expected}px`);
  });

  it('measures every move from the start of the drag, not from the last move', () => {
    const { handle, onResize } = setup('left', 200);
    drag(handle, 100, [150, 130, 90]);
    expect(onResize.mock.calls.map(([px]) => px)).toEqual([250, 230, 190]);
  });

  it('starts from the rendered width, not the stored one', () => {
    const onResize = vi.fn();
    const { container } = render(<Panel side="left" start={256} onResize={onResize} />);
    const panel = container.querySelector<HTMLElement>('[data-region="panel"]')!;
    vi.spyOn(panel, 'getBoundingClientRect').mockReturnValue({ width: 180 } as DOMRect);
    drag(screen.getByRole('separator'), 0, [10]);
    expect(onResize).toHaveBeenLastCalledWith(190);
  });

  it('shows the column-resize cursor and turns text selection off only while dragging', () => {
    const { handle, onResize } = setup('left', 256);
    document.body.style.cursor = 'wait';
    fireEvent.mouseDown(handle, { button: 0, clientX: 0 });
    expect(document.body.style.cursor).toBe('col-resize');
    expect(document.body.style.userSelect).toBe('none');
    fireEvent.mouseUp(window);
    expect(document.body.style.cursor).toBe('wait');
    expect(document.body.style.userSelect).toBe('');
    // After the mouse is up, moving it resizes nothing.
    fireEvent.mouseMove(window, { clientX: 50 });
    expect(onResize).not.toHaveBeenCalled();
  });

  it('ignores other mouse buttons', () => {
    const { handle, onResize } = setup('left', 256);
    fireEvent.mouseDown(handle, { button: 2, clientX: 0 });
    fireEvent.mouseMove(window, { clientX: 50 });
    expect(onResize).not.toHaveBeenCalled();
    expect(document.body.style.cursor).toBe('');
  });

  it('gives the page its cursor back when unmounted mid-drag', () => {
    const { handle } = setup('right', 320);
    fireEvent.mouseDown(handle, { button: 0, clientX: 0 });
    cleanup();
    expect(document.body.style.cursor).toBe('');
    expect(document.body.style.userSelect).toBe('');
  });

  it.each<[number, number]>([
    [159.6, 160],
    [256.4, 256],
    [399.5, 400],
    [401, 400],
  ])('clamps %s to the whole pixel %s', (input, expected) => {
    expect(clampWidth(input, LEFT_PANEL_LIMITS)).toBe(expected);
  });
});
