// The rich presentation of Mirel's editor, as CodeMirror extensions.
export { markdownSyntax, linkForPaste, type MarkdownSyntaxOptions } from './markdownSyntax';
export { highlightSyntax } from './highlightSyntax';
export { livePreview } from './livePreview';
export { indentGuides } from './indentGuides';
export { codeBlockHover, codeBlockHoverField, setCodeBlockHover } from './codeBlock';
export { remoteImagePreview, imageViewer, type ViewedImage } from './imageWidget';
export { cycleCheckbox, nextCheckboxMark, type CheckboxMark } from './checkbox';
export { richEditorTheme, markdownHighlightStyle, markdownHighlighting } from './theme';
