// Everything a note editor does apart from drawing its frame: loading a note into the view,
// saving it a second after the last keystroke, taking edits made elsewhere, and answering
// the registries through which the rest of the app reaches an open note.
import { Annotation, EditorState, Text, Transaction, type Extension } from '@codemirror/state';
import { EditorView, type ViewUpdate } from '@codemirror/view';
import { SaveConflictError } from '../services/fileService';
import { formatMessage, messages } from '../shell/messages';
import { WriteQueuedError } from '../workspace/savePipeline';
import type { SaveStatus } from './editorStore';
import {
  createSlots,
  labelSlotValue,
  lineNumberSlotValue,
  lineSeparatorOf,
  lineSeparatorSlotValue,
  noteEditorExtensions,
  remoteImagePreviewSlotValue,
  type EditorSlots,
} from './editorSetup';
import { editorTexts } from './editorTexts';
import { joinFrontMatter, splitFrontMatter } from './frontMatter';
import { minimalEdit } from './minimalEdit';
import type { OpenEditorHandle } from '../workspace/openEditors';
import type { PendingSaveEntry } from '../workspace/pendingSaves';

export const SAVE_DELAY_MS = 1000;
export const DOC_CHANGE_DELAY_MS = 250;

/** What the controller needs from the rest of the app; the pane passes the real stores. */
export interface NoteServices {
  openFile(id: string): Promise<string>;
  saveFile(id: string, text: string): Promise<void>;
  parseFileForTodos(id: string, name: string, folderPath: string, text: string): void;
  takePendingScroll(id: string): number | null | undefined;
  clearPendingScroll(id: string): void;
  setSaveStatus(id: string, status: SaveStatus): void;
  setDirty(id: string, dirty: boolean): void;
  closeFile(id: string): void;
  registerOpenEditor(id: string, handle: OpenEditorHandle): () => void;
  registerPendingSave(entry: PendingSaveEntry): () => void;
  onScrollToLine(handler: (payload: { fileId: string; lineNumber: number }) => void): () => void;
  /** True for content that stands for a locked note; such a note is never edited or saved. */
  isLockedContent(text: string): boolean;
  toastError(text: string): void;
  toastInfo(text: string): void;
  now(): number;
}

export interface NoteCallbacks {
  /** `frontMatterLines`: lines of front matter above the body, which the view does not hold. */
  onDocChange?(body: string, frontMatterLines: number): void;
  onCursorLine?(lineNumber: number): void;
}

export interface NoteControllerOptions extends NoteCallbacks {
  parent: HTMLElement;
  services: NoteServices;
  showLineNumbers: boolean;
  remoteImagePreview: boolean;
}

/** Marks text put into the view by the program: it is not typing, so it neither dirties nor saves. */
const programmatic = Annotation.define<boolean>();

type LoadState = 'loading' | 'loaded' | 'failed';

/** Loaded controllers by file id: a note open in both columns of the split view. */
const viewsOfNote = new Map<string, Set<NoteController>>();

export class NoteController {
  readonly view: EditorView;
  private readonly services: NoteServices;
  private readonly slots: EditorSlots = createSlots();
  private callbacks: NoteCallbacks;
  private showLineNumbers: boolean;
  private remoteImagePreview: boolean;

  private fileId: string | null = null;
  private fileName = '';
  private frontMatter = '';
  private lastEditedAt = 0;
  private loadState: LoadState = 'loading';
  private loadSettled: Promise<void> = Promise.resolve();
  private loadToken = 0;
  private disposed = false;
  private fileRegistrations: Array<() => void> = [];
  private readonly stopScrollListener: () => void;

  private saveTimer: ReturnType<typeof setTimeout> | null = null;
  private docChangeTimer: ReturnType<typeof setTimeout> | null = null;
  /** Bumped on every edit typed by the user; a save only reports "saved" for the text it wrote. */
  private editGeneration = 0;
  private saveSequence = 0;
  private readonly savesInFlight = new Set<Promise<void>>();

  constructor(options: NoteControllerOptions) {
    this.services = options.services;
    this.callbacks = { onDocChange: options.onDocChange, onCursorLine: options.onCursorLine };
    this.showLineNumbers = options.showLineNumbers;
    this.remoteImagePreview = options.remoteImagePreview;
    this.view = new EditorView({ parent: options.parent, state: this.freshState('', true) });
    this.stopScrollListener = this.services.onScrollToLine(({ fileId, lineNumber }) => {
      if (fileId === this.fileId) this.scrollToLine(lineNumber);
    });
  }

  setCallbacks(callbacks: NoteCallbacks): void {
    this.callbacks = callbacks;
  }

