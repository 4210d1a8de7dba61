// A file card: a note of the workspace rendered as Markdown, a picture, or the file's name.
import { memo, useEffect, useState } from 'react';
import type { NodeProps } from '@xyflow/react';
import { editorStore } from '../../editor/editorStore';
import { messages } from '../../shell/messages';
import { prefersReducedMotion } from '../../shell/useMediaQuery';
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import { ENCRYPTED_PLACEHOLDER } from '../../workspace/fileSystemStore';
import type { CanvasCard } from '../canvasFormat';
import { CardFrame } from './CardFrame';
import { ColorButton } from './ColorButton';
import { Markdown } from './Markdown';
import { useFarAway } from './zoomDetail';

const IMAGE = /\.(png|jpe?g|gif|svg|webp|bmp|ico)$/i;
const NOTE = /\.(md|markdown|mdx|txt)$/i;
const SUBPATH_SCROLL_DELAY_MS = 100;

function baseName(file: string): string {
  return file.split(/[\\/]/).pop() ?? file;
}

type Body = { state: 'loading' } | { state: 'error' } | { state: 'text'; text: string };

function NoteBody({ file, subpath }: { file: string; subpath?: string }) {
  const cached = useFileSystemStore((s) => s.fileContents[file]);
  const [body, setBody] = useState<Body>(cached === undefined ? { state: 'loading' } : { state: 'text', text: cached });
  const [place, setPlace] = useState<HTMLDivElement | null>(null);

  useEffect(() => {
    if (cached !== undefined) {
      setBody({ state: 'text', text: cached });
      return;
    }
    let current = true;
    useFileSystemStore
      .getState()
      .openFile(file)
      .then((text) => current && setBody({ state: 'text', text }))
      .catch(() => current && setBody({ state: 'error' }));
    return () => {
      current = false;
    };
  }, [file, cached]);

  useEffect(() => {
    if (!subpath || !place || body.state !== 'text') return;
    const timer = setTimeout(() => {
      const anchor = subpath.replace(/^#/, '');
      const slug = anchor.toLowerCase().replace(/\s+/g, '-');
      const target = place.querySelector(`[id="${CSS.escape(anchor)}"]`) ?? place.querySelector(`[id="${CSS.escape(slug)}"]`);
      target?.scrollIntoView({ behavior: prefersReducedMotion() ? 'auto' : 'smooth', block: 'start' });
    }, SUBPATH_SCROLL_DELAY_MS);
    return () => clearTimeout(timer);
  }, [subpath, place, body]);

  if (body.state === 'loading') return <div className="canvas-card__status"><span className="canvas-spinner" />{messages.CANVAS_FILE_LOADING}</div>;
  if (body.state === 'error') return <div className="canvas-card__status">{messages.CANVAS_FILE_LOAD_ERROR}</div>;
  // A locked note shows nothing of its text.
  if (body.text === ENCRYPTED_PLACEHOLDER) return <div className="canvas-card__status">🔒</div>;
  if (body.text.trim() === '') return <div className="canvas-card__status">{messages.CANVAS_FILE_EMPTY}</div>;
  return (
    <div ref={setPlace} className="canvas-card__scroll nowheel">
      <Markdown text={body.text} />
    </div>
  );
}

function ImageBody({ file }: { file: string }) {
  const [failed, setFailed] = useState(false);
  if (failed) return <div className="canvas-card__status">{messages.CANVAS_FILE_IMAGE_ERROR}</div>;
  return <img className="canvas-card__image" src={file} alt={baseName(file)} onError={() => setFailed(true)} />;
}

export const FileCard = memo(function FileCard({ id, data, selected }: NodeProps<CanvasCard>) {
  const file = data.file ?? '';
  const name = baseName(file);
  const farAway = useFarAway();
  return (
    <CardFrame id={id} kind="file" selected={selected} color={data.resolvedColor}>
      <div className="canvas-card__header">
        <span className="canvas-file__icon" aria-hidden>{IMAGE.test(file) ? '🖼' : NOTE.test(file) ? '📄' : '📁'}</span>
        <span className="canvas-file__name" title={file}>{name}</span>
        {data.subpath && <span className="canvas-file__subpath">{data.subpath}</span>}
        {selected && <ColorButton target={{ kind: 'card', id }} clearable={data.color !== undefined} />}
        <button
          type="button"
          className="nodrag"
          title={messages.CANVAS_FILE_OPEN}
          aria-label={messages.CANVAS_FILE_OPEN}
          onClick={() => editorStore.getState().openFile(file, name)}
        >
          ↗
        </button>
      </div>
      <div className="canvas-card__body">
        {farAway ? null : IMAGE.test(file) ? (
          <ImageBody file={file} />
        ) : NOTE.test(file) ? (
          <NoteBody file={file} subpath={data.subpath} />
        ) : (
          <div className="canvas-card__status canvas-file__other"><span aria-hidden>📄</span>{name}</div>
        )}
      </div>
    </CardFrame>
  );
});
