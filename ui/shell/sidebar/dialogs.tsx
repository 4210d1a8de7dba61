// The sidebar's modal dialogs: removing an opened folder, moving or copying an entry into
// another folder root, and an entry's file information. A click outside closes each one
// the way its cancel button would.
import * as Dialog from '@radix-ui/react-dialog';
import { ArrowRight, File, Folder, X } from 'lucide-react';
import { useRef, type ReactNode } from 'react';
import type { FileInfo } from '../../services/fileService';
import { messages } from '../messages';
import { useOpenedOnce } from '../useOpenedOnce';
import { sidebarTexts } from './sidebarTexts';
import { formatFileSize } from './treeModel';

function Modal({
  open,
  onClose,
  title,
  description,
  className,
  children,
}: {
  open: boolean;
  onClose(): void;
  title: ReactNode;
  /** The sentence under the title, announced with it when the dialog opens. */
  description?: ReactNode;
  className?: string;
  children: ReactNode;
}) {
  // Without a description the dialog says it has none, rather than pointing at nothing.
  const described = description === undefined ? { 'aria-describedby': undefined } : {};
  const opener = useRef<Element | null>(null);
  const rendered = useOpenedOnce(open);
  if (!rendered) return null;
  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content
          className={`dialog sidebar-dialog ${className ?? ''}`}
          {...described}
          onOpenAutoFocus={() => (opener.current = document.activeElement)}
          onCloseAutoFocus={(event) => {
            // Back to what was focused when it opened, if that is still on the page.
            const element = opener.current;
            opener.current = null;
            if (element instanceof HTMLElement && element.isConnected) {
              event.preventDefault();
              element.focus({ preventScroll: true });
            }
          }}
        >
          <Dialog.Title className="dialog__title sidebar-dialog__title">{title}</Dialog.Title>
          {description !== undefined && <Dialog.Description className="dialog__description">{description}</Dialog.Description>}
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export function RemoveRootDialog({ open, onCancel, onConfirm }: { open: boolean; onCancel(): void; onConfirm(): void }) {
  return (
    <Modal
      open={open}
      onClose={onCancel}
      title={messages.FILE_TREE_REMOVE_DIR_CONFIRM_TITLE}
      description={messages.FILE_TREE_REMOVE_DIR_CONFIRM_BODY}
    >
      <div className="dialog__footer sidebar-dialog__footer">
        <button type="button" className="shell-button" onClick={onCancel}>
          {messages.DND_BTN_CANCEL}
        </button>
        <button type="button" className="shell-button sidebar-button--destructive" onClick={onConfirm}>
          {messages.FILE_TREE_REMOVE_DIR_CONFIRM}
        </button>
      </div>
    </Modal>
  );
}

/** Deleting an encrypted note or folder asks first: its encrypted data is gone for good. */
export function EncryptedDeleteDialog({
  name,
  onCancel,
  onConfirm,
}: {
  name: string | null;
  onCancel(): void;
  onConfirm(): void;
}) {
  return (
    <Modal
      open={name !== null}
      onClose={onCancel}
      title={messages.ENCRYPT_DELETE_CONFIRM_TITLE}
      description={messages.ENCRYPT_DELETE_CONFIRM_BODY}
    >
      <p className="transfer-dialog__name" title={name ?? ''}>
        "{name}"
      </p>
      <div className="dialog__footer sidebar-dialog__footer">
        <button type="button" className="shell-button" autoFocus onClick={onCancel}>
          {messages.DND_BTN_CANCEL}
        </button>
        <button type="button" className="shell-button sidebar-button--destructive" onClick={onConfirm}>
          {sidebarTexts.MENU_DELETE}
        </button>
      </div>
    </Modal>
  );
}

export interface TransferDialogProps {
  open: boolean;
  name: string;
  sourceName: string | undefined;
  targetName: string | undefined;
  onCancel(): void;
  onChoose(mode: 'move' | 'copy'): void;
}

export function TransferDialog({ open, name, sourceName, targetName, onCancel, onChoose }: TransferDialogProps) {
  const source = sourceName || sidebarTexts.TRANSFER_SOURCE_FALLBACK;
  const target = targetName || sidebarTexts.TRANSFER_TARGET_FALLBACK;
  return (
    <Modal open={open} onClose={onCancel} title={messages.DND_DIALOG_TITLE}>
      <p className="transfer-dialog__name" title={name}>
        {name}
      </p>
      <p className="transfer-dialog__route">
        <span className="transfer-dialog__place" title={source}>
          {source}
        </span>
        <ArrowRight size={14} aria-hidden />
        <span className="transfer-dialog__place" title={target}>
          {target}
        </span>
      </p>
      <div className="dialog__footer sidebar-dialog__footer">
        <button type="button" className="shell-button" onClick={onCancel}>
          {messages.DND_BTN_CANCEL}
        </button>
        <button type="button" className="shell-button" onClick={() => onChoose('copy')}>
          {messages.DND_BTN_COPY}
        </button>
        <button type="button" className="shell-button shell-button--primary" autoFocus onClick={() => onChoose('move')}>
          {messages.DND_BTN_MOVE}
        </button>
      </div>
    </Modal>
  );
}

// Made on first use: the first date format of a page costs tens of milliseconds (locale
// data), which the start-up would pay for a dialog that may never open.
let dateFormat: Intl.DateTimeFormat | undefined;

/** The locale's medium date with its short time. */
export function formatModified(milliseconds: number): string {
  dateFormat ??= new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });
  return dateFormat.format(new Date(milliseconds));
}

export function FileInfoDialog({ info, onClose }: { info: FileInfo | null; onClose(): void }) {
  const rows: Array<{ label: string; value: string; mono?: boolean }> = [];
  if (info) {
    rows.push({ label: messages.FILE_INFO_LABEL_NAME, value: info.name });
    rows.push({
      label: messages.FILE_INFO_LABEL_TYPE,
      value: info.type === 'folder' ? messages.FILE_INFO_TYPE_FOLDER : messages.FILE_INFO_TYPE_FILE,
    });
    if (info.size !== undefined) rows.push({ label: messages.FILE_INFO_LABEL_SIZE, value: formatFileSize(info.size) });
    if (info.lastModified !== undefined) {
      rows.push({ label: messages.FILE_INFO_LABEL_MODIFIED, value: formatModified(info.lastModified) });
    }
    if (info.path !== undefined) rows.push({ label: messages.FILE_INFO_LABEL_PATH, value: info.path, mono: true });
  }
  const Icon = info?.type === 'folder' ? Folder : File;
  return (
    <Modal
      open={info !== null}
      onClose={onClose}
      className="file-info-dialog"
      title={
        <>
          <Icon size={16} aria-hidden />
          <span>{messages.FILE_INFO_TITLE}</span>
        </>
      }
    >
      <Dialog.Close className="sidebar-dialog__close" aria-label={messages.FILE_INFO_CLOSE}>
        <X size={14} aria-hidden />
      </Dialog.Close>
      <dl className="file-info-dialog__rows">
        {rows.map((row) => (
          <div key={row.label} className="file-info-dialog__row">
            <dt>{row.label}</dt>
            <dd className={row.mono ? 'is-mono' : undefined}>{row.value}</dd>
          </div>
        ))}
      </dl>
    </Modal>
  );
}