  /** Shows `fileId`; a new id saves what is pending for the old one and loads afresh. */
  open(fileId: string, fileName: string): void {
    if (fileName !== this.fileName) {
      this.fileName = fileName;
      // What the text is announced as; the state of a newly loaded note is built with it too.
      this.view.dispatch({ effects: this.slots.label.reconfigure(labelSlotValue(fileName)) });
    }
    if (fileId === this.fileId) return;
    if (this.fileId !== null) {
      this.flushSave();
      this.releaseFile();
      // A fresh state, so undo never reaches back into the previous note.
      this.view.setState(this.freshState('', true));
    }
    this.fileId = fileId;
    void this.load(fileId);
  }

  setPreferences(prefs: { showLineNumbers: boolean; remoteImagePreview: boolean }): void {
    const effects = [];
    if (prefs.showLineNumbers !== this.showLineNumbers) {
      this.showLineNumbers = prefs.showLineNumbers;
      effects.push(this.slots.lineNumbers.reconfigure(lineNumberSlotValue(prefs.showLineNumbers)));
    }
    if (prefs.remoteImagePreview !== this.remoteImagePreview) {
      this.remoteImagePreview = prefs.remoteImagePreview;
      effects.push(this.slots.remoteImagePreview.reconfigure(remoteImagePreviewSlotValue(prefs.remoteImagePreview)));
    }
    if (effects.length) this.view.dispatch({ effects });
  }

  /** The note as it would be written: front matter and the body in the view. */
  fullText(): string {
    return joinFrontMatter(this.frontMatter, this.body());
  }

  /** The text in the view, with the note's own line ends. */
  body(): string {
    return this.view.state.sliceDoc();
  }

  /** Mod-s: the pending debounced save is replaced by one that runs now. */
  saveNow(): Promise<void> {
    this.cancelSaveTimer();
    if (this.fileId === null || this.loadState !== 'loaded') return Promise.resolve();
    return this.startSave(true);
  }

  /** Runs the pending debounced save at once (if any) and waits for every save in flight. */
  async flush(): Promise<void> {
    this.flushSave();
    await Promise.allSettled([...this.savesInFlight]);
  }

  /** Takes the view down; a save still waiting for its second is written, not dropped. */
  dispose(): void {
    if (this.disposed) return;
    this.flushSave();
    this.cancelDocChangeTimer();
    this.releaseFile();
    this.stopScrollListener();
    this.disposed = true;
    this.view.destroy();
  }

  scrollToLine(lineNumber: number): void {
    // While the note loads there is no line to go to yet; a pending target left for this
    // note is taken once it is in.
    if (this.loadState === 'loading') return;
    if (this.fileId !== null) this.services.clearPendingScroll(this.fileId);
    const target = this.bodyLineOf(lineNumber);
    if (target === null) return;
    const line = this.view.state.doc.line(target);
    this.view.dispatch({
      selection: { anchor: line.from },
      effects: EditorView.scrollIntoView(line.from, { y: 'center' }),
    });
    this.view.focus();
  }

  // Line numbers from elsewhere (search, the to-do list) count the whole file; the view holds
  // the body only, so the front matter's lines are taken off. A line inside the front matter
  // goes to the top of the body.
  private bodyLineOf(fileLine: number): number | null {
    if (!Number.isInteger(fileLine) || fileLine < 1) return null;
    const hidden = countLineFeeds(this.frontMatter);
    if (fileLine > hidden + this.view.state.doc.lines) return null;
    return Math.max(1, fileLine - hidden);
  }

  /** A new state: no undo history, `body` as the document, the slots as they stand. */
  private freshState(body: string, readOnly: boolean): EditorState {
    return EditorState.create({ doc: body, extensions: this.extensions(lineSeparatorOf(body), readOnly) });
  }

  private extensions(lineSeparator: string, readOnly: boolean): Extension[] {
    return noteEditorExtensions({
      slots: this.slots,
      showLineNumbers: this.showLineNumbers,
      remoteImagePreview: this.remoteImagePreview,
      label: this.fileName,
      lineSeparator,
      readOnly,
      onSaveNow: () => void this.saveNow(),
      onUpdate: (update) => this.onUpdate(update),
    });
  }

