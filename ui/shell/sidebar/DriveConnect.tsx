// Connecting a Google Drive folder from the sidebar: sign in when needed (with the consent
// screen), choose the folder in Google's picker, open it in the workspace. The token
// request starts within the click itself, or the browser blocks Google's sign-in window.
import { Cloud } from 'lucide-react';
import { toast } from 'sonner';
import { DRIVE_PICKER_CANCELLED, consentDrive, isDriveSignedIn, pickDriveFolder } from '../../services/cloud/googleDriveAuth';
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import { formatMessage, messages } from '../messages';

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
