// The dotted grid behind the cards: a dot every `gap` units of the plane, `size` units across,
// scaled with the zoom. The library's own background is a pattern whose offset is rewritten
// on every frame of a pan, so the whole window is repainted each frame; a software compositor
// beside a large canvas cannot afford that. Here the dots are painted once per zoom on a layer
// one gap larger than the window each way, and a pan only moves that layer, which the
// compositor does alone.
import { useViewport } from '@xyflow/react';
import type { CSSProperties } from 'react';

export interface CanvasDotsProps {
  gap: number;
  size: number;
  color: string;
}

/** Where the dot layer goes so that its dots, a tile's centre each, sit on the plane's grid. */
export function dotLayerOffset(translation: number, tile: number): number {
  // In (-tile, 0]: the layer always covers the window, whatever the translation.
  const phase = (((translation - tile / 2) % tile) + tile) % tile;
  return phase === 0 ? 0 : phase - tile;
}

export function CanvasDots({ gap, size, color }: CanvasDotsProps) {
  const { x, y, zoom } = useViewport();
  const tile = gap * zoom || 1;
  const radius = (size * zoom) / 2;
  const layer: CSSProperties = {
    position: 'absolute',
    top: 0,
    left: 0,
    width: `calc(100% + ${2 * tile}px)`,
    height: `calc(100% + ${2 * tile}px)`,
    backgroundImage: `radial-gradient(circle, ${color} ${radius}px, transparent ${radius + 0.5}px)`,
    backgroundSize: `${tile}px ${tile}px`,
    transform: `translate(${dotLayerOffset(x, tile)}px, ${dotLayerOffset(y, tile)}px)`,
    willChange: 'transform',
  };
  return (
    <div className="react-flow__background canvas-dots">
      <div style={layer} />
    </div>
  );
}
