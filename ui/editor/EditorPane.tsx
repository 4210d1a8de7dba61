// The centre column: the open note (and a second one beside it in split view) under a header
// of note-wide toggles, or a calm empty state when nothing is open.
import type { EditorView } from '@codemirror/view';
import {
  Bookmark,
  Columns2,
  FoldHorizontal,
  Hash,
  Image,
  LayoutGrid,
  Lock,
  LockOpen,
  TextAlignStart,
  Type,
  UnfoldHorizontal,
  X,
} from 'lucide-react';
import { lazy, Suspense, useCallback, useEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { outlineEnds, outlineFollows, outlineHidesBody, outlineTakesBody, outlineTakesCaret } from '../navigation/outline/outlineFeed';
import { isCanvasFile } from '../services/supportedFiles';
import { eventBus } from '../shell/eventBus';
import { IconButton, type IconButtonProps } from '../shell/IconButton';
import { PasswordDialog } from '../shell/locking/PasswordDialog';
import { messages } from '../shell/messages';
import { isMobileHost } from '../services/platform';
import { preferencesStore } from '../shell/preferencesStore';
import { useQuickFileDrop, type QuickFileDrop } from '../shell/quickFileDrop';
import { filledSlots } from '../shell/slots/filledSlots';
import { ENCRYPTED_PLACEHOLDER, useFileSystemStore, type FileSystemStore } from '../workspace/fileSystemStore';
import { editorStore } from './editorStore';
import { editorTexts } from './editorTexts';
import { splitFrontMatter } from './frontMatter';
import { countText } from './textCounts';
import './editorPane.css';

// The editing component is the heavy part: it loads when the first note opens, so a start
// without an open note never pays for it.
const NoteEditor = lazy(() => import('./NoteEditor'));
const CanvasEditor = lazy(() => import('../shell/slots/CanvasSlot'));
const FormatBar = lazy(() => import('./format/FormatBar'));
const JiraView = lazy(() => import('./jira/JiraView'));

type ColumnName = 'primary' | 'secondary';

export default function EditorPane() {
  const open = editorStore(
    useShallow((s) => ({
      primaryId: s.primaryFileId,
      primaryName: s.primaryFileName,
      secondaryId: s.secondaryFileId,
      secondaryName: s.secondaryFileName,
      splitMode: s.splitMode,
    })),
  );
  const prefs = preferencesStore(
    useShallow((s) => ({ fontSize: s.fontSize, zenMode: s.zenMode, narrow: s.narrowContentWidth })),
  );
  const primaryIsCanvas = open.primaryName !== null && isCanvasFile(open.primaryName);
  // Both toggles belong to this pane alone: the bar starts shown, the Jira view hidden.
  const [formatBarOn, setFormatBarOn] = useState(true);
  const [jiraOn, setJiraOn] = useState(false);
  // The format bar acts on the view of the column that last took the focus.
  const [views, setViews] = useState<Record<ColumnName, EditorView | null>>({ primary: null, secondary: null });
  const [focusedColumn, setFocusedColumn] = useState<ColumnName>('primary');
  const wideWindow = useWideWindow();
  const viewSetters = useRef({
    primary: (view: EditorView | null) => setViews((all) => ({ ...all, primary: view })),
    secondary: (view: EditorView | null) => setViews((all) => ({ ...all, secondary: view })),
  }).current;

  // A canvas has no words to count; a note's counts come from its editor as the text changes.
  useEffect(() => {
    if (primaryIsCanvas || open.primaryId === null) setCounts('');
  }, [primaryIsCanvas, open.primaryId]);

  // The outline lists the primary note's headings: none until the note is in.
  useEffect(() => outlineFollows(open.primaryId), [open.primaryId]);
  useEffect(() => outlineEnds, []);
  useEffect(() => {
    if (!open.splitMode) setFocusedColumn('primary');
  }, [open.splitMode]);

  // Note files dropped on the pane become quick files; the empty pane says so while they are dragged over.
  const fileDrop = useQuickFileDrop({ overlay: open.primaryId === null, refuseOthers: false });

  if (open.primaryId === null || open.primaryName === null) return <EmptyState fileDrop={fileDrop} />;

  const split = open.splitMode && !primaryIsCanvas;
  const formatView = (split && focusedColumn === 'secondary' ? views.secondary : null) ?? views.primary;
  // No view, no bar: its code loads only once there is an editor for it to act on.
  const formatBar = formatBarOn && !primaryIsCanvas && !jiraOn && formatView !== null && (
    <Suspense fallback={null}>
      <FormatBar view={formatView} narrow={!wideWindow} />
    </Suspense>
  );
  const style = primaryIsCanvas ? undefined : ({ '--editor-font-size': `${prefs.fontSize}px` } as CSSProperties);
  const className = [
    'editor-pane',
    !primaryIsCanvas && prefs.zenMode ? 'editor-pane--zen' : '',
    !primaryIsCanvas && prefs.narrow ? 'editor-pane--narrow' : '',
  ]
    .filter(Boolean)
    .join(' ');

  return (
    <section className={className} style={style} data-region="editor" {...fileDrop.handlers}>
      <PaneHeader
        primaryId={open.primaryId}
        primaryName={open.primaryName}
        secondaryName={split ? open.secondaryName : null}
        isCanvas={primaryIsCanvas}
        splitMode={open.splitMode}
        formatBar={{ on: formatBarOn, toggle: () => setFormatBarOn((on) => !on) }}
        jira={{ on: jiraOn, toggle: () => setJiraOn((on) => !on) }}
      />
      <LockPrompt primaryId={open.primaryId} />
      {wideWindow && formatBar}
      <div className={split ? 'editor-pane__body editor-pane__body--split' : 'editor-pane__body'}>
        <Column
          fileId={open.primaryId}
          fileName={open.primaryName}
          primary
          jira={jiraOn}
          onViewReady={viewSetters.primary}
          onFocusColumn={setFocusedColumn}
        />
        {split &&
          (open.secondaryId !== null && open.secondaryName !== null ? (
            <Column
              fileId={open.secondaryId}
              fileName={open.secondaryName}
              onViewReady={viewSetters.secondary}
              onFocusColumn={setFocusedColumn}
            />
          ) : (
            <div className="editor-pane__column editor-pane__split-hint">
              <Columns2 size={28} aria-hidden />
              <p>{messages.EDITOR_SPLIT_HINT}</p>
            </div>
          ))}
      </div>
      {!wideWindow && formatBar}
    </section>
  );
}

/** Writes the primary note's counts when they changed; an empty body clears them. */
function setCounts(body: string): void {
  const { words, chars } = countText(body);
  const state = editorStore.getState();
  if (state.wordCount !== words || state.charCount !== chars) state.setCounts(words, chars);
}

type LockView = Pick<FileSystemStore, 'fileContents' | 'isFileEncrypted' | 'isFileUnlocked' | 'getEncryptedFolderForFile'>;

/**
 * Whether a note must be unlocked before it is shown: it lies in an encrypted folder or is
 * encrypted itself and the session holds no password for it (neither its own nor its
 * folder's), or its cached text is the locked placeholder: no content is available then,
 * whatever else is known.
 */
export function isNoteLocked(state: LockView, fileId: string): boolean {
  if (state.fileContents[fileId] === ENCRYPTED_PLACEHOLDER) return true;
  const covered = state.isFileEncrypted(fileId) || state.getEncryptedFolderForFile(fileId) !== null;
  return covered && !state.isFileUnlocked(fileId);
}

/** Closes the note of one column only: the same note may show in the other. */
function closeColumn(fileId: string, primary: boolean): void {
  const editor = editorStore.getState();
  if (!primary && editor.primaryFileId === fileId) {
    editorStore.setState({ secondaryFileId: null, secondaryFileName: null, splitMode: false });
    return;
  }
  editor.closeFile(fileId);
}

/** In place of a locked note: the password form, which unlocks the note (or its folder). */
function InlineUnlock({ fileId, primary }: { fileId: string; primary: boolean }) {
  const submit = useCallback(
    async (password: string) => {
      // A note of a locked encrypted folder opens with the folder: its password covers them all.
      const store = useFileSystemStore.getState();
      const folder = store.getEncryptedFolderForFile(fileId);
      if (folder !== null && !store.isFolderUnlocked(folder)) await store.unlockFolder(folder, password);
      else await store.unlockFile(fileId, password);
    },
    [fileId],
  );
  // "Unlock File" in the command palette asks for the main pane's note: its password field
  // takes the keys.
  const place = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!primary) return;
    return eventBus.on('decrypt-file', () => place.current?.querySelector<HTMLInputElement>('input')?.focus());
  }, [primary]);
  return (
    <div ref={place} style={{ display: 'contents' }}>
      <PasswordDialog mode="unlock" inline onSubmit={submit} onCancel={() => closeColumn(fileId, primary)} />
    </div>
  );
}

