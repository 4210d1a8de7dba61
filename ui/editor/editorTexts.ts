// The editor's own texts that have no catalogue entry yet, in one place until they get one.
export const editorTexts = {
  placeholder: 'Start writing…',
  unnamedLabel: 'Note',
  loadFailed: 'Failed to load file: {message}',
  saveFailed: 'Could not save: {message}',
  renameTitle: 'Click to rename',
  hideLineNumbers: 'Hide line numbers',
  showLineNumbers: 'Show line numbers',
} as const;
