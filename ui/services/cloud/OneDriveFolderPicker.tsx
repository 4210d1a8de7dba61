// Choosing a OneDrive folder: walk down from the top of the drive through its subfolders
// and select the level shown. Loaded on demand, when a OneDrive folder is being connected.
import * as Dialog from '@radix-ui/react-dialog';
import { ArrowLeft, ChevronRight, Folder, LoaderCircle } from 'lucide-react';
import { Fragment, useEffect, useRef, useState } from 'react';
import { messages } from '../../shell/messages';
import './oneDriveFolderPicker.css';

export interface PickedFolder {
  id: string;
  name: string;
}

export interface OneDriveFolderPickerProps {
  /** The first page of subfolders of a folder. */
  listFolders(folderId: string): Promise<PickedFolder[]>;
  onSelected(folderId: string, name: string): void;
  onCancelled(): void;
}

/** The back button's name; the picker's own text, like the sidebar's source names. */
const BACK_LABEL = 'Go back';

const TOP: PickedFolder = { id: 'root', name: messages.ONEDRIVE_FOLDER_PICKER_ROOT };

export function OneDriveFolderPicker({ listFolders, onSelected, onCancelled }: OneDriveFolderPickerProps) {
  const [path, setPath] = useState<PickedFolder[]>([TOP]);
  // Each visit of a level is a new request; the list shown names the visit it belongs to.
  const [listed, setListed] = useState<{ visit: number; folders: PickedFolder[] } | null>(null);
  const visit = useRef(0);
  const [shownVisit, setShownVisit] = useState(0);
  const current = path[path.length - 1];

  useEffect(() => {
    const mine = ++visit.current;
    setShownVisit(mine);
    listFolders(current.id).then(
      (folders) => {
        if (visit.current === mine) setListed({ visit: mine, folders });
      },
      (error: unknown) => {
        console.error('Failed to list OneDrive folders:', error);
        if (visit.current === mine) setListed({ visit: mine, folders: [] });
      },
    );
  }, [path, current.id, listFolders]);

  const loading = listed === null || listed.visit !== shownVisit;

  return (
    <Dialog.Root open onOpenChange={(open) => !open && onCancelled()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content className="dialog onedrive-picker" aria-describedby={undefined}>
          <Dialog.Title className="dialog__title onedrive-picker__title">
            <Folder size={16} aria-hidden />
            {messages.ONEDRIVE_FOLDER_PICKER_TITLE}
          </Dialog.Title>
          <nav className="onedrive-picker__path">
            {path.length > 1 && (
              <button
                type="button"
                className="icon-button"
                aria-label={BACK_LABEL}
                title={BACK_LABEL}
                onClick={() => setPath(path.slice(0, -1))}
              >
                <ArrowLeft size={14} aria-hidden />
              </button>
            )}
            {path.map((level, index) => (
              <Fragment key={`${level.id}-${index}`}>
                {index > 0 && <ChevronRight size={12} aria-hidden className="onedrive-picker__separator" />}
                <button
                  type="button"
                  className={`onedrive-picker__crumb${index === path.length - 1 ? ' onedrive-picker__crumb--current' : ''}`}
                  onClick={() => setPath(path.slice(0, index + 1))}
                >
                  {level.name}
                </button>
              </Fragment>
            ))}
          </nav>
          <div className="onedrive-picker__list" role="list">
            {loading ? (
              <div className="onedrive-picker__note" role="status">
                <LoaderCircle size={16} className="onedrive-picker__spinner" aria-hidden />
                {messages.ONEDRIVE_FOLDER_PICKER_LOADING}
              </div>
            ) : listed.folders.length === 0 ? (
              <div className="onedrive-picker__note">{messages.ONEDRIVE_FOLDER_PICKER_EMPTY}</div>
            ) : (
              listed.folders.map((folder) => (
                <button
                  type="button"
                  role="listitem"
                  key={folder.id}
                  className="onedrive-picker__row"
                  onClick={() => setPath([...path, folder])}
                >
                  <Folder size={14} aria-hidden />
                  <span className="onedrive-picker__name">{folder.name}</span>
                  <ChevronRight size={14} aria-hidden />
                </button>
              ))
            )}
          </div>
          <div className="dialog__footer onedrive-picker__footer">
            <span className="onedrive-picker__level">{current.name}</span>
            <button type="button" className="shell-button" onClick={onCancelled}>
              {messages.ONEDRIVE_FOLDER_PICKER_CANCEL}
            </button>
            <button type="button" className="shell-button shell-button--primary" onClick={() => onSelected(current.id, current.name)}>
              {messages.ONEDRIVE_FOLDER_PICKER_SELECT}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export default OneDriveFolderPicker;