interface ColumnProps {
  fileId: string;
  fileName: string;
  primary?: boolean;
  /** Show the note as Jira markup instead of the editor (main column only). */
  jira?: boolean;
  onViewReady(view: EditorView | null): void;
  onFocusColumn(column: ColumnName): void;
}

function Column({ fileId, fileName, primary = false, jira = false, onViewReady, onFocusColumn }: ColumnProps) {
  const reloads = useFileSystemStore((s) => s.fileReloads[fileId] ?? 0);
  const locked = useFileSystemStore((s) => isNoteLocked(s, fileId));
  const { body: jiraBody, encrypted, takeBody, takeView } = useJiraFeed(fileId, jira);
  const onDocChange = useCallback(
    (body: string, frontMatterLines: number) => {
      setCounts(body);
      outlineTakesBody(fileId, body, frontMatterLines);
      takeBody(body);
    },
    [fileId, takeBody],
  );
  const viewReady = useCallback(
    (view: EditorView | null) => {
      takeView(view);
      onViewReady(view);
    },
    [takeView, onViewReady],
  );
  const onCursorLine = useCallback((line: number) => outlineTakesCaret(fileId, line), [fileId]);

  // A locked note tells nothing of its text, not even how long it is or its headings.
  useEffect(() => {
    if (primary && locked) {
      setCounts('');
      outlineHidesBody(fileId);
    }
  }, [primary, locked, fileId]);

  let content: ReactNode;
  if (locked) {
    content = <InlineUnlock key={fileId} fileId={fileId} primary={primary} />;
  } else if (isCanvasFile(fileName)) {
    content = (
      <Suspense fallback={<div className="region-slot" data-region="canvas" />}>
        <CanvasEditor key={`${fileId}:${reloads}`} fileId={fileId} fileName={fileName} />
      </Suspense>
    );
  } else {
    // The editor stays mounted under the Jira view, so switching back keeps its caret and
    // its undo history.
    content = (
      <>
        {jira && (
          <Suspense fallback={null}>
            <JiraView markdown={jiraBody} encrypted={encrypted} />
          </Suspense>
        )}
        <Suspense fallback={<div className="note-editor" />}>
          <NoteEditor
            key={`${fileId}:${reloads}`}
            fileId={fileId}
            fileName={fileName}
            onDocChange={primary ? onDocChange : undefined}
            onCursorLine={primary ? onCursorLine : undefined}
            onViewReady={viewReady}
          />
        </Suspense>
      </>
    );
  }
  const column = primary ? 'primary' : 'secondary';
  return (
    <div
      className={jira && !locked ? 'editor-pane__column editor-pane__column--jira' : 'editor-pane__column'}
      data-column={column}
      onFocus={() => onFocusColumn(column)}
    >
      {content}
    </div>
  );
}

