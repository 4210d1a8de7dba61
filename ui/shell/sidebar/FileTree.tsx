// The sidebar's scroll area: the opened folders as one windowed list (only the items in view
// are drawn, so a folder of thousands of notes opens at once), with keyboard navigation,
// inline naming, the context menu, drag and drop and the dialogs these lead to.
import { FilePlus, FolderPlus, LoaderCircle } from 'lucide-react';
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactNode,
} from 'react';
import { editorStore } from '../../editor/editorStore';
import type { FileInfo } from '../../services/fileService';
import { useTodoStore } from '../../todo/todoStore';
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import { eventBus } from '../eventBus';
import { messages } from '../messages';
import { preferencesStore } from '../preferencesStore';
import { MOBILE_WIDTH_QUERY, useMediaQuery } from '../useMediaQuery';
import { rangeInView, useScrollViewport } from '../windowing';
import { ContextMenu } from './ContextMenu';
import { contextMenuItems, currentMenuEnvironment, type MenuAction } from './contextMenu';
import { EncryptedDeleteDialog, FileInfoDialog, RemoveRootDialog, TransferDialog } from './dialogs';
import {
  moveByDrop,
  openEntry,
  readFileInfo,
  revealInFileManager,
  transferEntry,
  type TransferRequest,
} from './fileOperations';
import { openInDrive } from './DriveConnect';
import { openInOneDrive } from './OneDriveConnect';
import { FileTreeItem, rowIndent, type RowHandlers, type RowMode } from './FileTreeItem';
import { InlineNameField } from './InlineNameField';
import { moveQuickFileByDrop, QuickFilesSection } from './QuickFilesSection';
import { RootHeader, type RootHeaderHandlers } from './RootHeader';
import { sidebarTexts } from './sidebarTexts';
import { buildItems, layoutItems, type CreateField, type DisplayItem, type ItemSizes } from './treeLayout';
import { moveFocus, nameToCreate, rootToggle, visibleFileIds, visibleRows, type VisibleRow } from './treeModel';
import { entryLockOf, rowLockOf, useEntryLocking, useLockingState } from './useEntryLocking';
import { useTreeDrop } from './useTreeDrop';

/** Row heights: 4 or 6 px above and below a 20 px line; 48 px touch rows on narrow screens. */
export const ROW_HEIGHTS = { dense: 28, sparse: 32, narrow: 48 } as const;
/** Drawn beyond the visible part, so fast scrolling does not show blank space. */
const OVERSCAN_PX = 320;

function itemSizes(density: 'dense' | 'sparse', narrow: boolean): ItemSizes {
  return {
    header: narrow ? 44 : 32,
    headerGap: 8,
    row: narrow ? ROW_HEIGHTS.narrow : ROW_HEIGHTS[density],
    transfer: 64,
  };
}

const isTextField = (element: EventTarget | null) =>
  element instanceof HTMLElement && (element.matches('input, textarea') || element.isContentEditable);

interface MenuState {
  x: number;
  y: number;
  row: VisibleRow;
}

interface TransferState extends TransferRequest {
  sourceName: string | undefined;
}

export interface FileTreeProps {
  /** Shown in place of the tree while no folder is open. */
  emptyState: ReactNode;
}

