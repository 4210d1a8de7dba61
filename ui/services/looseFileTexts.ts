// Texts of quick files that the message catalogue has no key for yet. They live here, in
// one place, so that moving them into the catalogue later touches nothing else.
export const looseFileTexts = {
  /** The one file type offered by the save picker. */
  PICKER_DESCRIPTION: 'Mirel files',
  SAVE_FAILED: 'Failed to save: {message}',
  STORAGE_FULL:
    'The browser storage for quick files is full. Your text is still in the editor: save it to disk or free some space.',
  STORAGE_REFUSED:
    'The browser refused to store quick files (private browsing or storage turned off). Your text is still in the editor: save it to disk.',
} as const;
