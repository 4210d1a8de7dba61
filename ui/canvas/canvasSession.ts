// One open canvas apart from its drawing: reading the file, the graph and its undo history,
// and saving a second after the last change through the workspace store's save pipeline, as
// a note does. A canvas that failed to read never saves, so it is never overwritten.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { SaveConflictError } from '../services/fileService';
import { formatMessage, messages } from '../shell/messages';
import { WriteQueuedError } from '../workspace/savePipeline';
import type { OpenEditorHandle } from '../workspace/openEditors';
import type { PendingSaveEntry } from '../workspace/pendingSaves';
import type { SaveStatus } from '../editor/editorStore';
import { documentToGraph, graphToDocument, parseCanvas, serializeCanvas, type CanvasGraph } from './canvasFormat';
import { CanvasHistory } from './canvasHistory';
import { IdCounter } from './canvasIds';
import { canvasTexts } from './canvasTexts';

export const CANVAS_SAVE_DELAY_MS = 1000;

export interface CanvasServices {
  openFile(id: string): Promise<string>;
  saveFile(id: string, text: string): Promise<void>;
  setSaveStatus(id: string, status: SaveStatus): void;
  setDirty(id: string, dirty: boolean): void;
  registerPendingSave(entry: PendingSaveEntry): () => void;
  registerOpenEditor(id: string, handle: OpenEditorHandle): () => void;
  /** True for content that stands for a locked file; it is never drawn or saved. */
  isLockedContent(text: string): boolean;
  /** Reads a canvas text into its graph; large texts may be read away from the page's thread. */
  readGraph(text: string): Promise<CanvasGraph>;
  toastError(text: string): void;
  toastInfo(text: string): void;
}

export type CanvasPhase = 'loading' | 'loaded' | 'failed';

export interface CanvasViewState extends CanvasGraph {
  phase: CanvasPhase;
  /** The reason a canvas failed to load; empty for a locked file. */
  error: string;
  canUndo: boolean;
  canRedo: boolean;
}

