// The look of the rendered tables and of the grid. Colours come from the palette variables of
// ui/style.css, which switch with the theme.
import { EditorView } from '@codemirror/view';

const color = (name: string, alpha?: number) =>
  alpha === undefined ? `hsl(var(--color-${name}))` : `hsl(var(--color-${name}) / ${alpha})`;

const cellBorder = `1px solid ${color('border')}`;

const rendered = {
  '.cm-lp-table-widget': { display: 'block', width: '100%', overflowX: 'auto' },
  '.cm-lp-table-widget table': { borderCollapse: 'collapse', width: '100%', lineHeight: '1.7' },
  '.cm-lp-table-widget th, .cm-lp-table-widget td': {
    border: cellBorder,
    padding: '0.1em 0.6em',
    textAlign: 'left',
    verticalAlign: 'top',
  },
  '.cm-lp-table-widget th': { fontWeight: '600', textAlign: 'center', backgroundColor: color('surface', 0.6) },
  '.cm-lp-table-widget tbody tr:nth-child(even)': { backgroundColor: color('surface', 0.3) },
  '.cm-lp-table-widget a': { color: color('accent'), textDecoration: 'underline', cursor: 'pointer' },
  '.cm-lp-table-error': { color: color('destructive') },
};

const grid = {
  '.cm-lp-table-edit-wrapper': { position: 'relative', display: 'block', width: '100%' },
  // Text areas size to their columns, not to their text, so the columns share the width
  // alike either way; the fixed layout spares the browser measuring every cell to find that.
  '.cm-lp-table-editable': { borderCollapse: 'collapse', width: '100%', lineHeight: '1.7', tableLayout: 'fixed' },
  '.cm-lp-table-editable th, .cm-lp-table-editable td': {
    border: cellBorder,
    padding: '0',
    textAlign: 'left',
    verticalAlign: 'top',
  },
  '.cm-lp-table-editable th': { fontWeight: '600', backgroundColor: color('surface', 0.6) },
  '.cm-lp-table-editable tbody tr:nth-child(even)': { backgroundColor: color('surface', 0.3) },
  '.cm-table-cell-input': {
    display: 'block',
    width: '100%',
    boxSizing: 'border-box',
    resize: 'none',
    overflow: 'hidden',
    border: 'none',
    outline: 'none',
    backgroundColor: 'transparent',
    color: 'inherit',
    padding: '0.1em 0.6em',
    margin: '0',
    font: 'inherit',
    lineHeight: '1.7',
    minHeight: '1.7em',
  },
  '.cm-table-cell-input:focus': { backgroundColor: color('accent', 0.05) },
  // A cell whose field is not made yet, drawn as the field would draw its text.
  '.cm-table-cell-text': {
    boxSizing: 'border-box',
    padding: '0.1em 0.6em',
    minHeight: '1.7em',
    lineHeight: '1.7',
    whiteSpace: 'pre-wrap',
    overflowWrap: 'break-word',
    cursor: 'text',
  },
  '.cm-table-raw-edit-btn': {
    position: 'absolute',
    top: '0',
    right: '0',
    zIndex: '1',
    fontSize: '0.72em',
    lineHeight: '1.4',
    padding: '0.1em 0.6em',
    color: color('muted'),
    backgroundColor: color('surface'),
    border: cellBorder,
    borderRadius: '0 0 0 0.375rem',
    opacity: '0.65',
    cursor: 'pointer',
  },
  '.cm-table-raw-edit-btn:hover': { opacity: '1', color: color('accent') },
};

export const tableTheme = EditorView.theme({ ...rendered, ...grid });
