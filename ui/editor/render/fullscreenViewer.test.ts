// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { openImageViewer, openSvgViewer } from './fullscreenViewer';

// jsdom's window is 1024 × 768.
const closers: (() => void)[] = [];

afterEach(() => {
  while (closers.length) closers.pop()!();
  document.body.replaceChildren();
  vi.restoreAllMocks();
});

function openSvg(svg = '<svg viewBox="0 0 2000 1000"><rect width="10" height="10"/></svg>') {
  const close = openSvgViewer(svg);
  closers.push(close);
  return close;
}

/** The content's translation and scale, read back from its transform. */
function placement(selector = '.mermaid-fs-svg-wrapper'): { x: number; y: number; scale: number } {
  const transform = document.querySelector<HTMLElement>(selector)!.style.transform;
  const match = /^translate\((-?[\d.e-]+)px, (-?[\d.e-]+)px\) scale\(([\d.e-]+)\)$/.exec(transform);
  if (!match) throw new Error(`unexpected transform "${transform}"`);
  return { x: Number(match[1]), y: Number(match[2]), scale: Number(match[3]) };
}

const overlay = () => document.querySelector<HTMLElement>('.mermaid-fs-overlay')!;

function wheel(deltaY: number, clientX = 512, clientY = 384): WheelEvent {
  const event = new WheelEvent('wheel', { deltaY, clientX, clientY, bubbles: true, cancelable: true });
  overlay().dispatchEvent(event);
  return event;
}

function key(name: string): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true });
  document.body.dispatchEvent(event);
  return event;
}

