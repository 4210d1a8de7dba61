// The canvas editor's own texts that have no catalogue entry, in one place.
export const canvasTexts = {
  saveFailed: 'Could not save {name}: {message}',
  textPlaceholder: 'Type here…',
  edgeLabelPlaceholder: 'Edge label...',
  linkPlaceholder: 'https://...',
  linkFieldPlaceholder: 'https://example.com',
  addLink: 'Add',
  editLabel: 'Edit Label',
  edgeColor: 'Color...',
  reverseDirection: 'Reverse Direction',
  deleteEdge: 'Delete Edge',
  noUrl: 'No URL',
  setUrl: 'Double-click to set URL',
  editUrl: 'Edit URL',
  collapseGroup: 'Collapse Group',
  expandGroup: 'Expand Group',
} as const;
