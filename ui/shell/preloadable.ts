// A component whose code is fetched on demand, once, and can be asked for ahead of its first
// render. Rendered after its code arrived it draws at once; before, it suspends like any lazy
// component (React then holds back the reveal for a while, hence the asking ahead).
import { lazy, type ComponentType } from 'react';

export interface Preloadable<P> {
  /** Fetches the code (once; again after a failure). */
  load(): Promise<{ default: ComponentType<P> }>;
  /**
   * The component itself when its code is already here, else a lazy stand-in. Pick it once
   * per mount and keep it: switching between the two would mount the component afresh.
   */
  component(): ComponentType<P>;
}

export function preloadable<P>(fetchCode: () => Promise<ComponentType<P>>): Preloadable<P> {
  let pending: Promise<{ default: ComponentType<P> }> | null = null;
  let loaded: ComponentType<P> | null = null;
  const load = () => {
    pending ??= fetchCode().then(
      (component) => {
        loaded = component;
        return { default: component };
      },
      (error: unknown) => {
        pending = null;
        throw error;
      },
    );
    return pending;
  };
  const Lazy = lazy(load);
  return { load, component: () => loaded ?? Lazy };
}
