import { Facet } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { WidgetType } from '@codemirror/view';
import { iconElement, maximizeIcon } from './icons';
import { IMAGE_FAILED_TEXT, IMAGE_FULLSCREEN_TITLE } from './richTexts';

/**
 * Whether pictures with http(s) addresses are drawn. Off by default; the last value
 * given wins, so a compartment holding `remoteImagePreview.of(on)` switches it.
 */
export const remoteImagePreview = Facet.define<boolean, boolean>({
  combine: (values) => (values.length > 0 ? values[values.length - 1] : false),
});

export interface ViewedImage {
  src: string;
  alt: string;
}

/**
 * Opens a picture in the full-screen viewer. Without a handler the widgets offer no
 * full-screen button; the last handler given wins.
 */
export const imageViewer = Facet.define<
  (image: ViewedImage) => void,
  ((image: ViewedImage) => void) | null
>({
  combine: (values) => (values.length > 0 ? values[values.length - 1] : null),
});

// Sources larger than this are embedded data, unreadable and uneditable as text.
export const LARGE_IMAGE_SOURCE = 4096;

const REMOTE_SOURCE = /^(https?:)?\/\//i;
const PICTURE_ADDRESS = /\.(png|jpe?g|gif|webp|svg)(\?.*)?$/i;

/**
 * Whether an image with address `url` is drawn as a picture. Protocol-relative
 * addresses ("//host/x.png") count as remote, so turning the preview off keeps every
 * remote request away.
 */
export function drawsPicture(url: string, remotePreview: boolean): boolean {
  if (url === '') return false;
  if (!REMOTE_SOURCE.test(url)) return true;
  return remotePreview && PICTURE_ADDRESS.test(url);
}

// Remote pictures already seen load from cache: no placeholder flashes when a widget is
// redrawn. Embedded data is never kept here.
const loadedSources = new Set<string>();

const PLACEHOLDER_HEIGHT = 200;

export class ImageWidget extends WidgetType {
  constructor(
    readonly src: string,
    readonly alt: string,
  ) {
    super();
  }

  override eq(other: ImageWidget): boolean {
    return other.src === this.src && other.alt === this.alt;
  }

  override get estimatedHeight(): number {
    return PLACEHOLDER_HEIGHT;
  }

  toDOM(view: EditorView): HTMLElement {
    const wrapper = document.createElement('span');
    wrapper.className = 'cm-lp-image-wrapper';
    const img = document.createElement('img');
    img.className = 'cm-lp-image';
    img.alt = this.alt;
    img.draggable = false;

    let skeleton: HTMLElement | null = null;
    if (REMOTE_SOURCE.test(this.src) && !loadedSources.has(this.src)) {
      skeleton = document.createElement('span');
      skeleton.className = 'cm-lp-image-skeleton';
      img.hidden = true;
      wrapper.appendChild(skeleton);
    }
    img.addEventListener('load', () => {
      if (skeleton) loadedSources.add(this.src);
      skeleton?.remove();
      img.hidden = false;
      view.requestMeasure();
    });
    img.addEventListener('error', () => {
      const box = document.createElement('span');
      box.className = 'cm-lp-image-error';
      box.textContent = this.alt || IMAGE_FAILED_TEXT;
      wrapper.replaceChildren(box);
      view.requestMeasure();
    });
    wrapper.appendChild(img);

    const openViewer = view.state.facet(imageViewer);
    if (openViewer) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'cm-lp-image-fullscreen-btn';
      button.title = IMAGE_FULLSCREEN_TITLE;
      button.setAttribute('aria-label', IMAGE_FULLSCREEN_TITLE);
      button.appendChild(iconElement(maximizeIcon));
      button.addEventListener('mousedown', (event) => event.preventDefault());
      button.addEventListener('click', (event) => {
        event.preventDefault();
        openViewer({ src: this.src, alt: this.alt });
      });
      wrapper.appendChild(button);
    }
    // Set last, so a cached picture that loads at once finds its listeners in place.
    img.src = this.src;
    return wrapper;
  }

  override ignoreEvent(event: Event): boolean {
    // A click on the picture puts the caret on its line; the button handles its own.
    return (event.target as Element | null)?.closest?.('.cm-lp-image-fullscreen-btn') != null;
  }
}
