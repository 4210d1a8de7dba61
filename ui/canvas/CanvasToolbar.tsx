// The canvas toolbar: history, adding cards, zoom and the view switches.
import { useState } from 'react';
import { messages } from '../shell/messages';
import { canvasTexts } from './canvasTexts';

export interface CanvasToolbarProps {
  canUndo: boolean;
  canRedo: boolean;
  minimap: boolean;
  grid: boolean;
  onUndo(): void;
  onRedo(): void;
  onAddText(): void;
  onAddLink(url: string): void;
  onAddGroup(): void;
  onZoomIn(): void;
  onZoomOut(): void;
  onFitView(): void;
  onToggleMinimap(): void;
  onToggleGrid(): void;
}

function Tool({ label, onClick, disabled, active, children }: { label: string; onClick(): void; disabled?: boolean; active?: boolean; children: string }) {
  return (
    <button
      type="button"
      className={`canvas-toolbar__button ${active ? 'is-active' : ''}`}
      title={label}
      aria-label={label}
      aria-pressed={active}
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

export function CanvasToolbar(props: CanvasToolbarProps) {
  const [linkOpen, setLinkOpen] = useState(false);
  const [link, setLink] = useState('');
  const addLink = () => {
    if (link.trim() === '') return;
    props.onAddLink(link.trim());
    setLink('');
    setLinkOpen(false);
  };
  return (
    <div className="canvas-toolbar" role="toolbar">
      <div className="canvas-toolbar__group">
        <Tool label={messages.CANVAS_TOOLBAR_UNDO} onClick={props.onUndo} disabled={!props.canUndo}>↶</Tool>
        <Tool label={messages.CANVAS_TOOLBAR_REDO} onClick={props.onRedo} disabled={!props.canRedo}>↷</Tool>
      </div>
      <div className="canvas-toolbar__group">
        <Tool label={messages.CANVAS_TOOLBAR_ADD_TEXT} onClick={props.onAddText}>T</Tool>
        <Tool label={messages.CANVAS_TOOLBAR_ADD_LINK} onClick={() => setLinkOpen((open) => !open)} active={linkOpen}>🔗</Tool>
        <Tool label={messages.CANVAS_TOOLBAR_ADD_GROUP} onClick={props.onAddGroup}>▢</Tool>
        {linkOpen && (
          <span className="canvas-toolbar__link">
            <input
              autoFocus
              placeholder={canvasTexts.linkPlaceholder}
              value={link}
              onChange={(event) => setLink(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === 'Enter') addLink();
                if (event.key === 'Escape') {
                  setLink('');
                  setLinkOpen(false);
                }
              }}
            />
            <button type="button" disabled={link.trim() === ''} onClick={addLink}>
              {canvasTexts.addLink}
            </button>
          </span>
        )}
      </div>
      <div className="canvas-toolbar__group">
        <Tool label={messages.CANVAS_TOOLBAR_ZOOM_IN} onClick={props.onZoomIn}>+</Tool>
        <Tool label={messages.CANVAS_TOOLBAR_ZOOM_OUT} onClick={props.onZoomOut}>−</Tool>
        <Tool label={messages.CANVAS_TOOLBAR_FIT_VIEW} onClick={props.onFitView}>⤢</Tool>
      </div>
      <div className="canvas-toolbar__group">
        <Tool label={messages.CANVAS_TOOLBAR_TOGGLE_MINIMAP} onClick={props.onToggleMinimap} active={props.minimap}>▣</Tool>
        <Tool label={messages.CANVAS_TOOLBAR_TOGGLE_GRID} onClick={props.onToggleGrid} active={props.grid}>⋯</Tool>
      </div>
    </div>
  );
}
