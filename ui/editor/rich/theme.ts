// The look of the editor and of every rich-presentation class. Colours come from the
// palette variables of ui/style.css, which switch with the root's "light"/"dark"
// class, so one theme serves both.
import { HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { EditorView } from '@codemirror/view';
import { tags } from '@lezer/highlight';

const color = (name: string, alpha?: number) =>
  alpha === undefined ? `hsl(var(--color-${name}))` : `hsl(var(--color-${name}) / ${alpha})`;

const MONO = 'var(--font-mono)';

const headings = {
  '.cm-lp-h1': { fontSize: '2em', fontWeight: '700', lineHeight: '1.3', color: color('foreground') },
  '.cm-lp-h2': { fontSize: '1.5em', fontWeight: '600', lineHeight: '1.35', color: color('foreground') },
  '.cm-lp-h3': { fontSize: '1.25em', fontWeight: '600', lineHeight: '1.4' },
  '.cm-lp-h4': { fontSize: '1.1em', fontWeight: '600', lineHeight: '1.45' },
  '.cm-lp-h5': {
    fontSize: '1em',
    fontWeight: '600',
    lineHeight: '1.5',
    textTransform: 'uppercase',
    letterSpacing: '0.02em',
  },
  '.cm-lp-h6': {
    fontSize: '0.85em',
    fontWeight: '600',
    lineHeight: '1.5',
    color: color('muted'),
    textTransform: 'uppercase',
    letterSpacing: '0.04em',
  },
};

const inline = {
  '.cm-lp-bold': { fontWeight: '700' },
  '.cm-lp-italic': { fontStyle: 'italic' },
  '.cm-lp-strikethrough': { textDecoration: 'line-through', opacity: '0.6' },
  '.cm-lp-highlight': { backgroundColor: color('accent', 0.25), borderRadius: '0.15em' },
  '.cm-lp-code': {
    fontFamily: MONO,
    fontSize: '0.9em',
    backgroundColor: color('surface'),
    padding: '0.1em 0.35em',
    borderRadius: '0.25em',
    color: color('accent'),
  },
  // Nested code inside a heading or a link keeps its own size.
  '.cm-lp-code .cm-lp-code': { fontSize: 'inherit', padding: '0' },
  '.cm-lp-link': {
    color: color('accent'),
    textDecoration: 'underline',
    textUnderlineOffset: '2px',
    cursor: 'pointer',
  },
  '.cm-lp-url': { color: color('muted') },
  '.cm-lp-syntax': { color: color('muted'), opacity: '0.5' },
  '.cm-lp-header-syntax': { color: color('accent'), opacity: '0.4' },
  '.cm-lp-task-marker': { color: color('warning'), fontWeight: '600' },
};

const blocks = {
  '.cm-lp-blockquote': { borderLeft: `3px solid ${color('accent')}`, paddingLeft: '1rem' },
  '.cm-lp-hr-widget': {
    display: 'block',
    width: '100%',
    borderTop: `1px solid ${color('border')}`,
    margin: '0.5rem 0',
    height: '0',
    verticalAlign: 'middle',
  },
  '.cm-lp-bullet': {
    color: color('accent'),
    fontWeight: '700',
    fontSize: '1.1em',
    lineHeight: '1',
  },
  '.cm-lp-code-block-line': {
    backgroundColor: color('surface'),
    fontFamily: MONO,
    fontSize: '0.9em',
    borderLeft: `3px solid ${color('accent', 0.3)}`,
    // A hairline frame keeps the block visible where the surface is as light as the page.
    borderRight: `1px solid ${color('border', 0.6)}`,
    paddingLeft: '1rem',
  },
  '.cm-lp-code-block-first': {
    position: 'relative',
    borderTopLeftRadius: '0.5rem',
    borderTopRightRadius: '0.5rem',
    borderTop: `1px solid ${color('border', 0.6)}`,
    paddingTop: '0.25rem',
  },
  '.cm-lp-code-block-last': {
    borderBottomLeftRadius: '0.5rem',
    borderBottomRightRadius: '0.5rem',
    borderBottom: `1px solid ${color('border', 0.6)}`,
    paddingBottom: '0.25rem',
  },
  '.cm-code-block-copy-btn': {
    position: 'absolute',
    top: '0.35rem',
    right: '0.5rem',
    width: '1.75rem',
    height: '1.75rem',
    display: 'inline-flex',
    alignItems: 'center',
    justifyContent: 'center',
    padding: '0',
    color: color('muted'),
    backgroundColor: color('surface'),
    border: `1px solid ${color('border')}`,
    borderRadius: '0.375rem',
    cursor: 'pointer',
    opacity: '0',
    pointerEvents: 'none',
    transition: 'opacity 120ms ease',
  },
  '.cm-code-block-hovered .cm-code-block-copy-btn': { opacity: '1', pointerEvents: 'auto' },
  '.cm-code-block-copy-btn:hover': { color: color('foreground') },
  '.cm-code-block-copy-btn.copied': {
    color: color('success'),
    backgroundColor: color('success', 0.1),
  },
};

// Drawn with gradients so the tick takes the page's background colour in either theme.
const tick = color('background');
const checkbox = {
  '.cm-lp-checkbox': {
    appearance: 'none',
    WebkitAppearance: 'none',
    boxSizing: 'border-box',
    display: 'inline-block',
    width: '1em',
    height: '1em',
    margin: '0 0.1em',
    padding: '0',
    verticalAlign: '-0.15em',
    border: `2px solid ${color('warning')}`,
    borderRadius: '0.2em',
    backgroundColor: 'transparent',
    backgroundRepeat: 'no-repeat',
    cursor: 'pointer',
  },
  '.cm-lp-checkbox:checked': {
    backgroundColor: color('warning'),
    backgroundImage: [
      `linear-gradient(to top right, transparent 38%, ${tick} 38%, ${tick} 62%, transparent 62%)`,
      `linear-gradient(to bottom right, transparent 40%, ${tick} 40%, ${tick} 60%, transparent 60%)`,
    ].join(', '),
    backgroundSize: '35% 35%, 55% 70%',
    backgroundPosition: '8% 62%, 85% 22%',
  },
  '.cm-lp-checkbox.in-progress': {
    backgroundColor: color('warning', 0.3),
    backgroundImage: `linear-gradient(${color('warning')}, ${color('warning')})`,
    backgroundSize: '60% 2px',
    backgroundPosition: 'center',
  },
  '.cm-lp-checkbox:focus-visible': { outline: `2px solid ${color('accent')}`, outlineOffset: '1px' },
};

const images = {
  '.cm-lp-image-wrapper': {
    display: 'block',
    position: 'relative',
    padding: '0.5rem 0',
    width: 'fit-content',
    maxWidth: '100%',
  },
  '.cm-lp-image': {
    display: 'block',
    maxWidth: '100%',
    maxHeight: '400px',
    objectFit: 'contain',
    borderRadius: '0.5rem',
    border: `1px solid ${color('border')}`,
    userSelect: 'none',
    WebkitUserDrag: 'none',
  },
  '.cm-lp-image-skeleton': {
    display: 'block',
    width: 'min(100%, 320px)',
    height: '200px',
    borderRadius: '0.5rem',
    backgroundColor: color('surface'),
    border: `1px solid ${color('border')}`,
    animation: 'cm-lp-image-pulse 1.4s ease-in-out infinite',
  },
  '@keyframes cm-lp-image-pulse': {
    '0%, 100%': { opacity: '1' },
    '50%': { opacity: '0.55' },
  },
  '@media (prefers-reduced-motion: reduce)': {
    '.cm-lp-image-skeleton': { animation: 'none' },
  },
  '.cm-lp-image-error': {
    display: 'inline-block',
    padding: '0.5rem 0.75rem',
    color: color('muted'),
    fontStyle: 'italic',
    fontSize: '0.85em',
    border: `1px dashed ${color('border')}`,
    borderRadius: '0.375rem',
  },
  '.cm-lp-image-fullscreen-btn': {
    position: 'absolute',
    top: '1rem',
    right: '0.5rem',
    width: '1.75rem',
    height: '1.75rem',
    display: 'inline-flex',
    alignItems: 'center',
    justifyContent: 'center',
    padding: '0',
    color: color('foreground'),
    backgroundColor: color('background', 0.8),
    border: `1px solid ${color('border')}`,
    borderRadius: '0.375rem',
    cursor: 'pointer',
    opacity: '0',
    pointerEvents: 'none',
    transition: 'opacity 120ms ease',
  },
  '.cm-lp-image-wrapper:hover .cm-lp-image-fullscreen-btn': { opacity: '1', pointerEvents: 'auto' },
};

const surface = {
  '&': { color: color('foreground'), backgroundColor: 'transparent', height: '100%' },
  '.cm-scroller': { fontFamily: 'var(--font-sans)', lineHeight: '1.7' },
  '.cm-content': {
    padding: '2rem 3rem 2rem 3.5rem',
    tabSize: '4',
    MozTabSize: '4',
    caretColor: color('accent'),
  },
  '.cm-line': { padding: '0 0.25rem' },
  '.cm-cursor, .cm-dropCursor': { borderLeft: `2px solid ${color('accent')}` },
  '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection':
    { backgroundColor: `${color('accent', 0.2)} !important` },
  '&.cm-focused': { outline: 'none' },
  // The numbers float over the content's left padding and never take clicks.
  '.cm-gutters': {
    position: 'absolute',
    left: '0',
    zIndex: '1',
    backgroundColor: 'transparent',
    border: 'none',
    color: color('muted'),
    pointerEvents: 'none',
  },
  '.cm-lineNumbers .cm-gutterElement': {
    minWidth: '2rem',
    fontSize: '0.75rem',
    padding: '0 0.5rem 0 0',
    display: 'flex',
    alignItems: 'center',
    justifyContent: 'flex-end',
  },
  '.cm-activeLineGutter': { backgroundColor: 'transparent', color: color('foreground') },
  '.cm-placeholder': { color: color('muted'), fontStyle: 'italic' },
  '.cm-matchingBracket, &.cm-focused .cm-matchingBracket': {
    backgroundColor: color('accent', 0.15),
    outline: 'none',
  },
};

/** The editor surface and the look of every rich-presentation class. */
export const richEditorTheme = EditorView.theme({
  ...surface,
  ...headings,
  ...inline,
  ...blocks,
  ...checkbox,
  ...images,
});

/**
 * What Markdown needs beyond the code colours, which reach every highlighted token (marks,
 * entities, escapes, inline HTML included): tags the code colours leave without a rule.
 * It must not give a second colour to a tag they cover, or the two would compete.
 */
export const markdownHighlightStyle = HighlightStyle.define([
  { tag: tags.contentSeparator, color: color('muted') },
  { tag: tags.labelName, color: color('accent') },
  { tag: tags.monospace, fontFamily: MONO },
]);

/** The highlight style above, as an extension. */
export const markdownHighlighting = syntaxHighlighting(markdownHighlightStyle);
