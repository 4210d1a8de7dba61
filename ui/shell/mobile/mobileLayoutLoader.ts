// The narrow-screen layout's code, fetched once. Start-up asks for it as soon as it knows the
// screen is narrow, in parallel with the frame, so the first render can draw the layout at once:
// a lazy component always suspends on its first render, and React holds back the reveal of
// suspended content for a while after its fallback was shown.
import { lazy, type ComponentType } from 'react';
import type { MobileLayoutProps } from '../MobileLayout';

type Layout = ComponentType<Partial<MobileLayoutProps>>;

let pending: Promise<{ default: Layout }> | null = null;
let loaded: Layout | null = null;

/** Fetches the layout's module (once; again after a failure). */
export function loadMobileLayout(): Promise<{ default: Layout }> {
  pending ??= import('../MobileLayout').then(
    (module) => {
      loaded = module.default;
      return module;
    },
    (error: unknown) => {
      pending = null;
      throw error;
    },
  );
  return pending;
}

const LazyMobileLayout = lazy(loadMobileLayout);

/**
 * The layout itself when its code is already here, else a lazy stand-in. Pick it once per
 * frame and keep it: switching between the two would mount the layout afresh.
 */
export function mobileLayoutComponent(): Layout {
  return loaded ?? LazyMobileLayout;
}