interface JiraFeed {
  /** The note's body for the Jira view. */
  body: string;
  encrypted: boolean;
  takeBody(body: string): void;
  takeView(view: EditorView | null): void;
}

/**
 * The text the Jira view converts: the column's editor text once the editor holds the note,
 * before that the workspace store's cached text with its front matter cut off.
 */
function useJiraFeed(fileId: string, on: boolean): JiraFeed {
  const cached = useFileSystemStore((s) => (on ? s.fileContents[fileId] : undefined));
  const encrypted = useFileSystemStore((s) => s.isFileEncrypted(fileId) || s.getEncryptedFolderForFile(fileId) !== null);
  const [fromEditor, setFromEditor] = useState<{ fileId: string; body: string } | null>(null);
  const view = useRef<EditorView | null>(null);
  const watching = useRef(on);

  useEffect(() => {
    watching.current = on;
    // A view still loading its note is read-only and holds nothing of it yet.
    const current = view.current;
    setFromEditor(on && current && !current.state.readOnly ? { fileId, body: current.state.doc.toString() } : null);
  }, [on, fileId]);

  const takeBody = useCallback((body: string) => {
    if (watching.current) setFromEditor({ fileId, body });
  }, [fileId]);
  const takeView = useCallback((next: EditorView | null) => {
    view.current = next;
  }, []);

  const body = fromEditor?.fileId === fileId ? fromEditor.body : splitFrontMatter(cached ?? '').body;
  return { body, encrypted, takeBody, takeView };
}

