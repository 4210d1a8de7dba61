// Undo and redo for one open canvas: whole-graph snapshots, at most 50 steps back.
import type { CanvasGraph } from './canvasFormat';

export const HISTORY_LIMIT = 50;

function copyOf(graph: CanvasGraph): CanvasGraph {
  return structuredClone({ nodes: graph.nodes, edges: graph.edges });
}

export class CanvasHistory {
  private undoStack: CanvasGraph[] = [];
  private redoStack: CanvasGraph[] = [];

  constructor(private readonly limit = HISTORY_LIMIT) {}

  /** Records `graph` as the state to go back to; a new step forgets what could be redone. */
  snapshot(graph: CanvasGraph): void {
    this.undoStack.push(copyOf(graph));
    if (this.undoStack.length > this.limit) this.undoStack.shift();
    this.redoStack = [];
  }

  /** The graph to show instead of `current`, or null when there is nothing to undo. */
  undo(current: CanvasGraph): CanvasGraph | null {
    const previous = this.undoStack.pop();
    if (previous === undefined) return null;
    this.redoStack.push(copyOf(current));
    return previous;
  }

  redo(current: CanvasGraph): CanvasGraph | null {
    const next = this.redoStack.pop();
    if (next === undefined) return null;
    this.undoStack.push(copyOf(current));
    return next;
  }

  clear(): void {
    this.undoStack = [];
    this.redoStack = [];
  }

  get canUndo(): boolean {
    return this.undoStack.length > 0;
  }

  get canRedo(): boolean {
    return this.redoStack.length > 0;
  }
}
