// The full-screen viewer of diagrams and pictures: the drawing over a dark veil, dragged to
// pan, zoomed with the wheel around the pointer or with the keyboard, closed with Escape.
import { iconElement } from '../rich/icons';
import { closeIcon } from './diagramIcons';
import { VIEWER_CLOSE_TITLE, VIEWER_HINT } from './diagramTexts';
import { handleRenderedLinkClick, sanitizeSvg } from './markdownHtml';
import './fullscreenViewer.css';

export const MIN_ZOOM = 0.1;
export const MAX_ZOOM = 10;
const WHEEL_IN = 1.1;
const WHEEL_OUT = 0.9;
const KEY_ZOOM = 1.15;
const KEY_PAN = 60;
const UNKNOWN_SIZE = { width: 800, height: 600 };

const clampZoom = (scale: number) => Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, scale));

interface ViewerParts {
  overlayClass: string;
  wrapperClass: string;
  content: Element;
}

/** Closes the viewer; closing twice does nothing. */
export type CloseViewer = () => void;

function openViewer({ overlayClass, wrapperClass, content }: ViewerParts): {
  wrapper: HTMLElement;
  close: CloseViewer;
  centre(width: number, height: number): void;
} {
  const overlay = document.createElement('div');
  overlay.className = overlayClass;
  overlay.setAttribute('role', 'dialog');
  overlay.setAttribute('aria-modal', 'true');
  overlay.tabIndex = -1;

  const wrapper = document.createElement('div');
  wrapper.className = wrapperClass;
  wrapper.appendChild(content);

  const closeButton = document.createElement('button');
  closeButton.type = 'button';
  closeButton.className = 'mermaid-fs-close';
  closeButton.title = VIEWER_CLOSE_TITLE;
  closeButton.setAttribute('aria-label', VIEWER_CLOSE_TITLE);
  closeButton.appendChild(iconElement(closeIcon, 18));

  const hint = document.createElement('div');
  hint.className = 'mermaid-fs-hint';
  hint.textContent = VIEWER_HINT;

  overlay.append(wrapper, closeButton, hint);

  let x = 0;
  let y = 0;
  let scale = 1;
  const apply = () => {
    wrapper.style.transform = `translate(${x}px, ${y}px) scale(${scale})`;
  };

  let drag: { pointerX: number; pointerY: number; x: number; y: number } | null = null;
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || closeButton.contains(event.target as Node)) return;
    event.preventDefault();
    drag = { pointerX: event.clientX, pointerY: event.clientY, x, y };
    overlay.classList.add('is-dragging');
  };
  const onMouseMove = (event: MouseEvent) => {
    if (!drag) return;
    x = drag.x + event.clientX - drag.pointerX;
    y = drag.y + event.clientY - drag.pointerY;
    apply();
  };
  const onMouseUp = () => {
    drag = null;
    overlay.classList.remove('is-dragging');
  };
  const onWheel = (event: WheelEvent) => {
    event.preventDefault();
    if (event.deltaY === 0) return;
    const next = clampZoom(scale * (event.deltaY > 0 ? WHEEL_OUT : WHEEL_IN));
    // The point of the content under the pointer stays under it.
    x = event.clientX - ((event.clientX - x) / scale) * next;
    y = event.clientY - ((event.clientY - y) / scale) * next;
    scale = next;
    apply();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    switch (event.key) {
      case 'Escape':
        close();
        break;
      case 'ArrowLeft':
        x += KEY_PAN;
        break;
      case 'ArrowRight':
        x -= KEY_PAN;
        break;
      case 'ArrowUp':
        y += KEY_PAN;
        break;
      case 'ArrowDown':
        y -= KEY_PAN;
        break;
      case '+':
      case '=':
        scale = clampZoom(scale * KEY_ZOOM);
        break;
      case '-':
        scale = clampZoom(scale / KEY_ZOOM);
        break;
      default:
        return;
    }
    // The editor underneath does not see the keys the viewer used.
    event.preventDefault();
    event.stopPropagation();
    apply();
  };

  const previousFocus = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  let open = true;
  const close = () => {
    if (!open) return;
    open = false;
    window.removeEventListener('keydown', onKeyDown, true);
    window.removeEventListener('mousemove', onMouseMove);
    window.removeEventListener('mouseup', onMouseUp);
    overlay.removeEventListener('mousedown', onMouseDown);
    overlay.removeEventListener('wheel', onWheel);
    closeButton.removeEventListener('click', close);
    wrapper.removeEventListener('click', handleRenderedLinkClick);
    wrapper.removeEventListener('auxclick', handleRenderedLinkClick);
    overlay.remove();
    previousFocus?.focus({ preventScroll: true });
  };

  window.addEventListener('keydown', onKeyDown, true);
  window.addEventListener('mousemove', onMouseMove);
  window.addEventListener('mouseup', onMouseUp);
  // A drawing's links leave through the opener, never in the page.
  wrapper.addEventListener('click', handleRenderedLinkClick);
  wrapper.addEventListener('auxclick', handleRenderedLinkClick);
  overlay.addEventListener('mousedown', onMouseDown);
  // Not passive: the page behind must not scroll.
  overlay.addEventListener('wheel', onWheel, { passive: false });
  closeButton.addEventListener('click', close);
  document.body.appendChild(overlay);
  overlay.focus({ preventScroll: true });

  return {
    wrapper,
    close,
    centre(width, height) {
      x = (window.innerWidth - width) / 2;
      y = (window.innerHeight - height) / 2;
      scale = 1;
      apply();
    },
  };
}