interface PaneToggle {
  on: boolean;
  toggle(): void;
}

interface PaneHeaderProps {
  primaryId: string;
  primaryName: string;
  secondaryName: string | null;
  isCanvas: boolean;
  splitMode: boolean;
  formatBar: PaneToggle;
  jira: PaneToggle;
}

function PaneHeader({ primaryId, primaryName, secondaryName, isCanvas, splitMode, formatBar, jira }: PaneHeaderProps) {
  const prefs = preferencesStore(
    useShallow((s) => ({
      narrow: s.narrowContentWidth,
      lineNumbers: s.showLineNumbers,
      imagePreview: s.urlImagePreview,
      toc: s.tocPanelOpen,
    })),
  );
  const actions = preferencesStore.getState();
  const { toggleSplit, closeSplit } = editorStore.getState();
  const wideWindow = useWideWindow();

  return (
    <header className="editor-pane__header">
      <div className="editor-pane__names">
        <RenameableName fileId={primaryId} name={primaryName} />
        {secondaryName !== null && (
          <>
            <span className="editor-pane__separator" aria-hidden>
              |
            </span>
            <span className="editor-pane__secondary-name">{secondaryName}</span>
          </>
        )}
        <NoteLock fileId={primaryId} />
      </div>
      {!isCanvas && (
        <div className="editor-pane__actions">
          {prefs.narrow ? (
            <HeaderButton label={messages.EDITOR_WIDE} onClick={actions.toggleNarrowContentWidth} showLabel>
              <UnfoldHorizontal size={15} />
            </HeaderButton>
          ) : (
            <HeaderButton label={messages.EDITOR_NARROW} onClick={actions.toggleNarrowContentWidth} showLabel>
              <FoldHorizontal size={15} />
            </HeaderButton>
          )}
          <HeaderButton
            label={prefs.lineNumbers ? editorTexts.hideLineNumbers : editorTexts.showLineNumbers}
            active={prefs.lineNumbers}
            onClick={actions.toggleLineNumbers}
          >
            <Hash size={15} />
          </HeaderButton>
          <HeaderButton label={messages.EDITOR_FORMAT_BAR_TOOLTIP} active={formatBar.on} onClick={formatBar.toggle}>
            <Type size={15} />
          </HeaderButton>
          <HeaderButton
            label={messages.EDITOR_URL_IMAGE_PREVIEW_OFF}
            active={prefs.imagePreview}
            onClick={actions.toggleUrlImagePreview}
          >
            <Image size={15} />
          </HeaderButton>
          <HeaderButton label={messages.EDITOR_JIRA_TOOLTIP} active={jira.on} onClick={jira.toggle}>
            <Bookmark size={15} />
          </HeaderButton>
          {!isMobileHost() && wideWindow && (
            splitMode ? (
              <HeaderButton label={messages.EDITOR_CLOSE_SPLIT} onClick={closeSplit}>
                <X size={15} />
              </HeaderButton>
            ) : (
              <HeaderButton label={messages.EDITOR_SPLIT_VIEW} onClick={toggleSplit}>
                <Columns2 size={15} />
              </HeaderButton>
            )
          )}
          {filledSlots.outline && (
            <HeaderButton label={messages.EDITOR_TOC_TOOLTIP} active={prefs.toc} onClick={actions.toggleTocPanel}>
              <TextAlignStart size={15} />
            </HeaderButton>
          )}
        </div>
      )}
    </header>
  );
}

