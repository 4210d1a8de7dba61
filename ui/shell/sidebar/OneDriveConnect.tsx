// Connecting a OneDrive folder from the sidebar: sign in when needed, choose the folder in
// the picker, open it in the workspace. The sign-in library starts loading as soon as the
// user heads for a OneDrive button (or, on touch screens, shortly after the tree shows),
// so that the sign-in popup can open at once on the click.
import { Cloud } from 'lucide-react';
import { lazy, Suspense, useCallback, useEffect, useState } from 'react';
import { toast } from 'sonner';
import { isOneDriveConfigured, isOneDriveSignedIn, preloadOneDriveSignIn, signInOneDrive } from '../../services/cloud/oneDriveAuth';
import type { OneDriveFileService } from '../../services/cloud/oneDriveFileService';
import type { FileService } from '../../services/fileService';
import { fileServiceFor } from '../../services/fileServices';
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import { openExternalUrl } from '../openExternalUrl';
import { formatMessage, messages } from '../messages';

const OneDriveFolderPicker = lazy(() => import('../../services/cloud/OneDriveFolderPicker'));

const TOUCH_PRELOAD_DELAY_MS = 3000;

function showError(error: unknown): void {
  const message = error instanceof Error ? error.message : String(error);
  toast.error(formatMessage(messages.FILE_TREE_ONEDRIVE_ERROR, { message }));
}

/** The picker lists through the registered OneDrive service, the one the workspace uses. */
async function listFolders(folderId: string) {
  const service = (await fileServiceFor('onedrive')) as FileService & Partial<Pick<OneDriveFileService, 'listFolders'>>;
  if (!service.listFolders) throw new Error('This OneDrive service cannot list folders');
  return service.listFolders(folderId);
}

function wantsEarlyLoad(): boolean {
  const noHover = typeof window.matchMedia === 'function' && window.matchMedia('(hover: none)').matches;
  const saveData = (navigator as Navigator & { connection?: { saveData?: boolean } }).connection?.saveData === true;
  return noHover && !saveData && isOneDriveConfigured();
}

/** Loads the sign-in library on touch screens a few seconds after the tree is shown. */
export function useOneDriveTouchPreload(): void {
  useEffect(() => {
    if (!wantsEarlyLoad()) return;
    const timer = setTimeout(() => void preloadOneDriveSignIn(), TOUCH_PRELOAD_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);
}

/** A button that connects a OneDrive folder; `label` differs between the empty state and the footer. */
export function OneDriveConnectButton({ label, className }: { label: string; className: string }) {
  const [picking, setPicking] = useState(false);
  const preload = useCallback(() => void preloadOneDriveSignIn(), []);

  async function connect() {
    try {
      if (!isOneDriveSignedIn()) await signInOneDrive();
      setPicking(true);
    } catch (error) {
      showError(error);
    }
  }

  async function selected(folderId: string, name: string) {
    setPicking(false);
    try {
      await useFileSystemStore.getState().addOneDriveDirectory(folderId, name);
    } catch (error) {
      showError(error);
    }
  }

  return (
    <>
      <button type="button" className={className} onClick={() => void connect()} onPointerEnter={preload} onFocus={preload}>
        <Cloud size={14} aria-hidden />
        {label}
      </button>
      {picking && (
        <Suspense fallback={null}>
          <OneDriveFolderPicker listFolders={listFolders} onSelected={(id, name) => void selected(id, name)} onCancelled={() => setPicking(false)} />
        </Suspense>
      )}
    </>
  );
}

/** "Open in OneDrive": the item's page at OneDrive, as the service reports it. */
export async function openInOneDrive(id: string): Promise<void> {
  try {
    const { webUrl } = await (await fileServiceFor('onedrive')).getFileInfo(id);
    if (!webUrl) {
      toast.error(messages.FILE_TREE_NO_WEB_URL);
      return;
    }
    await openExternalUrl(webUrl);
  } catch (error) {
    console.error('[FileTreeItem] open in web failed:', error);
    const message = error instanceof Error ? error.message : String(error);
    toast.error(formatMessage(messages.FILE_TREE_OPEN_IN_WEB_FAILED, { message }));
  }
}
