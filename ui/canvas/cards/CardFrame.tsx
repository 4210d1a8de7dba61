// What every card has: four side handles to draw arrows from, resize handles while selected,
// and an outline in its colour.
import type { CSSProperties, ReactNode } from 'react';
import { Handle, NodeResizer, Position } from '@xyflow/react';
import type { CardKind } from '../canvasFormat';
import { SIZE_LIMITS } from '../canvasGraphEdits';
import { useCanvas } from '../canvasContext';

const SIDES: Array<[string, Position]> = [
  ['top', Position.Top],
  ['right', Position.Right],
  ['bottom', Position.Bottom],
  ['left', Position.Left],
];

export function CardFrame(props: {
  id: string;
  kind: CardKind;
  selected: boolean;
  color: string | undefined;
  resizable?: boolean;
  className?: string;
  style?: CSSProperties;
  onDoubleClick?: () => void;
  children: ReactNode;
}) {
  const { session, narrow } = useCanvas();
  const limits = SIZE_LIMITS[props.kind];
  const style: CSSProperties = { ...props.style };
  if (props.color) (style as Record<string, string>)['--card-color'] = props.color;
  return (
    <div
      className={`canvas-card canvas-card--${props.kind} ${props.selected ? 'is-selected' : ''} ${props.className ?? ''}`}
      data-card-id={props.id}
      style={style}
      onDoubleClick={(event) => {
        if (!props.onDoubleClick) return;
        event.stopPropagation();
        props.onDoubleClick();
      }}
    >
      <NodeResizer
        isVisible={props.selected && props.resizable !== false && !narrow}
        {...limits}
        onResizeStart={() => session.snapshot()}
      />
      {SIDES.map(([side, position]) => (
        <Handle key={side} id={`handle-${side}`} type="source" position={position} className="canvas-handle" isConnectable={!narrow} />
      ))}
      {props.children}
    </div>
  );
}