/** An encrypted note's lock beside its name: open while unlocked, closed while locked. */
function NoteLock({ fileId }: { fileId: string }) {
  const state = useFileSystemStore((s) => (s.isFileEncrypted(fileId) ? (isNoteLocked(s, fileId) ? 'locked' : 'unlocked') : null));
  if (state === null) return null;
  const Icon = state === 'locked' ? Lock : LockOpen;
  return (
    <span className={`editor-pane__lock is-${state}`} title={messages.ENCRYPT_LOCKED_LABEL} data-lock={state}>
      <Icon size={14} aria-label={messages.ENCRYPT_LOCKED_LABEL} />
    </span>
  );
}

/**
 * Locking the open note from the command palette: a plain primary note gets the lock
 * prompt; an encrypted one is left alone.
 */
function LockPrompt({ primaryId }: { primaryId: string }) {
  const [prompting, setPrompting] = useState<{ fileId: string; serial: number } | null>(null);
  useEffect(
    () =>
      eventBus.on('encrypt-file', () => {
        if (useFileSystemStore.getState().isFileEncrypted(primaryId)) return;
        setPrompting((current) => ({ fileId: primaryId, serial: (current?.serial ?? 0) + 1 }));
      }),
    [primaryId],
  );
  if (prompting === null) return null;
  const { fileId, serial } = prompting;
  const close = () => setPrompting((current) => (current?.serial === serial ? null : current));
  return (
    <PasswordDialog
      key={serial}
      mode="lock"
      onSubmit={async (password) => {
        await useFileSystemStore.getState().lockFile(fileId, password);
        close();
      }}
      onCancel={close}
    />
  );
}

const WIDE_WINDOW = '(min-width: 769px)';

function useWideWindow(): boolean {
  const [wide, setWide] = useState(() => window.matchMedia(WIDE_WINDOW).matches);
  useEffect(() => {
    const query = window.matchMedia(WIDE_WINDOW);
    const update = () => setWide(query.matches);
    query.addEventListener('change', update);
    return () => query.removeEventListener('change', update);
  }, []);
  return wide;
}

function HeaderButton(props: Omit<IconButtonProps, 'className'>) {
  return <IconButton {...props} className="editor-pane__button" />;
}

/** The note's name; clicking it edits the name in place. */
function RenameableName({ fileId, name }: { fileId: string; name: string }) {
  const [editing, setEditing] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  // One rename per opening of the field: Enter and the blur that follows must not both rename.
  const done = useRef(false);

  useEffect(() => {
    const field = input.current;
    if (!editing || !field) return;
    field.focus();
    const dot = name.lastIndexOf('.');
    field.setSelectionRange(0, dot > 0 ? dot : name.length);
  }, [editing, name]);

  const finish = (commit: boolean) => {
    if (done.current) return;
    done.current = true;
    const value = input.current?.value.trim() ?? '';
    setEditing(false);
    if (commit && value !== '' && value !== name) void useFileSystemStore.getState().renameFile(fileId, value);
  };

  if (!editing) {
    return (
      <button
        type="button"
        className="editor-pane__name"
        title={editorTexts.renameTitle}
        onClick={() => {
          done.current = false;
          setEditing(true);
        }}
      >
        {name}
      </button>
    );
  }
  return (
    <input
      ref={input}
      className="editor-pane__name-field"
      defaultValue={name}
      aria-label={editorTexts.renameTitle}
      onBlur={() => finish(true)}
      onKeyDown={(event) => {
        if (event.key === 'Enter') finish(true);
        else if (event.key === 'Escape') finish(false);
      }}
    />
  );
}

function EmptyState({ fileDrop }: { fileDrop: QuickFileDrop }) {
  return (
    <section
      className={`editor-pane editor-pane--empty${fileDrop.active ? ' quick-drop-active' : ''}`}
      data-region="editor"
      {...fileDrop.handlers}
    >
      <div className="editor-empty">
        <LayoutGrid className="editor-empty__icon" size={56} strokeWidth={1.25} aria-hidden />
        <h2 className="editor-empty__title">{messages.EDITOR_EMPTY_TITLE}</h2>
        <p className="editor-empty__line">
          {messages.EDITOR_EMPTY_SUBTITLE} <kbd>{messages.EDITOR_EMPTY_SHORTCUT}</kbd> {messages.EDITOR_EMPTY_SUFFIX}
        </p>
      </div>
      {fileDrop.overlay}
    </section>
  );
}
