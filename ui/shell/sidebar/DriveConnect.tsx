// Google Drive in the sidebar: connecting a folder (sign in when needed, with the consent
// screen, choose the folder in Google's picker, open it in the workspace) and opening an
// item's Drive page. The token request starts within the click itself, or the browser
// blocks Google's sign-in window.
import { Cloud } from 'lucide-react';
import { toast } from 'sonner';
import { DRIVE_PICKER_CANCELLED, consentDrive, isDriveSignedIn, pickDriveFolder } from '../../services/cloud/googleDriveAuth';
import { driveWebUrl } from '../../services/cloud/googleDriveTypes';
import { DRIVE_WEB_HOST } from '../buildSettings';
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import { formatMessage, messages } from '../messages';
import { openExternalUrl } from '../openExternalUrl';

type AddFolder = (folderId: string, name: string) => Promise<void>;

const addToWorkspace: AddFolder = (folderId, name) => useFileSystemStore.getState().addDriveDirectory(folderId, name);

/** The whole flow; a cancelled picker ends it silently, any other failure is shown. */
export async function connectDriveFolder(addFolder: AddFolder = addToWorkspace): Promise<void> {
  try {
    if (!isDriveSignedIn()) await consentDrive();
    const folder = await pickDriveFolder();
    await addFolder(folder.id, folder.name);
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    if (message === DRIVE_PICKER_CANCELLED) return;
    toast.error(formatMessage(messages.FILE_TREE_DRIVE_ERROR, { message }));
  }
}

/** A button that connects a Drive folder; `label` differs between the empty state and the footer. */
export function DriveConnectButton({ label, className }: { label: string; className: string }) {
  return (
    <button type="button" className={className} onClick={() => void connectDriveFolder()}>
      <Cloud size={14} aria-hidden />
      {label}
    </button>
  );
}

/** "Open in Google Drive": the folder's page, or the file's view page. */
export async function openInDrive(id: string, type: 'file' | 'folder', webHost: string = DRIVE_WEB_HOST): Promise<void> {
  try {
    await openExternalUrl(driveWebUrl(webHost, id, type));
  } catch (error) {
    console.error('[FileTreeItem] open in web failed:', error);
    const message = error instanceof Error ? error.message : String(error);
    toast.error(formatMessage(messages.FILE_TREE_OPEN_IN_WEB_FAILED, { message }));
  }
}
