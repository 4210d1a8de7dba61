// The open canvas as its cards and arrows reach it.
import { createContext, useContext } from 'react';
import type { CanvasSession } from './canvasSession';

export interface CanvasEnvironment {
  session: CanvasSession;
  /** Narrow screens: nothing is added, dragged, connected, selected or deleted. */
  narrow: boolean;
  openColorPicker(target: ColorTarget, at: { x: number; y: number }, clearable: boolean): void;
}

export type ColorTarget = { kind: 'card' | 'arrow'; id: string };

export const CanvasContext = createContext<CanvasEnvironment | null>(null);

export function useCanvas(): CanvasEnvironment {
  const environment = useContext(CanvasContext);
  if (environment === null) throw new Error('useCanvas outside a canvas');
  return environment;
}
