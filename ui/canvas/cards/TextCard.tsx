// A text card: its Markdown, or a text area while it is edited (double-click).
import { memo, useEffect, useMemo, useRef, useState } from 'react';
import type { NodeProps } from '@xyflow/react';
import { messages } from '../../shell/messages';
import type { CanvasCard } from '../canvasFormat';
import { updateCardData } from '../canvasGraphEdits';
import { useCanvas } from '../canvasContext';
import { canvasTexts } from '../canvasTexts';
import { CardFrame } from './CardFrame';
import { Markdown } from './Markdown';
import { ColorButton } from './ColorButton';
import { firstLine, fitOutline, outlineTextWidth, shownPart, useFarAway } from './zoomDetail';

/** How long after opening a click outside the card starts ending the edit. */
const OUTSIDE_CLICK_ARMING_MS = 50;
/** The card's side padding and borders, which the zoomed-out outline's line must stay inside. */
const OUTLINE_INSET = 2 * 10 + 2 * 1;
/** Cards at least this tall hold the outline's line with its padding, so it needs no clip. */
const OUTLINE_MIN_HEIGHT = 40;

export const TextCard = memo(function TextCard({ id, data, selected, width, height }: NodeProps<CanvasCard>) {
  const { session } = useCanvas();
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState('');
  const field = useRef<HTMLTextAreaElement>(null);
  const card = useRef<HTMLDivElement>(null);
  const text = data.text ?? '';
  const farAway = useFarAway();
  const outline = useMemo(
    () => (farAway ? (width ? fitOutline(firstLine(text), width - OUTLINE_INSET, outlineTextWidth) : firstLine(text)) : ''),
    [farAway, text, width],
  );
  // A fitted outline on an unselected card stays inside it unclipped (see the stylesheet).
  const unclipped = farAway && !editing && !selected && outline !== '' && !!width && (height ?? 0) >= OUTLINE_MIN_HEIGHT;

  const finish = () => {
    setEditing(false);
    if (draft !== text) session.edit((graph) => updateCardData(graph, id, { text: draft }));
  };
  const finishRef = useRef(finish);
  finishRef.current = finish;

  useEffect(() => {
    if (!editing) return;
    const area = field.current;
    if (area) {
      area.focus();
      area.setSelectionRange(area.value.length, area.value.length);
    }
    let armed = false;
    const arming = setTimeout(() => (armed = true), OUTSIDE_CLICK_ARMING_MS);
    const outside = (event: PointerEvent) => {
      if (armed && card.current && !card.current.contains(event.target as Node)) finishRef.current();
    };
    document.addEventListener('pointerdown', outside, true);
    return () => {
      clearTimeout(arming);
      document.removeEventListener('pointerdown', outside, true);
    };
  }, [editing]);

  return (
    <CardFrame
      id={id}
      kind="text"
      selected={selected}
      color={data.resolvedColor}
      className={unclipped ? 'is-outline' : undefined}
      onDoubleClick={() => {
        setDraft(text);
        setEditing(true);
      }}
    >
      <div ref={card} className="canvas-card__body">
        {selected && !editing && <ColorButton target={{ kind: 'card', id }} clearable={data.color !== undefined} />}
        {editing ? (
          <textarea
            ref={field}
            className="canvas-card__editor nodrag nowheel"
            placeholder={canvasTexts.textPlaceholder}
            value={draft}
            onChange={(event) => setDraft(event.target.value)}
            onBlur={finish}
            onKeyDown={(event) => {
              if (event.key === 'Escape') {
                event.preventDefault();
                finish();
              }
            }}
          />
        ) : text === '' ? (
          <div className="canvas-card__placeholder">{messages.CANVAS_NODE_PLACEHOLDER}</div>
        ) : farAway ? (
          <div className="canvas-card__outline">{outline}</div>
        ) : (
          <Markdown text={shownPart(text, width, height)} />
        )}
      </div>
    </CardFrame>
  );
});
