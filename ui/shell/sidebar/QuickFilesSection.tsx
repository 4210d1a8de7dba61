// The quick files at the top of the sidebar's scroll area, and the buttons that create and
// upload them. Rows open on click, offer saving to disk and closing on hover, and can be
// dragged into a folder of the tree, which moves them there.
import { Download, FilePlus, LayoutDashboard, Upload, X } from 'lucide-react';
import { useRef, useState, type DragEvent } from 'react';
import { toast } from 'sonner';
import { editorStore } from '../../editor/editorStore';
import { SUPPORTED_ACCEPT_LIST, isCanvasFile } from '../../services/supportedFiles';
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import { useLooseFilesStore, type LooseFileRecord } from '../../workspace/looseFilesStore';
import { formatMessage, messages } from '../messages';
import { importAsQuickFiles } from '../quickFileDrop';
import { writeDragPayload } from './dragAndDrop';
import './quickFiles.css';

/** Opens a quick file: its text is read into the workspace first, then the editor shows it. */
async function openQuickFile(id: string): Promise<void> {
  try {
    await useFileSystemStore.getState().openFile(id);
  } catch (error) {
    // The editor reports a text it cannot read when it loads the note.
    console.warn('[looseFiles] could not read a quick file before opening it:', error);
  }
  useLooseFilesStore.getState().openLooseFile(id);
}

/** Moves a quick file dropped on a tree folder into it, and shows the folder. */
export async function moveQuickFileByDrop(id: string, folderId: string, isRoot: boolean): Promise<void> {
  try {
    await useFileSystemStore.getState().moveLooseFileToDirectory(id, folderId);
    if (!isRoot) await useFileSystemStore.getState().expandFolder(folderId);
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    toast.error(formatMessage(messages.FILE_TREE_MOVE_FAILED, { message }));
  }
}

function QuickFileRow({ record, primary }: { record: LooseFileRecord; primary: boolean }) {
  const [dragging, setDragging] = useState(false);
  const actions = useLooseFilesStore.getState();
  const onDragStart = (event: DragEvent) => {
    writeDragPayload(event.dataTransfer, { id: record.id, type: 'file', name: record.name, source: 'loose' });
    setDragging(true);
  };
  return (
    <div
      className={`quick-file${primary ? ' is-selected' : ''}${dragging ? ' is-dragging' : ''}`}
      role="listitem"
      tabIndex={0}
      draggable
      data-quick-file={record.id}
      title={record.name}
      onClick={() => void openQuickFile(record.id)}
      onKeyDown={(event) => {
        if (event.target !== event.currentTarget || (event.key !== 'Enter' && event.key !== ' ')) return;
        event.preventDefault();
        void openQuickFile(record.id);
      }}
      onDragStart={onDragStart}
      onDragEnd={() => setDragging(false)}
    >
      {isCanvasFile(record.name) ? (
        <LayoutDashboard className="tree-row__icon tree-row__icon--canvas" size={14} aria-hidden />
      ) : (
        <span className="tree-row__icon" aria-hidden />
      )}
      <span className="quick-file__name">{record.name}</span>
      <span className="quick-file__actions">
        <button
          type="button"
          className="icon-button quick-file__action"
          title={messages.LOOSE_FILES_SAVE}
          aria-label={`${messages.LOOSE_FILES_SAVE}: ${record.name}`}
          onClick={(event) => {
            event.stopPropagation();
            void actions.saveLooseFileToDisk(record.id);
          }}
        >
          <Download size={13} aria-hidden />
        </button>
        <button
          type="button"
          className="icon-button quick-file__action"
          title={messages.LOOSE_FILES_CLOSE}
          aria-label={`${messages.LOOSE_FILES_CLOSE}: ${record.name}`}
          onClick={(event) => {
            event.stopPropagation();
            void actions.closeLooseFile(record.id);
          }}
        >
          <X size={13} aria-hidden />
        </button>
      </span>
    </div>
  );
}

/** Shown while there is at least one quick file. */
export function QuickFilesSection() {
  const looseFiles = useLooseFilesStore((s) => s.looseFiles);
  const primaryId = editorStore((s) => s.primaryFileId);
  if (looseFiles.length === 0) return null;
  return (
    <section className="quick-files" aria-label={messages.LOOSE_FILES_SECTION}>
      <h3 className="quick-files__header">{messages.LOOSE_FILES_SECTION}</h3>
      <div role="list">
        {looseFiles.map((record) => (
          <QuickFileRow key={record.id} record={record} primary={record.id === primaryId} />
        ))}
      </div>
    </section>
  );
}

/** "New File" and "Upload File": the first two buttons of the sidebar's footer and empty state. */
export function QuickFileButtons({ className }: { className: string }) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <button type="button" className={className} onClick={() => void useLooseFilesStore.getState().createLooseFile()}>
        <FilePlus size={14} aria-hidden />
        {messages.LOOSE_FILES_CREATE}
      </button>
      <button type="button" className={className} onClick={() => input.current?.click()}>
        <Upload size={14} aria-hidden />
        {messages.LOOSE_FILES_UPLOAD}
      </button>
      <input
        ref={input}
        type="file"
        multiple
        accept={SUPPORTED_ACCEPT_LIST}
        hidden
        data-quick-file-upload=""
        onChange={(event) => {
          const files = Array.from(event.currentTarget.files ?? []);
          // The same files may be chosen again later.
          event.currentTarget.value = '';
          void importAsQuickFiles(files);
        }}
      />
    </>
  );
}
