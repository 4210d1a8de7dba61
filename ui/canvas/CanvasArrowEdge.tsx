// An arrow: a Bézier curve between two card sides, its label, and a field to edit the label.
import { memo, useEffect, useState } from 'react';
import { BaseEdge, EdgeLabelRenderer, getBezierPath, type EdgeProps } from '@xyflow/react';
import type { CanvasArrow } from './canvasFormat';
import { setArrowLabel } from './canvasGraphEdits';
import { useCanvas } from './canvasContext';
import { canvasTexts } from './canvasTexts';

/** How the board asks an arrow to edit its label (double-click on the line, its menu). */
const labelEditors = new Map<string, () => void>();

export function editArrowLabel(id: string): void {
  labelEditors.get(id)?.();
}

export const CanvasArrowEdge = memo(function CanvasArrowEdge(props: EdgeProps<CanvasArrow>) {
  const { session } = useCanvas();
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState('');
  const [path, labelX, labelY] = getBezierPath({ ...props, curvature: 0.25 });
  const label = props.data?.label ?? '';
  const color = props.data?.resolvedColor;

  const startEditing = () => {
    setDraft(label);
    setEditing(true);
  };
  useEffect(() => {
    labelEditors.set(props.id, startEditing);
    return () => {
      if (labelEditors.get(props.id) === startEditing) labelEditors.delete(props.id);
    };
  });

  const store = (value: string) => {
    setEditing(false);
    if (value.trim() !== label) session.edit((graph) => setArrowLabel(graph, props.id, value));
  };

  return (
    <>
      <BaseEdge
        id={props.id}
        path={path}
        markerStart={props.markerStart}
        markerEnd={props.markerEnd}
        interactionWidth={20}
        className="canvas-arrow"
        style={{ stroke: color, strokeWidth: props.selected ? 3 : 2 }}
      />
      {/* A label layer only where there is a label: a large canvas has thousands of arrows. */}
      {(label !== '' || editing) && (
      <EdgeLabelRenderer>
        <div
          className="canvas-arrow__label nodrag nopan"
          data-arrow-id={props.id}
          style={{ transform: `translate(-50%, -50%) translate(${labelX}px, ${labelY}px)` }}
          onDoubleClick={startEditing}
        >
          {editing ? (
            <input
              autoFocus
              className="canvas-arrow__field"
              placeholder={canvasTexts.edgeLabelPlaceholder}
              value={draft}
              onChange={(event) => setDraft(event.target.value)}
              onBlur={(event) => store(event.currentTarget.value)}
              onKeyDown={(event) => {
                if (event.key === 'Enter') event.currentTarget.blur();
                if (event.key === 'Escape') {
                  event.currentTarget.value = label;
                  setDraft(label);
                  setEditing(false);
                }
              }}
            />
          ) : (
            <span>{label}</span>
          )}
        </div>
      </EdgeLabelRenderer>
      )}
    </>
  );
});