  private async load(fileId: string): Promise<void> {
    const token = ++this.loadToken;
    const current = () => !this.disposed && token === this.loadToken;
    // The view is read-only until the note is in: it was built so, or reset so by `open`.
    this.lastEditedAt = 0;
    this.loadState = 'loading';
    let settle!: () => void;
    this.loadSettled = new Promise<void>((resolve) => (settle = resolve));
    this.fileRegistrations = [
      this.services.registerOpenEditor(fileId, {
        apply: (transform) => this.apply(transform),
        show: (content) => this.show(content),
        lastEditedAt: () => this.lastEditedAt,
      }),
      this.services.registerPendingSave({ fileId, flush: () => this.flush() }),
    ];

    try {
      const stored = await this.services.openFile(fileId);
      if (!current()) return;
      // The note open in the other column may hold typing not saved yet: start from that.
      const peer = [...(viewsOfNote.get(fileId) ?? [])][0];
      const text = peer ? peer.fullText() : stored;
      if (this.services.isLockedContent(text)) {
        // Nothing of a locked note is shown or written; it stays read-only and unloaded.
        this.loadState = 'failed';
        return;
      }
      const { frontMatter, body } = splitFrontMatter(text);
      this.frontMatter = frontMatter;
      // The loaded note gets a state of its own, built in one go and editable: cheaper than
      // inserting a large text into the empty view, and nothing to undo back past.
      this.view.setState(this.freshState(body, false));
      this.services.setSaveStatus(fileId, 'saved');
      this.services.setDirty(fileId, false);
      this.services.parseFileForTodos(fileId, this.fileName, '', text);
      this.cancelDocChangeTimer();
      this.reportDocChange(body);
      const pendingLine = this.services.takePendingScroll(fileId);
      if (pendingLine != null) {
        this.moveToLine(pendingLine);
        // As for a note already shown: the caret goes to the line, ready for typing.
        this.view.focus();
      }
      this.loadState = 'loaded';
      joinNote(fileId, this);
    } catch (error) {
      if (!current()) return;
      // The view stays read-only: typing into an empty view and saving it would replace the
      // note on disk with the few characters typed.
      this.loadState = 'failed';
      const message = errorMessage(error);
      this.services.toastError(formatMessage(editorTexts.loadFailed, { message }));
      if (message.includes('File not found') || message.includes('handle not found')) {
        this.services.closeFile(fileId);
      }
    } finally {
      settle();
    }
  }

  private moveToLine(fileLine: number): void {
    const target = this.bodyLineOf(fileLine);
    if (target === null) return;
    const line = this.view.state.doc.line(target);
    this.view.dispatch({
      selection: { anchor: line.from },
      effects: EditorView.scrollIntoView(line.from, { y: 'center' }),
    });
  }

  private async apply(transform: (text: string) => string): Promise<string> {
    await this.loadSettled;
    if (this.loadState !== 'loaded' || this.fileId === null) throw new Error(messages.TODO_TOGGLE_NOT_LOADED);
    const before = this.fullText();
    const after = transform(before);
    if (after === before) return after;
    this.replaceFullText(after);
    this.cancelSaveTimer();
    await this.startSave(false);
    return after;
  }

  private show(content: string): void {
    if (this.loadState !== 'loaded' || content === this.fullText()) return;
    if (this.services.isLockedContent(content)) {
      this.becomeLocked();
      return;
    }
    this.replaceFullText(content);
  }

  /** The note was locked under the view: its text leaves the view, and nothing more is saved. */
  private becomeLocked(): void {
    this.cancelSaveTimer();
    this.cancelDocChangeTimer();
    if (this.fileId !== null) leaveNote(this.fileId, this);
    this.loadState = 'failed';
    this.frontMatter = '';
    this.view.setState(this.freshState('', true));
    this.reportDocChange('');
  }

  private replaceFullText(text: string): void {
    const { frontMatter, body } = splitFrontMatter(text);
    this.frontMatter = frontMatter;
    this.setBody(body);
    this.cancelDocChangeTimer();
    this.reportDocChange(body);
  }

  // The view's document keeps lines, not line ends: both sides are compared with line feeds
  // between lines, and the separator slot decides what is written between them.
  private setBody(body: string): void {
    const separator = lineSeparatorOf(body);
    const effects =
      separator === this.view.state.lineBreak
        ? []
        : [this.slots.lineSeparator.reconfigure(lineSeparatorSlotValue(separator))];
    const lines = separator === '\n' ? body : body.replaceAll(separator, '\n');
    const edit = minimalEdit(this.view.state.doc.toString(), lines);
    if (!edit && effects.length === 0) return;
    this.view.dispatch({
      effects,
      changes: edit ? { from: edit.from, to: edit.to, insert: Text.of(edit.insert.split('\n')) } : undefined,
      annotations: [programmatic.of(true), Transaction.addToHistory.of(false)],
    });
  }

  private onUpdate(update: ViewUpdate): void {
    if (update.docChanged && this.fileId !== null && this.loadState === 'loaded') {
      const typed = update.transactions.some((tr) => tr.docChanged && !tr.annotation(programmatic));
      if (typed) {
        this.onUserEdit(this.fileId);
        this.keepPeersInStep(update);
      }
    }
    if (update.docChanged || update.selectionSet) {
      const head = update.state.selection.main.head;
      this.callbacks.onCursorLine?.(update.state.doc.lineAt(head).number);
    }
  }

