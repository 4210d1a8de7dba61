// Mermaid, loaded the first time a note shows a diagram, and the drawing of one diagram with
// it. One renderer serves every editor: the engine's configuration is global, so diagrams are
// drawn one at a time, each after the browser had a turn to handle input.
import { isLoadFailure } from '../../shell/LoadErrorBoundary';
import type { DiagramTheme } from './diagramTheme';
import { DIAGRAM_UNKNOWN_ERROR_TEXT } from './diagramTexts';
import { sanitizeSvg } from './markdownHtml';

/** The part of Mermaid's interface the renderer uses. */
export interface DiagramEngine {
  initialize(config: { startOnLoad: boolean; theme: DiagramTheme; securityLevel: 'strict' }): void;
  render(id: string, text: string): Promise<{ svg: string }>;
}

export type DiagramOutcome =
  /** Sanitised SVG. */
  | { kind: 'drawn'; svg: string }
  /** The engine refused the source; `message` is its own explanation. */
  | { kind: 'failed'; message: string }
  /** The engine could not be downloaded. */
  | { kind: 'unloadable' }
  /** The browser lacks what the engine needs. */
  | { kind: 'unsupported' };

export interface DiagramRendererOptions {
  load?: () => Promise<DiagramEngine>;
  runtimeSupported?: () => boolean;
  /** Reloads the interface after a failed download. */
  reload?: () => void;
}

const loadMermaid = async (): Promise<DiagramEngine> => (await import('mermaid')).default;

/** Mermaid 11 groups arrays by key and makes promises with external resolvers. */
export function runtimeSupportsDiagrams(): boolean {
  const object = Object as unknown as { groupBy?: unknown };
  const promise = Promise as unknown as { withResolvers?: unknown };
  return typeof object.groupBy === 'function' && typeof promise.withResolvers === 'function';
}

/** "mermaid-" and 7 random base-36 characters: concurrent renders never share temporary elements. */
export function newDiagramId(): string {
  const digits = Array.from(crypto.getRandomValues(new Uint8Array(7)), (byte) => (byte % 36).toString(36));
  return `mermaid-${digits.join('')}`;
}

function errorMessage(error: unknown): string {
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === 'string' && message.trim() !== '' ? message : DIAGRAM_UNKNOWN_ERROR_TEXT;
}

// Drawings kept per theme and source, so a diagram that only moved is put back at once;
// the oldest are let go past this many, or past this much text in all.
const OUTCOMES_KEPT = 64;
const TEXT_KEPT = 4_000_000;

const outcomeSize = (key: string, outcome: DiagramOutcome) =>
  key.length + (outcome.kind === 'drawn' ? outcome.svg.length : outcome.kind === 'failed' ? outcome.message.length : 0);

const yieldToInput = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export class DiagramRenderer {
  readonly reload: () => void;
  private readonly load: () => Promise<DiagramEngine>;
  private readonly runtimeSupported: () => boolean;
  private loading: Promise<DiagramEngine> | null = null;
  private initialisedTheme: DiagramTheme | null = null;
  private queue: Promise<unknown> = Promise.resolve();
  private readonly outcomes = new Map<string, DiagramOutcome>();
  private outcomesSize = 0;

  constructor(options: DiagramRendererOptions = {}) {
    this.load = options.load ?? loadMermaid;
    this.runtimeSupported = options.runtimeSupported ?? runtimeSupportsDiagrams;
    this.reload = options.reload ?? (() => window.location.reload());
  }

  /** The outcome of an earlier drawing of `source` in `theme`, if still kept. */
  known(source: string, theme: DiagramTheme): DiagramOutcome | undefined {
    const key = `${theme}\n${source}`;
    const outcome = this.outcomes.get(key);
    if (outcome) this.remember(key, outcome);
    return outcome;
  }

  /**
   * Draws `source` in `theme` after the diagrams asked for before it. A diagram no longer
   * `wanted` by the time its turn comes is skipped and answered with null.
   */
  render(source: string, theme: DiagramTheme, wanted: () => boolean = () => true): Promise<DiagramOutcome | null> {
    const turn = this.queue.then(async (): Promise<DiagramOutcome | null> => {
      await yieldToInput();
      if (!wanted()) return null;
      try {
        return this.known(source, theme) ?? (await this.draw(source, theme));
      } catch (error) {
        return { kind: 'failed', message: errorMessage(error) };
      }
    });
    this.queue = turn;
    return turn;
  }

  /** The engine, downloaded once; a failed download is forgotten so the next diagram tries again. */
  private engine(): Promise<DiagramEngine> {
    if (this.loading === null) {
      const loading = this.load();
      this.loading = loading;
      loading.catch(() => {
        if (this.loading === loading) this.loading = null;
      });
    }
    return this.loading;
  }

  private async draw(source: string, theme: DiagramTheme): Promise<DiagramOutcome> {
    if (!this.runtimeSupported()) return { kind: 'unsupported' };
    let engine: DiagramEngine;
    try {
      engine = await this.engine();
    } catch (error) {
      console.error('[mermaid] failed to load:', error);
      return { kind: 'unloadable' };
    }
    const id = newDiagramId();
    let outcome: DiagramOutcome;
    try {
      if (theme !== this.initialisedTheme) {
        engine.initialize({ startOnLoad: false, theme, securityLevel: 'strict' });
        this.initialisedTheme = theme;
      }
      const { svg } = await engine.render(id, source);
      outcome = { kind: 'drawn', svg: sanitizeSvg(svg) };
    } catch (error) {
      // The engine leaves its error drawing behind when a source does not parse.
      document.getElementById(id)?.remove();
      // Each kind of diagram is a part of the engine downloaded on first use.
      if (isLoadFailure(error)) {
        console.error('[mermaid] failed to load:', error);
        return { kind: 'unloadable' };
      }
      outcome = { kind: 'failed', message: errorMessage(error) };
    } finally {
      document.getElementById(`d${id}`)?.remove();
    }
    this.remember(`${theme}\n${source}`, outcome);
    return outcome;
  }

  private remember(key: string, outcome: DiagramOutcome): void {
    this.forget(key);
    this.outcomes.set(key, outcome);
    this.outcomesSize += outcomeSize(key, outcome);
    while (this.outcomes.size > 1 && (this.outcomes.size > OUTCOMES_KEPT || this.outcomesSize > TEXT_KEPT)) {
      this.forget(this.outcomes.keys().next().value!);
    }
  }

  private forget(key: string): void {
    const outcome = this.outcomes.get(key);
    if (outcome === undefined) return;
    this.outcomes.delete(key);
    this.outcomesSize -= outcomeSize(key, outcome);
  }
}
