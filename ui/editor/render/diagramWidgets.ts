// Mermaid blocks drawn as diagrams in place: the diagram field, the theme that follows the
// preferences, and the look of the widgets.
import type { Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { diagramField } from './diagramField';
import { diagramThemeField, diagramThemeSync } from './diagramTheme';

const color = (name: string, alpha?: number) =>
  alpha === undefined ? `hsl(var(--color-${name}))` : `hsl(var(--color-${name}) / ${alpha})`;

const diagramLook = EditorView.theme({
  '.cm-lp-mermaid-widget': {
    position: 'relative',
    margin: '0.5rem 0',
    padding: '0.75rem',
    border: `1px solid ${color('border', 0.6)}`,
    borderRadius: '0.5rem',
  },
  '.cm-lp-mermaid-svg': {
    display: 'flex',
    flexDirection: 'column',
    alignItems: 'center',
    overflowX: 'auto',
  },
  '.cm-lp-mermaid-svg > svg': { maxWidth: '100%', height: 'auto' },
  '.cm-lp-mermaid-status': { color: color('muted'), fontSize: '0.85em', textAlign: 'center' },
  '.cm-lp-mermaid-reload': {
    marginTop: '0.5rem',
    padding: '0.25rem 0.75rem',
    font: 'inherit',
    fontSize: '0.85em',
    color: color('foreground'),
    backgroundColor: color('surface'),
    border: `1px solid ${color('border')}`,
    borderRadius: '0.375rem',
    cursor: 'pointer',
  },
  '.cm-lp-mermaid-btn-group': {
    position: 'absolute',
    top: '0.5rem',
    right: '0.5rem',
    zIndex: '1',
    display: 'flex',
    gap: '0.25rem',
    opacity: '0',
    pointerEvents: 'none',
    transition: 'opacity 120ms ease',
  },
  // An error keeps the buttons in sight: the way to the source is "Edit".
  '.cm-lp-mermaid-widget:hover .cm-lp-mermaid-btn-group, .cm-lp-mermaid-error .cm-lp-mermaid-btn-group': {
    opacity: '1',
    pointerEvents: 'auto',
  },
  '.cm-lp-mermaid-toggle': {
    display: 'inline-flex',
    alignItems: 'center',
    gap: '0.3rem',
    padding: '0.2rem 0.5rem',
    font: 'inherit',
    fontSize: '0.75rem',
    lineHeight: '1.4',
    color: color('muted'),
    backgroundColor: color('background', 0.9),
    border: `1px solid ${color('border')}`,
    borderRadius: '0.375rem',
    cursor: 'pointer',
  },
  '.cm-lp-mermaid-toggle:hover': { color: color('foreground') },
  '.cm-lp-mermaid-error-title': { color: color('destructive'), fontWeight: '500', alignSelf: 'stretch' },
  '.cm-lp-mermaid-error-message': {
    alignSelf: 'stretch',
    margin: '0.35rem 0 0',
    fontFamily: 'var(--font-mono)',
    fontSize: '0.75rem',
    color: color('muted'),
    whiteSpace: 'pre-wrap',
    overflowWrap: 'anywhere',
  },
  '.cm-lp-mermaid-edit-toggle-container': {
    float: 'right',
    position: 'sticky',
    top: '0',
    height: '0',
    zIndex: '1',
  },
});

export const diagramWidgets: Extension = [diagramThemeField, diagramThemeSync, diagramField, diagramLook];
