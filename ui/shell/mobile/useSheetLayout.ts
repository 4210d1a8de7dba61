// The sheet's detent offsets for the current screen, recomputed when the window or the
// visual viewport is resized or the phone is turned.
import { useEffect, useState } from 'react';
import { sheetLayout, type SheetLayout } from './sheetGeometry';

/** The safe-area insets as the page's `--safe-top` and `--safe-bottom` resolve them. */
function safeAreaInsets(): { safeTop: number; safeBottom: number } {
  const probe = document.createElement('div');
  probe.style.cssText =
    'position:fixed;visibility:hidden;pointer-events:none;padding-top:var(--safe-top);padding-bottom:var(--safe-bottom)';
  document.body.appendChild(probe);
  const style = getComputedStyle(probe);
  const insets = { safeTop: parseFloat(style.paddingTop) || 0, safeBottom: parseFloat(style.paddingBottom) || 0 };
  probe.remove();
  return insets;
}

export function measureSheetLayout(): SheetLayout {
  const viewportHeight = window.visualViewport?.height ?? window.innerHeight;
  return sheetLayout({ viewportHeight, ...safeAreaInsets() });
}

export function useSheetLayout(): SheetLayout {
  const [layout, setLayout] = useState(measureSheetLayout);
  useEffect(() => {
    const update = () =>
      setLayout((current) => {
        const next = measureSheetLayout();
        const same =
          next.viewportHeight === current.viewportHeight &&
          next.safeBottom === current.safeBottom &&
          next.offsets.full === current.offsets.full;
        return same ? current : next;
      });
    const viewport = window.visualViewport;
    window.addEventListener('resize', update);
    window.addEventListener('orientationchange', update);
    viewport?.addEventListener('resize', update);
    return () => {
      window.removeEventListener('resize', update);
      window.removeEventListener('orientationchange', update);
      viewport?.removeEventListener('resize', update);
    };
  }, []);
  return layout;
}
