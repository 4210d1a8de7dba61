// Media types the Drive service lists and creates.

export const DRIVE_FOLDER_MIME = 'application/vnd.google-apps.folder';

/** Files of these types are listed as notes, whatever their names. */
export const DRIVE_NOTE_MIMES = ['text/markdown', 'text/plain', 'text/html', 'application/json'] as const;