/** Reads a canvas text on the calling thread. */
export function readGraphNow(text: string): CanvasGraph {
  return documentToGraph(parseCanvas(text.trim()));
}

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export class CanvasSession {
  readonly store: StoreApi<CanvasViewState>;
  readonly ids = new IdCounter();
  private readonly history = new CanvasHistory();
  private registrations: Array<() => void> = [];
  private saveTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly savesInFlight = new Set<Promise<void>>();
  /** The text the file holds as far as this canvas knows: what was read or last written. */
  private persistedText: string | null = null;
  private changeGeneration = 0;
  private saveSequence = 0;
  private lastEditedAt = 0;
  private disposed = false;
  private lastReported: SaveStatus | null = null;

  constructor(
    readonly fileId: string,
    private fileName: string,
    private readonly services: CanvasServices,
  ) {
    this.store = createStore<CanvasViewState>(() => ({
      phase: 'loading',
      error: '',
      nodes: [],
      edges: [],
      canUndo: false,
      canRedo: false,
    }));
  }

  get graph(): CanvasGraph {
    const { nodes, edges } = this.store.getState();
    return { nodes, edges };
  }

  get loaded(): boolean {
    return this.store.getState().phase === 'loaded';
  }

  rename(fileName: string): void {
    this.fileName = fileName;
  }

  async load(): Promise<void> {
    this.registrations.push(
      this.services.registerPendingSave({ fileId: this.fileId, flush: () => this.flush() }),
      this.services.registerOpenEditor(this.fileId, {
        apply: (transform) => this.apply(transform),
        show: (text) => this.show(text),
        lastEditedAt: () => this.lastEditedAt,
      }),
    );
    this.history.clear();
    try {
      const text = await this.services.openFile(this.fileId);
      if (this.disposed) return;
      if (this.services.isLockedContent(text)) {
        this.store.setState({ phase: 'failed', error: '' });
        return;
      }
      const graph = await this.services.readGraph(text);
      if (this.disposed) return;
      this.persistedText = text;
      this.ids.reset(graph.nodes.map((card) => card.id));
      this.store.setState({ ...graph, phase: 'loaded', error: '', canUndo: false, canRedo: false });
      this.setStatus('saved');
      this.services.setDirty(this.fileId, false);
    } catch (error) {
      if (this.disposed) return;
      const message = errorMessage(error);
      this.store.setState({ phase: 'failed', error: message });
      this.services.toastError(`${messages.CANVAS_LOAD_ERROR}: ${message}`);
    }
  }

  /**
   * Shows `graph`. `changed` marks a change of the file's content, which is saved after the
   * pause; a change of what is selected or measured only is drawn and not saved.
   */
  setGraph(graph: CanvasGraph, changed = true): void {
    if (!this.loaded) return;
    const before = this.store.getState().nodes;
    this.store.setState({ nodes: graph.nodes, edges: graph.edges });
    // Reading every id costs a parse per card: done only when cards came or went, not on
    // each frame of a drag.
    if (graph.nodes.length !== before.length) this.ids.observe(graph.nodes.map((card) => card.id));
    if (changed) this.markChanged();
  }

  /** Records the graph as it stands, to come back to with undo. */
  snapshot(): void {
    if (!this.loaded) return;
    this.history.snapshot(this.graph);
    this.store.setState({ canUndo: this.history.canUndo, canRedo: this.history.canRedo });
  }

  /** A snapshot, then `edit` applied to the graph as one change. */
  edit(edit: (graph: CanvasGraph) => CanvasGraph): void {
    if (!this.loaded) return;
    this.snapshot();
    this.setGraph(edit(this.graph));
  }

  undo(): void {
    this.travel(this.history.undo(this.graph));
  }

  redo(): void {
    this.travel(this.history.redo(this.graph));
  }

  private travel(graph: CanvasGraph | null): void {
    if (graph === null || !this.loaded) return;
    this.setGraph(graph);
    this.store.setState({ canUndo: this.history.canUndo, canRedo: this.history.canRedo });
  }

  /** Ctrl/Cmd+S: the save waiting for its pause is written now. */
  saveNow(): Promise<void> {
    this.cancelSaveTimer();
    if (!this.loaded) return Promise.resolve();
    return this.startSave(true);
  }

  /** Writes the save waiting for its pause (if any) and waits for every save in flight. */
  async flush(): Promise<void> {
    if (this.saveTimer !== null) {
      this.cancelSaveTimer();
      void this.startSave(false);
    }
    await Promise.allSettled([...this.savesInFlight]);
  }

  /** Closing: a change still waiting for its pause is written, not dropped. */
  dispose(): Promise<void> {
    if (this.disposed) return Promise.resolve();
    const flushed = this.flush();
    this.disposed = true;
    // The registrations go once the last save has settled, so a flush asked for meanwhile
    // (closing the window, lock-all) still waits for it.
    void flushed.finally(() => {
      for (const unregister of this.registrations) unregister();
      this.registrations = [];
    });
    return flushed;
  }

  private markChanged(): void {
    this.lastEditedAt = Date.now();
    this.changeGeneration += 1;
    // A drag reports a change every frame; the stores hear of it once.
    if (this.lastReported !== 'unsaved') {
      this.services.setDirty(this.fileId, true);
      this.setStatus('unsaved');
    }
    this.cancelSaveTimer();
    this.saveTimer = setTimeout(() => {
      this.saveTimer = null;
      void this.startSave(false);
    }, CANVAS_SAVE_DELAY_MS);
  }

  private startSave(explicit: boolean): Promise<void> {
    const save = this.runSave(explicit);
    this.savesInFlight.add(save);
    void save.finally(() => this.savesInFlight.delete(save));
    return save;
  }

  private async runSave(explicit: boolean): Promise<void> {
    const id = this.fileId;
    const text = serializeCanvas(graphToDocument(this.graph));
    const sequence = ++this.saveSequence;
    const generation = this.changeGeneration;
    const speaksForFile = () => sequence === this.saveSequence && generation === this.changeGeneration;
    const { services } = this;
    // Undoing back to what the file holds, or moving a card away and back, writes nothing.
    if (text === this.persistedText) {
      if (speaksForFile()) {
        services.setDirty(id, false);
        this.setStatus('saved');
      }
      return;
    }
    this.setStatus('saving');
    try {
      await services.saveFile(id, text);
      this.persistedText = text;
      if (speaksForFile()) {
        services.setDirty(id, false);
        this.setStatus('saved');
      }
    } catch (error) {
      if (error instanceof WriteQueuedError) {
        this.persistedText = text;
        if (speaksForFile()) this.setStatus('queued');
        if (explicit) services.toastInfo(messages.STATUS_QUEUED_TOAST);
      } else if (error instanceof SaveConflictError) {
        if (speaksForFile()) this.setStatus('conflict');
      } else {
        if (speaksForFile()) this.setStatus('error');
        services.toastError(
          formatMessage(canvasTexts.saveFailed, {
            name: this.fileName,
            message: errorMessage(error),
          }),
        );
      }
    }
  }

  // Changes made from outside (the to-do panel, encryption) arrive as whole texts.
  private async apply(transform: (text: string) => string): Promise<string> {
    if (!this.loaded) throw new Error(messages.TODO_TOGGLE_NOT_LOADED);
    const before = serializeCanvas(graphToDocument(this.graph));
    const after = transform(before);
    if (after === before) return after;
    this.show(after);
    this.cancelSaveTimer();
    await this.startSave(false);
    return after;
  }

  private show(text: string): void {
    if (!this.loaded) return;
    if (this.services.isLockedContent(text)) {
      // Locked under the open canvas: nothing more is drawn or written.
      this.cancelSaveTimer();
      this.store.setState({ phase: 'failed', error: '', nodes: [], edges: [] });
      return;
    }
    let graph: CanvasGraph;
    try {
      graph = readGraphNow(text);
    } catch {
      return;
    }
    this.store.setState({ nodes: graph.nodes, edges: graph.edges });
    this.ids.observe(graph.nodes.map((card) => card.id));
  }

  private setStatus(status: SaveStatus): void {
    this.lastReported = status;
    this.services.setSaveStatus(this.fileId, status);
  }

  private cancelSaveTimer(): void {
    if (this.saveTimer !== null) clearTimeout(this.saveTimer);
    this.saveTimer = null;
  }
}
