// A group: a tinted frame with a title bar that folds it to its bar and back.
import { memo, useEffect, useState } from 'react';
import type { NodeProps } from '@xyflow/react';
import { messages } from '../../shell/messages';
import type { CanvasCard } from '../canvasFormat';
import { toggleGroup, updateCardData } from '../canvasGraphEdits';
import { useCanvas } from '../canvasContext';
import { canvasTexts } from '../canvasTexts';
import { CardFrame } from './CardFrame';
import { ColorButton } from './ColorButton';

export const GroupCard = memo(function GroupCard({ id, data, selected }: NodeProps<CanvasCard>) {
  const { session } = useCanvas();
  const label = data.label ?? '';
  const [draft, setDraft] = useState(label);
  useEffect(() => setDraft(label), [label]);
  const collapsed = data.isCollapsed === true;
  const fold = () => session.edit((graph) => toggleGroup(graph, id));
  const storeLabel = (value: string) => {
    if (value !== label) session.edit((graph) => updateCardData(graph, id, { label: value === '' ? undefined : value }));
  };
  const style =
    data.background === undefined
      ? undefined
      : {
          backgroundImage: `url("${encodeURI(data.background)}")`,
          backgroundPosition: 'center',
          backgroundRepeat: data.backgroundStyle === 'repeat' ? 'repeat' : 'no-repeat',
          backgroundSize: data.backgroundStyle === 'repeat' ? 'auto' : data.backgroundStyle === 'ratio' ? 'contain' : 'cover',
        };
  return (
    <CardFrame
      id={id}
      kind="group"
      selected={selected}
      color={data.resolvedColor}
      resizable={!collapsed}
      className={collapsed ? 'is-collapsed' : ''}
      style={style}
      onDoubleClick={fold}
    >
      <div className="canvas-group__bar">
        <button
          type="button"
          className="nodrag"
          title={collapsed ? canvasTexts.expandGroup : canvasTexts.collapseGroup}
          aria-label={collapsed ? canvasTexts.expandGroup : canvasTexts.collapseGroup}
          onClick={(event) => {
            event.stopPropagation();
            fold();
          }}
        >
          {collapsed ? '▸' : '▾'}
        </button>
        {selected ? (
          <input
            className="canvas-group__label nodrag"
            placeholder={messages.CANVAS_GROUP_LABEL_PLACEHOLDER}
            value={draft}
            onChange={(event) => setDraft(event.target.value)}
            onBlur={(event) => storeLabel(event.currentTarget.value)}
            onDoubleClick={(event) => event.stopPropagation()}
            onKeyDown={(event) => {
              if (event.key === 'Enter') event.currentTarget.blur();
              if (event.key === 'Escape') {
                setDraft(label);
                // The restored label must not be stored by the blur that follows.
                event.currentTarget.value = label;
              }
            }}
          />
        ) : (
          <span className="canvas-group__label">{label}</span>
        )}
        {selected && <ColorButton target={{ kind: 'card', id }} clearable={data.color !== undefined} />}
      </div>
    </CardFrame>
  );
});
