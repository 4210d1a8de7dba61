// The parts of the window that are loaded on first show. Each waits in an empty place of
// its own name, and a part that fails to load shows a reload offer in that place only.
import { lazy, Suspense, type ComponentType, type LazyExoticComponent } from 'react';
import { LoadErrorBoundary } from './LoadErrorBoundary';

export const EditorRegion = lazy(() => import('../editor/EditorPane'));
export const TodoRegion = lazy(() => import('../todo/TodoPanel'));
export const SearchRegion = lazy(() => import('./slots/SearchSlot'));
export const OutlineRegion = lazy(() => import('./slots/OutlineSlot'));
export const PaletteRegion = lazy(() => import('./slots/PaletteSlot'));

export interface LazyRegionProps {
  region: string;
  component: LazyExoticComponent<ComponentType>;
  resetKey?: string;
  hidden?: boolean;
}

export function LazyRegion({ region, component: Part, resetKey, hidden }: LazyRegionProps) {
  return (
    <LoadErrorBoundary resetKey={resetKey}>
      <Suspense fallback={<div className="region-slot" data-region={region} hidden={hidden} />}>
        <Part />
      </Suspense>
    </LoadErrorBoundary>
  );
}
