// Texts of the locking dialogs that the message catalogue has no key for. They live here,
// in one place, so that moving them into the catalogue later touches nothing else.

export const lockingTexts = {
  CHANGE_PASSWORD_SUBTITLE: 'Enter a new password for this file.',
  PASSWORD_PLACEHOLDER: '••••••••',
  SHOW_PASSWORD: 'Show password',
  HIDE_PASSWORD: 'Hide password',
  PASSWORD_REQUIRED: 'Password is required',
  PROCESSING: 'Processing…',
  CANCEL: 'Cancel',
  CLOSE: 'Close',
  DELETE: 'Delete',
  PROGRESS_FILES_INSIDE: 'Files inside ',
  PROGRESS_UNDOING: 'Undoing encryption…',
} as const;
