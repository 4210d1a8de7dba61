// A link card: the site's name and address; a click opens it in the system's browser.
import { memo, useEffect, useRef, useState } from 'react';
import type { NodeProps } from '@xyflow/react';
import { openExternalUrl } from '../../shell/openExternalUrl';
import { messages } from '../../shell/messages';
import type { CanvasCard } from '../canvasFormat';
import { updateCardData } from '../canvasGraphEdits';
import { useCanvas } from '../canvasContext';
import { canvasTexts } from '../canvasTexts';
import { CardFrame } from './CardFrame';
import { ColorButton } from './ColorButton';
import { hostName, normalizeLink } from './links';

export const LinkCard = memo(function LinkCard({ id, data, selected }: NodeProps<CanvasCard>) {
  const { session } = useCanvas();
  const url = data.url ?? '';
  // A link card made with no address asks for one at once, one time only.
  const [editing, setEditing] = useState(url === '');
  const [draft, setDraft] = useState(url);
  const field = useRef<HTMLInputElement>(null);
  const host = hostName(url);

  useEffect(() => {
    if (editing) field.current?.select();
  }, [editing]);

  const store = () => {
    setEditing(false);
    const next = normalizeLink(draft);
    if (draft.trim() !== '' && next !== url) session.edit((graph) => updateCardData(graph, id, { url: next }));
  };
  const open = () => {
    if (url.trim() !== '') void openExternalUrl(normalizeLink(url));
  };

  return (
    <CardFrame id={id} kind="link" selected={selected} color={data.resolvedColor} onDoubleClick={() => { setDraft(url); setEditing(true); }}>
      <div className="canvas-card__header">
        <span className="canvas-link__host" title={url}>{host ?? (url === '' ? canvasTexts.noUrl : url)}</span>
        {selected && (
          <>
            <button type="button" className="nodrag" title={canvasTexts.editUrl} onClick={() => { setDraft(url); setEditing(true); }}>✎</button>
            <ColorButton target={{ kind: 'card', id }} clearable={data.color !== undefined} />
          </>
        )}
        {url !== '' && (
          <button type="button" className="nodrag" title={messages.CANVAS_LINK_OPEN} aria-label={messages.CANVAS_LINK_OPEN} onClick={open}>↗</button>
        )}
      </div>
      {editing ? (
        <input
          ref={field}
          className="canvas-card__field nodrag"
          placeholder={canvasTexts.linkFieldPlaceholder}
          value={draft}
          onChange={(event) => setDraft(event.target.value)}
          onBlur={store}
          onKeyDown={(event) => {
            if (event.key === 'Enter') store();
            if (event.key === 'Escape') {
              setDraft(url);
              setEditing(false);
            }
          }}
        />
      ) : (
        <div
          className="canvas-card__body canvas-link"
          role="link"
          tabIndex={0}
          onClick={open}
          onKeyDown={(event) => event.key === 'Enter' && open()}
        >
          <span className="canvas-link__name">{host ?? ''}</span>
          <span className="canvas-link__url">{url === '' ? canvasTexts.setUrl : url}</span>
        </div>
      )}
    </CardFrame>
  );
});
