// What the main area shows while no note is open: the way to a first folder.
import { ChevronDown, Cloud, FolderOpen, ListChecks } from 'lucide-react';
import { toast } from 'sonner';
import { messages } from '../messages';
import { preferencesStore } from '../preferencesStore';
import { connectDriveFolder } from '../sidebar/DriveConnect';
import { addLocalFolder, hasFolderAccess } from '../sidebar/fileOperations';

async function openLocalFolder(): Promise<void> {
  if (!hasFolderAccess()) {
    toast.error(messages.TOPBAR_BROWSER_NO_FOLDER);
    return;
  }
  // A cancelled picker is silent; other failures are reported by the toast of the tree's own button.
  await addLocalFolder(false);
  preferencesStore.getState().setMobileActiveTab('files');
}

/** Signs in when needed (started within the tap, or the sign-in window is blocked), then Google's folder picker. */
async function connectDrive(): Promise<void> {
  await connectDriveFolder();
  preferencesStore.getState().setMobileActiveTab('files');
}

export function WelcomeScreen() {
  return (
    <div className="mobile-welcome" data-region="welcome">
      <ListChecks className="mobile-welcome__icon" size={48} strokeWidth={1.5} aria-hidden />
      <h2 className="mobile-welcome__title">{messages.MOBILE_ONBOARDING_TITLE}</h2>
      <p className="mobile-welcome__subtitle">{messages.MOBILE_ONBOARDING_SUBTITLE}</p>
      <div className="mobile-welcome__cards">
        <button type="button" className="mobile-welcome__card" onClick={() => void openLocalFolder()}>
          <FolderOpen size={22} aria-hidden />
          <span className="mobile-welcome__card-title">{messages.MOBILE_OPEN_LOCAL}</span>
          <span className="mobile-welcome__card-desc">{messages.MOBILE_OPEN_LOCAL_DESC}</span>
        </button>
        <button type="button" className="mobile-welcome__card" onClick={() => void connectDrive()}>
          <Cloud size={22} aria-hidden />
          <span className="mobile-welcome__card-title">{messages.MOBILE_CONNECT_DRIVE}</span>
          <span className="mobile-welcome__card-desc">{messages.MOBILE_CONNECT_DRIVE_DESC}</span>
        </button>
      </div>
      <p className="mobile-welcome__hint">{messages.MOBILE_ONBOARDING_HINT}</p>
      <ChevronDown className="mobile-welcome__chevron" size={20} aria-hidden />
    </div>
  );
}
