// Media types the Drive service lists and creates, and the addresses of items' Drive pages.

export const DRIVE_FOLDER_MIME = 'application/vnd.google-apps.folder';

/** Files of these types are listed as notes, whatever their names. */
export const DRIVE_NOTE_MIMES = ['text/markdown', 'text/plain', 'text/html', 'application/json'] as const;

/** The item's page on the Drive web host: the folder page, or the file's view page. */
export function driveWebUrl(webHost: string, id: string, type: 'file' | 'folder'): string {
  const encoded = encodeURIComponent(id);
  return type === 'folder' ? `${webHost}/drive/folders/${encoded}` : `${webHost}/file/d/${encoded}/view`;
}
