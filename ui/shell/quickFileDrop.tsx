// Files dragged in from outside the application become quick files where they are dropped:
// on the sidebar and on the editor pane. A drag counts only when it carries files and not
// the tree's own entry payload; while it is over the area an overlay says what a drop does.
import { Upload } from 'lucide-react';
import { useCallback, useRef, useState, type DragEvent, type ReactNode } from 'react';
import { toast } from 'sonner';
import { SUPPORTED_EXTENSIONS, isSupportedFile } from '../services/supportedFiles';
import { looseFilesStore } from '../workspace/looseFilesStore';
import { formatMessage, messages } from './messages';
import { ENTRY_DRAG_TYPE } from './sidebar/dragAndDrop';
import './quickFileDrop.css';

/** The drag brings files from outside, not an entry of the tree. */
export function carriesOutsideFiles(data: DataTransfer | null): boolean {
  if (!data) return false;
  const types = Array.from(data.types);
  return types.includes('Files') && !types.includes(ENTRY_DRAG_TYPE);
}

const isPicture = (file: File) => file.type.startsWith('image/');

/** Imports outside files as quick files; a failure is shown. */
export async function importAsQuickFiles(files: readonly File[]): Promise<void> {
  try {
    await looseFilesStore.getState().importLooseFiles(files);
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    toast.error(formatMessage(messages.FILE_TREE_IMPORT_FAILED, { message }));
  }
}

/**
 * Imports the dropped note files as quick files. `refuseOthers`: a drop of files none of
 * which is a note says so (the sidebar); otherwise other files are left alone.
 */
export async function importDroppedFiles(files: readonly File[], refuseOthers: boolean): Promise<void> {
  const notes = files.filter((file) => isSupportedFile(file.name));
  if (notes.length === 0) {
    if (refuseOthers && files.length > 0) toast.error(messages.DND_UNSUPPORTED_TYPE);
    return;
  }
  await importAsQuickFiles(notes);
}

export interface QuickFileDropOptions {
  /** Show the overlay while files are dragged over (false: an open note, whose editor shows the caret). */
  overlay: boolean;
  refuseOthers: boolean;
}

export interface QuickFileDrop {
  active: boolean;
  handlers: {
    onDragEnter(event: DragEvent<HTMLElement>): void;
    onDragLeave(event: DragEvent<HTMLElement>): void;
    onDragOver(event: DragEvent<HTMLElement>): void;
    onDropCapture(event: DragEvent<HTMLElement>): void;
    onDrop(event: DragEvent<HTMLElement>): void;
  };
  overlay: ReactNode;
}

export function useQuickFileDrop({ overlay, refuseOthers }: QuickFileDropOptions): QuickFileDrop {
  const [active, setActive] = useState(false);
  // Entering a child fires before leaving its parent: the count says when the area is left.
  const depth = useRef(0);

  const reset = useCallback(() => {
    depth.current = 0;
    setActive(false);
  }, []);

  const handlers: QuickFileDrop['handlers'] = {
    onDragEnter(event) {
      if (!carriesOutsideFiles(event.dataTransfer)) return;
      depth.current += 1;
      if (overlay) {
        event.preventDefault();
        setActive(true);
      }
    },
    onDragLeave(event) {
      if (!carriesOutsideFiles(event.dataTransfer)) return;
      depth.current = Math.max(0, depth.current - 1);
      if (depth.current === 0) setActive(false);
    },
    onDragOver(event) {
      if (!carriesOutsideFiles(event.dataTransfer)) return;
      // Taken everywhere in the area, so that a file let go of is never opened by the browser.
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
    },
    onDropCapture(event) {
      if (!carriesOutsideFiles(event.dataTransfer)) return;
      // Note files alone are not typed into an open note as text: they become quick files.
      // Pictures go on to the editor, which embeds them.
      const files = Array.from(event.dataTransfer.files);
      if (files.some((file) => isSupportedFile(file.name)) && !files.some(isPicture)) event.preventDefault();
    },
    onDrop(event) {
      if (!carriesOutsideFiles(event.dataTransfer)) return;
      const files = Array.from(event.dataTransfer.files);
      reset();
      // Never let the browser open the file in place of the application.
      event.preventDefault();
      void importDroppedFiles(files, refuseOthers);
    },
  };

  const shown = active && overlay;
  return {
    active: shown,
    handlers,
    overlay: shown ? (
      <div className="quick-drop-overlay" role="status">
        <Upload size={28} aria-hidden />
        <p className="quick-drop-overlay__title">{messages.LOOSE_FILES_DROP_HERE}</p>
        <p className="quick-drop-overlay__types">{SUPPORTED_EXTENSIONS.join(', ')}</p>
      </div>
    ) : null,
  };
}