export function FileTree({ emptyState }: FileTreeProps) {
  const directories = useFileSystemStore((s) => s.directories);
  const expandedFolders = useFileSystemStore((s) => s.expandedFolders);
  const folderChildren = useFileSystemStore((s) => s.folderChildren);
  const isLoading = useFileSystemStore((s) => s.isLoading);
  const transferringRootId = useFileSystemStore((s) => s.transferring?.targetDirId ?? null);
  const selectedFileIds = editorStore((s) => s.selectedFileIds);
  const primaryFileId = editorStore((s) => s.primaryFileId);
  const density = preferencesStore((s) => s.sidebarDensity);
  const fontSize = preferencesStore((s) => s.sidebarFontSize);
  const narrow = useMediaQuery(MOBILE_WIDTH_QUERY);

  const [focusedId, setFocusedId] = useState<string | null>(null);
  const [keyboardMode, setKeyboardMode] = useState(false);
  const [createField, setCreateField] = useState<CreateField | null>(null);
  const [renamingId, setRenamingId] = useState<string | null>(null);
  const [confirmingId, setConfirmingId] = useState<string | null>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [fileInfo, setFileInfo] = useState<FileInfo | null>(null);
  const [removingRootId, setRemovingRootId] = useState<string | null>(null);
  const [transfer, setTransfer] = useState<TransferState | null>(null);
  const [encryptedDelete, setEncryptedDelete] = useState<VisibleRow | null>(null);
  const locking = useEntryLocking();

  const container = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const fieldSerial = useRef(0);

  const rows = useMemo(
    () => visibleRows(directories, expandedFolders, folderChildren),
    [directories, expandedFolders, folderChildren],
  );
  useLockingState(rows);
  const { items, targets } = useMemo(
    () => buildItems(directories, rows, createField, transferringRootId),
    [directories, rows, createField, transferringRootId],
  );
  const sizes = useMemo(() => itemSizes(density, narrow), [density, narrow]);
  const layout = useMemo(() => layoutItems(items, sizes), [items, sizes]);
  const selected = useMemo(() => {
    const set = new Set(selectedFileIds);
    if (primaryFileId) set.add(primaryFileId);
    return set;
  }, [selectedFileIds, primaryFileId]);

  // What event handlers read: the latest render's values, without re-creating the handlers.
  const latest = useRef({ rows, items, layout, targets });
  useLayoutEffect(() => {
    latest.current = { rows, items, layout, targets };
  });

  const { draggingId, activeDrop, startDrag, endDrag, containerHandlers } = useTreeDrop(
    container,
    () => latest.current.targets,
    (decision) => {
      if (decision.kind === 'move') void moveByDrop(decision);
      if (decision.kind === 'move-loose') void moveQuickFileByDrop(decision.id, decision.targetId, decision.toRoot);
      if (decision.kind !== 'ask-transfer') return;
      const { id, name, sourceRootId, target } = decision;
      const sourceName = useFileSystemStore.getState().directories.find((root) => root.id === sourceRootId)?.name;
      setTransfer({ id, name, sourceRootId, target, sourceName });
    },
  );

  // --- windowing ---------------------------------------------------------------------

  const viewport = useScrollViewport(container, [directories.length === 0, isLoading]);
  const listTop = list.current?.offsetTop ?? 0;
  const [start, end] = rangeInView(
    layout,
    viewport.top - listTop - OVERSCAN_PX,
    viewport.top - listTop + viewport.height + OVERSCAN_PX,
  );

  const rendered = useMemo(() => {
    const indices = new Set<number>();
    for (let i = start; i < end; i++) indices.add(i);
    // Fields and the row being dragged stay mounted when scrolled away: their state lives in them.
    items.forEach((item, index) => {
      if (item.kind === 'create') indices.add(index);
      else if (item.kind === 'row' && [renamingId, confirmingId, focusedId, draggingId].includes(item.row.id)) {
        indices.add(index);
      }
    });
    return [...indices].sort((a, b) => a - b);
  }, [start, end, items, renamingId, confirmingId, focusedId, draggingId]);

  const revealItem = useCallback((index: number) => {
    const element = container.current;
    const { layout } = latest.current;
    if (!element || index < 0) return;
    const top = (list.current?.offsetTop ?? 0) + layout.tops[index];
    const bottom = top + layout.heights[index];
    if (top < element.scrollTop) element.scrollTop = top;
    else if (bottom > element.scrollTop + element.clientHeight) element.scrollTop = bottom - element.clientHeight;
  }, []);

  /** After an inline field or question is settled, keys go back to the tree. */
  const refocusTree = useCallback(() => {
    setTimeout(() => {
      const active = document.activeElement;
      if (active === null || active === document.body) container.current?.focus({ preventScroll: true });
    }, 0);
  }, []);

  // --- creating ----------------------------------------------------------------------

  const openCreateField = useCallback((parentId: string, kind: 'file' | 'folder', initial: string) => {
    const store = useFileSystemStore.getState();
    if (!store.directories.some((root) => root.id === parentId)) {
      const folder = latest.current.rows.find((row) => row.id === parentId && row.type === 'folder');
      if (!folder) return;
      if (!store.expandedFolders.has(parentId)) void store.expandFolder(parentId);
    }
    fieldSerial.current += 1;
    setCreateField({ parentId, kind, initial, serial: fieldSerial.current });
  }, []);

  useEffect(() => {
    const offFile = eventBus.on('create-file', ({ dirId, defaultName }) =>
      openCreateField(dirId, 'file', defaultName ?? sidebarTexts.UNTITLED),
    );
    const offFolder = eventBus.on('create-folder', ({ dirId }) => openCreateField(dirId, 'folder', sidebarTexts.UNTITLED));
    return () => {
      offFile();
      offFolder();
    };
  }, [openCreateField]);

  const commitCreate = useCallback(
    async (field: CreateField, value: string | null) => {
      setCreateField((current) => (current?.serial === field.serial ? null : current));
      refocusTree();
      const name = value === null ? null : nameToCreate(value, field.kind);
      if (name === null) return;
      const store = useFileSystemStore.getState();
      if (field.kind === 'folder') {
        await store.createFolder(field.parentId, name);
        return;
      }
      const node = await store.createFile(field.parentId, name);
      if (node) await openEntry(node.id, node.name);
    },
    [refocusTree],
  );

  // --- rows ----------------------------------------------------------------------------

  const rowHandlers = useMemo<RowHandlers>(
    () => ({
      onClick(row, event) {
        setFocusedId(row.id);
        setKeyboardMode(false);
        const store = useFileSystemStore.getState();
        if (row.type === 'folder') {
          void store.toggleFolder(row.id);
        } else if (event.metaKey || event.ctrlKey) {
          editorStore.getState().selectFile(row.id, 'toggle');
        } else if (event.shiftKey) {
          editorStore.getState().selectFile(row.id, 'range', visibleFileIds(latest.current.rows));
        } else {
          void openEntry(row.id, row.name);
        }
      },
      onContextMenu(row, event) {
        event.preventDefault();
        event.stopPropagation();
        setFocusedId(row.id);
        setMenu({ x: event.clientX, y: event.clientY, row });
      },
      onDragStart: startDrag,
      onDragEnd: endDrag,
      onRename(row, value) {
        setRenamingId(null);
        refocusTree();
        const name = value?.trim() ?? '';
        if (name === '' || name === row.name) return;
        void useFileSystemStore.getState().renameFile(row.id, name);
      },
      onDeleteAnswer(row, confirmed) {
        setConfirmingId(null);
        refocusTree();
        if (confirmed) void useFileSystemStore.getState().deleteFile(row.id);
      },
    }),
    [startDrag, endDrag, refocusTree],
  );

  const rootHandlers = useMemo<RootHeaderHandlers>(
    () => ({
      async onToggle(root) {
        const store = useFileSystemStore.getState();
        const plan = rootToggle(root, store.expandedFolders, store.folderChildren);
        if ('collapse' in plan) {
          for (const id of plan.collapse) store.collapseFolder(id);
          return;
        }
        // One after another: each listing is a turn of the same root anyway.
        for (const id of plan.expand) await store.expandFolder(id);
      },
      onCreate: (root, kind, initial) => openCreateField(root.id, kind, initial),
      onRemove: (root) => setRemovingRootId(root.id),
    }),
    [openCreateField],
  );

  // --- context menu ------------------------------------------------------------------

  const closeMenu = useCallback(() => {
    setMenu(null);
    refocusTree();
  }, [refocusTree]);

  const chooseMenuAction = useCallback(
    async (row: VisibleRow, action: MenuAction) => {
      const store = useFileSystemStore.getState();
      switch (action) {
        case 'new-file':
          openCreateField(row.id, 'file', sidebarTexts.UNTITLED);
          break;
        case 'new-folder':
          openCreateField(row.id, 'folder', sidebarTexts.UNTITLED);
          break;
        case 'rename':
          setRenamingId(row.id);
          break;
        case 'duplicate': {
          const copy = await store.duplicateFile(row.id);
          if (copy) await openEntry(copy.id, copy.name);
          break;
        }
        case 'file-info': {
          const info = await readFileInfo(row.id);
          if (info) setFileInfo(info);
          break;
        }
        case 'reveal':
          await revealInFileManager(row.id);
          break;
        case 'open-in-drive':
          await openInDrive(row.id, row.type);
          break;
        case 'open-in-onedrive':
          await openInOneDrive(row.id);
          break;
        case 'scan': {
          const todos = useTodoStore.getState();
          if (row.type === 'folder') await todos.scanDirectory(row.id, row.name);
          // A root's direct note has the root for its folder.
          else await todos.scanFile(row.id, row.name, row.parentId);
          break;
        }
        case 'delete':
          // Encrypted data cannot be had back: that question gets a dialog of its own.
          if (rowLockOf(store, row) !== null) setEncryptedDelete(row);
          else setConfirmingId(row.id);
          break;
        case 'lock-file':
        case 'unlock-file':
        case 'decrypt-file':
        case 'change-password':
        case 'lock-folder':
        case 'unlock-folder':
        case 'decrypt-folder':
        case 'change-folder-password':
          locking.start(action, row);
          break;
      }
    },
    [openCreateField, locking.start],
  );

  const scannedIds = useTodoStore((s) => s.scannedIds);
  const menuItems = useMemo(() => {
    if (!menu) return [];
    const source = directories.find((root) => root.id === menu.row.rootId)?.source ?? 'local';
    const scanned = scannedIds.has(menu.row.id);
    const lock = entryLockOf(useFileSystemStore.getState(), menu.row);
    return contextMenuItems({ type: menu.row.type, source, scanned, name: menu.row.name, lock }, currentMenuEnvironment());
  }, [menu, directories, scannedIds]);

  // --- keyboard ----------------------------------------------------------------------

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    // Keys typed into fields, buttons and questions inside the tree are theirs.
    if (event.target !== event.currentTarget || isTextField(event.target)) return;
    if (event.altKey || event.metaKey || event.ctrlKey) return;
    const { rows, items } = latest.current;
    if (directories.length === 0 || rows.length === 0) return;
    const index = focusedId === null ? -1 : rows.findIndex((row) => row.id === focusedId);
    const row = index >= 0 ? rows[index] : null;
    const store = useFileSystemStore.getState();
    switch (event.key) {
      case 'ArrowDown':
      case 'ArrowUp': {
        event.preventDefault();
        const next = rows[moveFocus(index, rows.length, event.key === 'ArrowDown' ? 'next' : 'previous')];
        setFocusedId(next.id);
        setKeyboardMode(true);
        revealItem(items.findIndex((item) => item.kind === 'row' && item.row.id === next.id));
        return;
      }
      case 'ArrowRight':
        if (row?.type === 'folder' && !store.expandedFolders.has(row.id)) {
          event.preventDefault();
          void store.expandFolder(row.id);
        }
        return;
      case 'ArrowLeft':
        if (row?.type === 'folder' && store.expandedFolders.has(row.id)) {
          event.preventDefault();
          store.collapseFolder(row.id);
        }
        return;
      case 'Enter':
        if (!row) return;
        event.preventDefault();
        if (row.type === 'folder') void store.toggleFolder(row.id);
        else void openEntry(row.id, row.name);
        return;
    }
  };

  // --- rendering ---------------------------------------------------------------------

  const removingRoot = directories.find((root) => root.id === removingRootId);
  const focusedIndex = focusedId === null ? -1 : items.findIndex((item) => item.kind === 'row' && item.row.id === focusedId);

  const renderItem = (item: DisplayItem, index: number) => {
    const top = layout.tops[index];
    const height = layout.heights[index];
    switch (item.kind) {
      case 'root':
        return (
          <RootHeader
            key={item.key}
            root={item.root}
            top={top}
            height={height}
            dropKey={item.dropKey}
            dropTarget={activeDrop === item.dropKey}
            handlers={rootHandlers}
          />
        );
      case 'row': {
        const { row } = item;
        const mode: RowMode = renamingId === row.id ? 'rename' : confirmingId === row.id ? 'confirm-delete' : 'normal';
        const drop =
          activeDrop === null
            ? null
            : activeDrop === item.dropKey && row.type === 'folder'
              ? 'target'
              : activeDrop === item.dropKey || activeDrop === item.blockKey
                ? 'block'
                : null;
        return (
          <FileTreeItem
            key={item.key}
            row={row}
            domId={`file-tree-row-${index}`}
            top={top}
            height={height}
            expanded={row.type === 'folder' && expandedFolders.has(row.id)}
            selected={row.type === 'file' && selected.has(row.id)}
            focused={keyboardMode && focusedIndex === index}
            drop={drop}
            dropKey={item.dropKey}
            mode={mode}
            lock={rowLockOf(useFileSystemStore.getState(), row)}
            handlers={rowHandlers}
          />
        );
      }
      case 'create': {
        const { field } = item;
        const placeholder =
          field.kind === 'file' ? messages.FILE_TREE_FILENAME_PLACEHOLDER : messages.FILE_TREE_FOLDER_PLACEHOLDER;
        const Icon = field.kind === 'file' ? FilePlus : FolderPlus;
        return (
          <div
            key={item.key}
            className="tree-row tree-row--field"
            style={{ top, height, paddingLeft: rowIndent(item.depth) }}
            data-drop={item.dropKey}
          >
            <Icon className="tree-row__icon" size={14} aria-hidden />
            <InlineNameField
              initial={field.initial}
              selectBase={field.kind === 'file'}
              placeholder={placeholder}
              label={placeholder}
              onCommit={(value) => void commitCreate(field, value)}
              onCancel={() => void commitCreate(field, null)}
            />
          </div>
        );
      }
      case 'transfer':
        return (
          <div key={item.key} className="tree-transfer" style={{ top, height }} data-drop={item.dropKey} role="status">
            <span className="tree-transfer__bar" aria-hidden />
            <span className="tree-transfer__caption">{messages.DND_TRANSFER_IN_PROGRESS}</span>
          </div>
        );
    }
  };

  const hasTree = !isLoading && directories.length > 0;

  return (
    <>
      <div
        ref={container}
        className={`file-tree file-tree--${density} file-tree--${fontSize}${narrow ? ' file-tree--narrow' : ''}`}
        data-file-tree=""
        tabIndex={0}
        role={hasTree ? 'tree' : undefined}
        aria-activedescendant={hasTree && focusedIndex >= 0 ? `file-tree-row-${focusedIndex}` : undefined}
        onScroll={viewport.measure}
        onKeyDown={onKeyDown}
        onBlur={(event) => {
          if (event.target === event.currentTarget) setKeyboardMode(false);
        }}
        {...containerHandlers}
      >
        <QuickFilesSection />
        {isLoading ? (
          <div className="file-tree__loading" role="status">
            <LoaderCircle className="sidebar-spinner" size={18} aria-hidden />
          </div>
        ) : directories.length === 0 ? (
          emptyState
        ) : (
          <div ref={list} className="file-tree__list" style={{ height: layout.total }}>
            {rendered.map((index) => renderItem(items[index], index))}
          </div>
        )}
      </div>
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          items={menuItems}
          onClose={closeMenu}
          onChoose={(action) => void chooseMenuAction(menu.row, action)}
        />
      )}
      <FileInfoDialog info={fileInfo} onClose={() => setFileInfo(null)} />
      <EncryptedDeleteDialog
        name={encryptedDelete?.name ?? null}
        onCancel={() => setEncryptedDelete(null)}
        onConfirm={() => {
          const row = encryptedDelete;
          setEncryptedDelete(null);
          if (row) void useFileSystemStore.getState().deleteFile(row.id);
        }}
      />
      {locking.prompt}
      <RemoveRootDialog
        open={removingRoot !== undefined}
        onCancel={() => setRemovingRootId(null)}
        onConfirm={() => {
          setRemovingRootId(null);
          if (removingRoot) useFileSystemStore.getState().removeDirectory(removingRoot.id);
        }}
      />
      <TransferDialog
        open={transfer !== null}
        name={transfer?.name ?? ''}
        sourceName={transfer?.sourceName}
        targetName={transfer?.target.name}
        onCancel={() => setTransfer(null)}
        onChoose={(mode) => {
          const request = transfer;
          setTransfer(null);
          if (request) void transferEntry(request, mode);
        }}
      />
    </>
  );
}
