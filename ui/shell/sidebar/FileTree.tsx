// The sidebar's scroll area: the opened folders as one windowed tree (only the items in view
// are drawn, so a folder of thousands of notes opens at once), with keyboard navigation
// (one item takes Tab, arrows move the focus, typed letters jump to names), inline naming,
// the context menu, drag and drop and the dialogs these lead to.
import { FilePlus, FolderPlus, LoaderCircle } from 'lucide-react';
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type FocusEvent,
  type KeyboardEvent,
  type ReactNode,
} from 'react';
import { editorStore } from '../../editor/editorStore';
import type { FileInfo } from '../../services/fileService';
import { useTodoStore } from '../../todo/todoStore';
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import { eventBus } from '../eventBus';
import { rovingFocusBlur } from '../rovingFocus';
import { messages } from '../messages';
import { preferencesStore } from '../preferencesStore';
import { handleShortcutKey } from '../shortcuts';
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
import {
  displayLabel,
  moveFocus,
  nameToCreate,
  rootToggle,
  siblingPositions,
  TYPE_AHEAD_MS,
  typeAheadIndex,
  visibleFileIds,
  visibleRows,
  type VisibleRow,
} from './treeModel';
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

interface MenuState {
  x: number;
  y: number;
  row: VisibleRow;
  /** Opened from the keyboard: its first item takes the focus. */
  fromKeyboard: boolean;
}

/** An item the arrow keys stop on: a folder's header or a row. */
interface NavItem {
  key: string;
  /** Its index among the display items. */
  index: number;
  /** What type-ahead matches: the text the item shows. */
  label: string;
}

/** The tree item an event started on, if it was the item itself and not something inside it. */
const navKeyOf = (target: EventTarget | null) =>
  target instanceof HTMLElement && target.dataset.navKey !== undefined ? target.dataset.navKey : null;