describe('the full-screen viewer of a diagram', () => {
  it.each([
    ['a wide diagram is shrunk into three quarters of the window', '<svg viewBox="0 0 2000 1000" style="max-width: 2000px"></svg>', 768, 384],
    ['a small one keeps its size', '<svg viewBox="0 0 100 50"></svg>', 100, 50],
    ['without a view box it counts as 800 × 600', '<svg></svg>', 768, 576],
  ])('%s and is centred', (_name, svg, width, height) => {
    openSvg(svg);
    const drawing = document.querySelector('.mermaid-fs-svg-wrapper > svg') as SVGSVGElement;
    expect([drawing.getAttribute('width'), drawing.getAttribute('height')]).toEqual([String(width), String(height)]);
    expect(drawing.style.maxWidth).toBe('');
    expect(placement()).toEqual({ x: (1024 - width) / 2, y: (768 - height) / 2, scale: 1 });
    expect(overlay().querySelector('.mermaid-fs-close')?.getAttribute('title')).toBe('Close (Esc)');
    expect(overlay().querySelector('.mermaid-fs-hint')?.textContent).toBe(
      'Drag to pan · Scroll or +/− to zoom · Arrow keys to navigate · Esc to close',
    );
  });

  it('shows the diagram sanitised', () => {
    openSvg('<svg viewBox="0 0 10 10" onload="alert(1)"><script>alert(2)</script><rect/></svg>');
    expect(overlay().querySelector('script')).toBeNull();
    expect(overlay().querySelector('[onload]')).toBeNull();
    expect(overlay().querySelector('rect')).not.toBeNull();
  });

  it('zooms with the wheel by 1.1 and 0.9 around the pointer, never beyond 10× and the page never scrolls', () => {
    openSvg();
    const before = placement();
    // The content point under the pointer before the zoom...
    const pointer = { x: 300, y: 200 };
    const point = { x: (pointer.x - before.x) / before.scale, y: (pointer.y - before.y) / before.scale };
    expect(wheel(-1, pointer.x, pointer.y).defaultPrevented).toBe(true);
    const after = placement();
    expect(after.scale).toBeCloseTo(1.1);
    // ...is still under it after.
    expect(after.x + point.x * after.scale).toBeCloseTo(pointer.x);
    expect(after.y + point.y * after.scale).toBeCloseTo(pointer.y);
    wheel(1, pointer.x, pointer.y);
    expect(placement().scale).toBeCloseTo(0.99);

    const scales: number[] = [];
    for (let i = 0; i < 30; i++) {
      wheel(-100);
      scales.push(placement().scale);
    }
    expect(Math.max(...scales)).toBeLessThanOrEqual(10);
    expect(scales[scales.length - 1]).toBe(10);
    for (let i = 0; i < 60; i++) wheel(100);
    expect(placement().scale).toBeCloseTo(0.1);
  });

  it('pans with the arrow keys and zooms with "+", "=" and "-" keeping the translation, "-" stopping at 0.1×', () => {
    openSvg();
    const start = placement();
    for (const [name, dx, dy] of [
      ['ArrowLeft', 60, 0],
      ['ArrowRight', -60, 0],
      ['ArrowUp', 0, 60],
      ['ArrowDown', 0, -60],
    ] as const) {
      const event = key(name);
      expect(event.defaultPrevented).toBe(true);
      expect(placement()).toEqual({ x: start.x + dx, y: start.y + dy, scale: 1 });
      key(name === 'ArrowLeft' ? 'ArrowRight' : name === 'ArrowRight' ? 'ArrowLeft' : name === 'ArrowUp' ? 'ArrowDown' : 'ArrowUp');
    }
    key('+');
    key('=');
    expect(placement()).toEqual({ x: start.x, y: start.y, scale: expect.closeTo(1.15 * 1.15) });
    const scales: number[] = [];
    for (let i = 0; i < 30; i++) {
      key('-');
      scales.push(placement().scale);
    }
    expect(Math.min(...scales)).toBeGreaterThanOrEqual(0.1);
    expect(scales[scales.length - 1]).toBe(0.1);
    expect(placement()).toMatchObject({ x: start.x, y: start.y });
    // Keys the viewer does not use pass through.
    expect(key('a').defaultPrevented).toBe(false);
  });

  it('pans while the mouse is dragged, but not from the close button', () => {
    openSvg();
    const start = placement();
    overlay().dispatchEvent(new MouseEvent('mousedown', { button: 0, clientX: 10, clientY: 10, bubbles: true }));
    expect(overlay().classList.contains('is-dragging')).toBe(true);
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 40, clientY: 30 }));
    expect(placement()).toEqual({ x: start.x + 30, y: start.y + 20, scale: 1 });
    window.dispatchEvent(new MouseEvent('mouseup', {}));
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 400, clientY: 300 }));
    expect(placement()).toEqual({ x: start.x + 30, y: start.y + 20, scale: 1 });

    const closeButton = overlay().querySelector('.mermaid-fs-close')!;
    closeButton.dispatchEvent(new MouseEvent('mousedown', { button: 0, clientX: 1000, clientY: 20, bubbles: true }));
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 0, clientY: 0 }));
    expect(placement()).toEqual({ x: start.x + 30, y: start.y + 20, scale: 1 });
  });

  it.each([
    ['Escape', () => key('Escape')],
    ['the close button', () => overlay().querySelector<HTMLButtonElement>('.mermaid-fs-close')!.click()],
  ])('closes with %s, removing the overlay and every listener it added', (_name, close) => {
    const added: [EventTarget, string, unknown][] = [];
    const removed: [EventTarget, string, unknown][] = [];
    for (const target of [window, document, EventTarget.prototype]) {
      const add = target.addEventListener;
      const remove = target.removeEventListener;
      vi.spyOn(target, 'addEventListener').mockImplementation(function (this: EventTarget, type, listener, options) {
        const viewers = this === window || this === document || (this instanceof Element && this.closest('.mermaid-fs-overlay'));
        if (viewers) added.push([this, type, listener]);
        return add.call(this, type, listener, options);
      });
      vi.spyOn(target, 'removeEventListener').mockImplementation(function (this: EventTarget, type, listener, options) {
        removed.push([this, type, listener]);
        return remove.call(this, type, listener, options);
      });
    }
    const focused = document.createElement('button');
    document.body.appendChild(focused);
    focused.focus();
    openSvg();
    expect(document.activeElement).toBe(overlay());
    const windowListeners = added.filter(([target]) => target === window);
    expect(windowListeners.map(([, type]) => type).sort()).toEqual(['keydown', 'mousemove', 'mouseup']);

    close();
    expect(document.querySelector('.mermaid-fs-overlay')).toBeNull();
    const kept = added.filter(
      ([target, type, listener]) => !removed.some(([t, ty, l]) => t === target && ty === type && l === listener),
    );
    expect(kept.map(([target, type]) => `${target === window ? 'window' : (target as Node).nodeName} ${type}`)).toEqual([]);
    expect(added.filter(([target]) => target !== window).length).toBeGreaterThan(0);
    expect(document.activeElement).toBe(focused);
    // Later keys reach the page untouched.
    expect(key('Escape').defaultPrevented).toBe(false);
    expect(key('+').defaultPrevented).toBe(false);
  });
});

describe('the full-screen viewer of a picture', () => {
  it('fits a loaded picture into four fifths of the window, centred', () => {
    vi.spyOn(HTMLImageElement.prototype, 'naturalWidth', 'get').mockReturnValue(4000);
    vi.spyOn(HTMLImageElement.prototype, 'naturalHeight', 'get').mockReturnValue(1000);
    closers.push(openImageViewer('https://example.com/wide.png', 'A wide picture'));
    const image = document.querySelector<HTMLImageElement>('.img-fs-overlay .img-fs-img-wrapper > img.img-fs-img')!;
    expect(image.alt).toBe('A wide picture');
    image.dispatchEvent(new Event('load'));
    // min(0.8 × 1024 / 4000, 0.8 × 768 / 1000, 1) = 0.2048
    expect([image.style.width, image.style.height]).toEqual(['819px', '205px']);
    expect(placement('.img-fs-img-wrapper')).toEqual({ x: (1024 - 819) / 2, y: (768 - 205) / 2, scale: 1 });
  });

  it('takes 800 × 600 for a picture without a size, and closes with Escape', () => {
    closers.push(openImageViewer('data:image/svg+xml,<svg/>', ''));
    const image = document.querySelector<HTMLImageElement>('.img-fs-img')!;
    image.dispatchEvent(new Event('error'));
    expect([image.style.width, image.style.height]).toEqual(['800px', '600px']);
    key('Escape');
    expect(document.querySelector('.img-fs-overlay')).toBeNull();
  });
});