/** The width and height of an SVG's view box, or null without a usable one. */
function viewBoxSize(svg: Element): { width: number; height: number } | null {
  const parts = (svg.getAttribute('viewBox') ?? '').trim().split(/[\s,]+/).map(Number);
  if (parts.length !== 4 || parts.some((n) => !Number.isFinite(n)) || parts[2] <= 0 || parts[3] <= 0) return null;
  return { width: parts[2], height: parts[3] };
}

/** Shows a diagram's SVG full screen, fitted into three quarters of the window. */
export function openSvgViewer(svg: string): CloseViewer {
  const holder = document.createElement('div');
  holder.innerHTML = sanitizeSvg(svg);
  const drawing = holder.querySelector('svg');
  const viewer = openViewer({
    overlayClass: 'mermaid-fs-overlay',
    wrapperClass: 'mermaid-fs-svg-wrapper',
    content: drawing ?? holder,
  });
  const size = (drawing && viewBoxSize(drawing)) ?? UNKNOWN_SIZE;
  const scale = Math.min((0.75 * window.innerWidth) / size.width, (0.75 * window.innerHeight) / size.height, 1);
  const width = Math.round(size.width * scale);
  const height = Math.round(size.height * scale);
  if (drawing) {
    drawing.style.removeProperty('max-width');
    drawing.setAttribute('width', String(width));
    drawing.setAttribute('height', String(height));
  }
  viewer.centre(width, height);
  return viewer.close;
}

/** Shows a picture full screen, fitted into four fifths of the window once it has loaded. */
export function openImageViewer(src: string, alt: string): CloseViewer {
  const image = document.createElement('img');
  image.className = 'img-fs-img';
  image.alt = alt;
  image.draggable = false;
  const viewer = openViewer({ overlayClass: 'img-fs-overlay', wrapperClass: 'img-fs-img-wrapper', content: image });
  let fitted = false;
  const fit = () => {
    if (fitted) return;
    fitted = true;
    const known = image.naturalWidth > 0 && image.naturalHeight > 0;
    const width = known ? image.naturalWidth : UNKNOWN_SIZE.width;
    const height = known ? image.naturalHeight : UNKNOWN_SIZE.height;
    const scale = Math.min((0.8 * window.innerWidth) / width, (0.8 * window.innerHeight) / height, 1);
    const shownWidth = Math.round(width * scale);
    const shownHeight = Math.round(height * scale);
    image.style.width = `${shownWidth}px`;
    image.style.height = `${shownHeight}px`;
    viewer.centre(shownWidth, shownHeight);
  };
  image.addEventListener('load', fit, { once: true });
  image.addEventListener('error', fit, { once: true });
  image.src = src;
  if (image.complete && image.naturalWidth > 0) fit();
  return viewer.close;
}