const rowKey = (rootId: string, id: string) => `row:${rootId}:${id}`;
const rootKey = (rootId: string) => `root:${rootId}`;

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

  // The item that has, or last had, the keyboard focus (a display item's key).
  const [focusedKey, setFocusedKey] = useState<string | null>(null);
  const [keyboardMode, setKeyboardMode] = useState(false);
  // Bumped to move the DOM focus onto `focusedKey` once it is drawn.
  const [focusSerial, setFocusSerial] = useState(0);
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
  const typeAhead = useRef({ text: '', at: 0 });
  // Whether the keyboard focus is in the tree: then a focused item that goes away (deleted,
  // renamed, folded away) hands the focus on instead of dropping it on the page.
  const focusInside = useRef(false);
  const lastFocusIndex = useRef(0);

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
  const positions = useMemo(() => siblingPositions(rows), [rows]);
  const rowPositions = useMemo(() => new Map(rows.map((row, i) => [rowKey(row.rootId, row.id), positions[i]])), [rows, positions]);
  const nav = useMemo<NavItem[]>(
    () =>
      items.flatMap((item, index) => {
        if (item.kind === 'root') return [{ key: item.key, index, label: item.root.name }];
        if (item.kind === 'row') return [{ key: item.key, index, label: displayLabel(item.row.name, item.row.type) }];
        return [];
      }),
    [items],
  );
  const focusedIndex = focusedKey === null ? -1 : nav.findIndex((entry) => entry.key === focusedKey);

  // The item Tab reaches: the focused one, else the open note, else a selected note, else the first.
  const tabStopKey = useMemo(() => {
    if (focusedIndex >= 0) return nav[focusedIndex].key;
    const rowOf = (id: string | null) => rows.find((row) => row.id === id);
    const open = rowOf(primaryFileId) ?? selectedFileIds.map(rowOf).find((row) => row !== undefined);
    if (open) return rowKey(open.rootId, open.id);
    return nav[0]?.key ?? null;
  }, [focusedIndex, nav, rows, primaryFileId, selectedFileIds]);

  // What event handlers read: the latest render's values, without re-creating the handlers.
  const latest = useRef({ rows, items, layout, targets, nav, tabStopKey });
  useLayoutEffect(() => {
    latest.current = { rows, items, layout, targets, nav, tabStopKey };
  });

  /** Moves the keyboard focus to an item, drawing it first if it is scrolled away. */
  const focusItem = useCallback((key: string) => {
    setFocusedKey(key);
    setFocusSerial((serial) => serial + 1);
  }, []);

  // The focus follows the note opened elsewhere (palette, search, to-do list) while it is not
  // in the tree, so that Tab comes back to the open note.
  useEffect(() => {
    if (focusInside.current || primaryFileId === null) return;
    const open = latest.current.rows.find((row) => row.id === primaryFileId);
    if (open) setFocusedKey(rowKey(open.rootId, open.id));
  }, [primaryFileId]);

  // A focused item that went away (deleted, renamed, folded into its folder) hands the focus
  // to the item now at its place, or to the last one.
  useLayoutEffect(() => {
    if (focusedIndex >= 0) {
      lastFocusIndex.current = focusedIndex;
      return;
    }
    if (focusedKey === null || nav.length === 0) return;
    const next = nav[Math.min(lastFocusIndex.current, nav.length - 1)].key;
    const active = document.activeElement;
    if (focusInside.current && (active === null || active === document.body || active === container.current)) focusItem(next);
    else setFocusedKey(next);
  }, [focusedIndex, focusedKey, nav, focusItem]);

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
    // Fields and the row being dragged stay mounted when scrolled away: their state lives in
    // them. So do the focused item and the one Tab reaches, so that the focus has a place.
    items.forEach((item, index) => {
      if (item.kind === 'create') indices.add(index);
      else if (item.key === focusedKey || item.key === tabStopKey) indices.add(index);
      else if (item.kind === 'row' && [renamingId, confirmingId, draggingId].includes(item.row.id)) indices.add(index);
    });
    return [...indices].sort((a, b) => a - b);
  }, [start, end, items, renamingId, confirmingId, focusedKey, tabStopKey, draggingId]);

  const revealItem = useCallback((index: number) => {
    const element = container.current;
    const { layout } = latest.current;
    if (!element || index < 0) return;
    const top = (list.current?.offsetTop ?? 0) + layout.tops[index];
    const bottom = top + layout.heights[index];
    if (top < element.scrollTop) element.scrollTop = top;
    else if (bottom > element.scrollTop + element.clientHeight) element.scrollTop = bottom - element.clientHeight;
  }, []);

  // Puts the DOM focus on the focused item once it is drawn, and scrolls it into view.
  useLayoutEffect(() => {
    if (focusSerial === 0) return;
    const { nav, items } = latest.current;
    const entry = nav.find((candidate) => candidate.key === focusedKey);
    if (!entry) return;
    revealItem(entry.index);
    const element = [...(list.current?.querySelectorAll<HTMLElement>('[data-nav-key]') ?? [])].find(
      (candidate) => candidate.dataset.navKey === entry.key,
    );
    element?.focus({ preventScroll: true });
    if (items[entry.index]?.kind === 'row' || items[entry.index]?.kind === 'root') setKeyboardMode(true);
    // Only on a request: a re-render must not pull the focus back into the tree.
  }, [focusSerial]);

  /** After an inline field, question or menu is settled, keys go back to the tree. */
  const refocusTree = useCallback(() => {
    setTimeout(() => {
      const active = document.activeElement;
      if (active === null || active === document.body) {
        const key = latest.current.tabStopKey;
        if (key !== null) focusItem(key);
        else container.current?.focus({ preventScroll: true });
      }
    }, 0);
  }, [focusItem]);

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
        setFocusedKey(rowKey(row.rootId, row.id));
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
        setFocusedKey(rowKey(row.rootId, row.id));
        setMenu({ x: event.clientX, y: event.clientY, row, fromKeyboard: false });
      },
      onDragStart: startDrag,
      onDragEnd: endDrag,
      onRename(row, value) {
        setRenamingId(null);
        refocusTree();
        const name = value?.trim() ?? '';
        if (name === '' || name === row.name) return;
        void useFileSystemStore
          .getState()
          .renameFile(row.id, name)
          .then((renamed) => {
            // The renamed entry keeps the focus under its new id, wherever its name sorts it.
            if (renamed && renamed.id !== row.id && focusInside.current) focusItem(rowKey(row.rootId, renamed.id));
          });
      },
      onDeleteAnswer(row, confirmed) {
        setConfirmingId(null);
        refocusTree();
        if (confirmed) void useFileSystemStore.getState().deleteFile(row.id);
      },
    }),
    [startDrag, endDrag, refocusTree, focusItem],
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

  const openMenuFromKeyboard = (row: VisibleRow, element: HTMLElement) => {
    const box = element.getBoundingClientRect();
    setMenu({ x: box.left + rowIndent(row.depth), y: box.bottom, row, fromKeyboard: true });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    // Keys typed into fields, buttons and questions inside the tree are theirs.
    const key = navKeyOf(event.target);
    if (key === null || event.altKey || event.metaKey || event.ctrlKey) return;
    const { nav, items } = latest.current;
    const at = nav.findIndex((entry) => entry.key === key);
    if (at < 0) return;
    const item = items[nav[at].index];
    const row = item.kind === 'row' ? item.row : null;
    const store = useFileSystemStore.getState();
    const expanded = row?.type === 'folder' && store.expandedFolders.has(row.id);
    const moveTo = (index: number) => {
      if (index >= 0 && index < nav.length) focusItem(nav[index].key);
    };
    const handled = () => {
      event.preventDefault();
      typeAhead.current.text = '';
    };
    switch (event.key) {
      case 'ArrowDown':
      case 'ArrowUp':
        handled();
        moveTo(moveFocus(at, nav.length, event.key === 'ArrowDown' ? 'next' : 'previous'));
        return;
      case 'Home':
        handled();
        moveTo(0);
        return;
      case 'End':
        handled();
        moveTo(nav.length - 1);
        return;
      case 'ArrowRight': {
        handled();
        if (row?.type === 'folder' && !expanded) {
          void store.expandFolder(row.id);
          return;
        }
        // An open folder or a folder's header: on to its first entry, if it shows one.
        const next = items[nav[at + 1]?.index ?? -1];
        if (next?.kind !== 'row') return;
        if (item.kind === 'root' ? next.row.rootId === item.root.id : expanded && next.row.parentId === row?.id) moveTo(at + 1);
        return;
      }
      case 'ArrowLeft':
        handled();
        if (row === null) return;
        if (expanded) store.collapseFolder(row.id);
        else moveTo(nav.findIndex((entry) => entry.key === (row.depth === 0 ? rootKey(row.rootId) : rowKey(row.rootId, row.parentId))));
        return;
      case 'Enter':
        handled();
        if (item.kind === 'root') void rootHandlers.onToggle(item.root);
        else if (row?.type === 'folder') void store.toggleFolder(row.id);
        else if (row) void openEntry(row.id, row.name);
        return;
      case 'F10':
      case 'ContextMenu':
        if (event.key === 'F10' && !event.shiftKey) return;
        handled();
        if (row) openMenuFromKeyboard(row, event.target as HTMLElement);
        return;
    }
    // Type-ahead: printable characters jump to the next item whose name starts with them.
    if ([...event.key].length !== 1) return;
    const now = performance.now();
    const running = typeAhead.current.text !== '' && now - typeAhead.current.at < TYPE_AHEAD_MS;
    if (!running) {
      if (event.key === ' ') return;
      // A search starts only with a key the shell's single-key shortcuts leave alone (plain
      // K still creates a note); once under way, every letter is part of the name.
      if (handleShortcutKey(event.nativeEvent)) return;
    }
    event.preventDefault();
    const text = (running ? typeAhead.current.text : '') + event.key;
    typeAhead.current = { text, at: now };
    moveTo(typeAheadIndex(nav.map((entry) => entry.label), at, text));
  };

  const onFocus = (event: FocusEvent<HTMLDivElement>) => {
    focusInside.current = true;
    const key = navKeyOf(event.target);
    if (key !== null) {
      setFocusedKey(key);
      return;
    }
    // The shell focuses the scroll area (Command+1, closing a note): the focus goes on to the
    // item Tab would reach.
    if (event.target === event.currentTarget && latest.current.tabStopKey !== null) focusItem(latest.current.tabStopKey);
  };

  const onBlur = (event: FocusEvent<HTMLDivElement>) => rovingFocusBlur(event, focusInside, setKeyboardMode);

  // --- rendering ---------------------------------------------------------------------

  const removingRoot = directories.find((root) => root.id === removingRootId);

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
            navKey={item.key}
            tabbable={item.key === tabStopKey}
            focused={keyboardMode && item.key === focusedKey}
            position={directories.indexOf(item.root) + 1}
            count={directories.length}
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
            navKey={item.key}
            tabbable={item.key === tabStopKey}
            position={rowPositions.get(item.key)?.position ?? 1}
            count={rowPositions.get(item.key)?.count ?? 1}
            top={top}
            height={height}
            expanded={row.type === 'folder' && expandedFolders.has(row.id)}
            selected={row.type === 'file' && selected.has(row.id)}
            focused={keyboardMode && item.key === focusedKey}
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
          // An item of the tree too, so that the tree holds nothing else.
          <div
            key={item.key}
            className="tree-row tree-row--field"
            style={{ top, height, paddingLeft: rowIndent(item.depth) }}
            role="treeitem"
            aria-label={placeholder}
            aria-level={item.depth + 2}
            aria-selected={false}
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
          <div key={item.key} className="tree-transfer" style={{ top, height }} data-drop={item.dropKey} role="treeitem" aria-level={2} aria-selected={false} aria-busy>
            <span className="tree-transfer__bar" aria-hidden />
            <span className="tree-transfer__caption" role="status">
              {messages.DND_TRANSFER_IN_PROGRESS}
            </span>
          </div>
        );
    }
  };


  return (
    <>
      <div
        ref={container}
        className={`file-tree file-tree--${density} file-tree--${fontSize}${narrow ? ' file-tree--narrow' : ''}`}
        data-file-tree=""
        // Reached by the shell's focus keys, not by Tab: Tab stops at one item of the tree.
        tabIndex={-1}
        onScroll={viewport.measure}
        onKeyDown={onKeyDown}
        onFocus={onFocus}
        onBlur={onBlur}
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
          <div ref={list} className="file-tree__list" style={{ height: layout.total }} role="tree" aria-label={sidebarTexts.TREE_LABEL}>
            {rendered.map((index) => renderItem(items[index], index))}
          </div>
        )}
      </div>
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          focusFirst={menu.fromKeyboard}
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