  // The same note in the other column follows every keystroke, so neither view can save over
  // what was typed in the other. Only the view typed in saves.
  private keepPeersInStep(update: ViewUpdate): void {
    const peers = viewsOfNote.get(this.fileId ?? '');
    if (!peers || peers.size < 2) return;
    for (const peer of peers) {
      if (peer !== this) peer.followPeer(update, this.fullText());
    }
  }

  private followPeer(update: ViewUpdate, fullText: string): void {
    // The view typed in now writes this view's earlier typing too.
    this.cancelSaveTimer();
    if (this.view.state.doc.length === update.startState.doc.length && this.frontMatter === splitFrontMatter(fullText).frontMatter) {
      this.view.dispatch({
        changes: update.changes,
        annotations: [programmatic.of(true), Transaction.addToHistory.of(false)],
      });
      this.scheduleDocChange();
    } else {
      this.replaceFullText(fullText);
    }
  }

  private reportDocChange(body: string): void {
    this.callbacks.onDocChange?.(body, countLineFeeds(this.frontMatter));
  }

  private scheduleDocChange(): void {
    this.cancelDocChangeTimer();
    this.docChangeTimer = setTimeout(() => {
      this.docChangeTimer = null;
      this.reportDocChange(this.body());
    }, DOC_CHANGE_DELAY_MS);
  }

  private onUserEdit(fileId: string): void {
    this.lastEditedAt = this.services.now();
    this.editGeneration += 1;
    this.services.setDirty(fileId, true);
    this.services.setSaveStatus(fileId, 'unsaved');
    this.cancelSaveTimer();
    this.saveTimer = setTimeout(() => {
      this.saveTimer = null;
      void this.startSave(false);
    }, SAVE_DELAY_MS);
    this.scheduleDocChange();
  }

  private flushSave(): void {
    if (this.saveTimer === null) return;
    this.cancelSaveTimer();
    void this.startSave(false);
  }

  private startSave(explicit: boolean): Promise<void> {
    const save = this.runSave(explicit);
    this.savesInFlight.add(save);
    void save.finally(() => this.savesInFlight.delete(save));
    return save;
  }

  // The text, id and name are taken at once, so a save started just before the view goes
  // away or switches notes still writes what was typed into the note it was typed in.
  private async runSave(explicit: boolean): Promise<void> {
    const id = this.fileId;
    if (id === null) return;
    const name = this.fileName;
    const text = this.fullText();
    // Whatever put it there, the stand-in for a locked note is never written over the note.
    if (this.services.isLockedContent(text)) return;
    const sequence = ++this.saveSequence;
    const generation = this.editGeneration;
    // Only the newest save speaks for the note, and only while nothing was typed after it began.
    const speaksForNote = () =>
      sequence === this.saveSequence && generation === this.editGeneration && id === this.fileId;
    const { services } = this;

    services.setSaveStatus(id, 'saving');
    if (!explicit) services.parseFileForTodos(id, name, '', text);
    try {
      await services.saveFile(id, text);
      if (speaksForNote()) {
        services.setDirty(id, false);
        services.setSaveStatus(id, 'saved');
      }
      if (explicit) services.parseFileForTodos(id, name, '', text);
    } catch (error) {
      if (error instanceof WriteQueuedError) {
        if (speaksForNote()) services.setSaveStatus(id, 'queued');
        if (explicit) services.toastInfo(messages.STATUS_QUEUED_TOAST);
      } else if (error instanceof SaveConflictError) {
        if (speaksForNote()) services.setSaveStatus(id, 'conflict');
      } else {
        if (speaksForNote()) services.setSaveStatus(id, 'error');
        services.toastError(formatMessage(editorTexts.saveFailed, { message: errorMessage(error) }));
      }
    }
  }

  private releaseFile(): void {
    if (this.fileId !== null) leaveNote(this.fileId, this);
    for (const unregister of this.fileRegistrations) unregister();
    this.fileRegistrations = [];
    this.loadToken += 1;
  }

  private cancelSaveTimer(): void {
    if (this.saveTimer !== null) clearTimeout(this.saveTimer);
    this.saveTimer = null;
  }

  private cancelDocChangeTimer(): void {
    if (this.docChangeTimer !== null) clearTimeout(this.docChangeTimer);
    this.docChangeTimer = null;
  }
}

function joinNote(fileId: string, controller: NoteController): void {
  const views = viewsOfNote.get(fileId) ?? new Set<NoteController>();
  views.add(controller);
  viewsOfNote.set(fileId, views);
}

function leaveNote(fileId: string, controller: NoteController): void {
  const views = viewsOfNote.get(fileId);
  views?.delete(controller);
  if (views?.size === 0) viewsOfNote.delete(fileId);
}

function countLineFeeds(text: string): number {
  let count = 0;
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) count += 1;
  return count;
}

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
