// Catches a part of the interface that failed to download or to draw, and offers a reload
// in its place instead of taking the whole window down.
import { Component, Suspense, type ErrorInfo, type ReactNode } from 'react';
import { messages } from './messages';

const LOAD_FAILURE = /dynamically imported module|Importing a module script failed|Unable to preload CSS/i;

/** A failed download of a lazily loaded part, as the engines word it. */
export function isLoadFailure(error: unknown): boolean {
  const text = error instanceof Error ? error.message : String(error);
  return LOAD_FAILURE.test(text);
}

export interface LoadErrorBoundaryProps {
  children: ReactNode;
  /** A new key clears the failure and tries the content again. */
  resetKey?: string;
  /** Reloads the page; replaceable for tests. */
  reload?: () => void;
  className?: string;
}

interface LoadErrorBoundaryState {
  error: unknown;
  failed: boolean;
  resetKey: string | undefined;
}

export class LoadErrorBoundary extends Component<LoadErrorBoundaryProps, LoadErrorBoundaryState> {
  override state: LoadErrorBoundaryState = { error: null, failed: false, resetKey: this.props.resetKey };

  static getDerivedStateFromError(error: unknown): Partial<LoadErrorBoundaryState> {
    return { error, failed: true };
  }

  static getDerivedStateFromProps(
    props: LoadErrorBoundaryProps,
    state: LoadErrorBoundaryState,
  ): Partial<LoadErrorBoundaryState> | null {
    if (props.resetKey === state.resetKey) return null;
    return { error: null, failed: false, resetKey: props.resetKey };
  }

  override componentDidCatch(error: unknown, _info: ErrorInfo): void {
    console.error('[LoadErrorBoundary] a part of the app failed to load or render:', error);
  }

  private readonly reload = () => (this.props.reload ?? (() => window.location.reload()))();

  override render() {
    if (!this.state.failed) return this.props.children;
    const text = isLoadFailure(this.state.error) ? messages.LAZY_LOAD_FAILED : messages.RENDER_FAILED;
    return (
      <div className={['load-error', this.props.className].filter(Boolean).join(' ')} role="alert">
        <p className="load-error__text">{text}</p>
        <button type="button" className="shell-button shell-button--primary" onClick={this.reload}>
          {messages.LAZY_LOAD_RELOAD}
        </button>
      </div>
    );
  }
}

/** A part whose code may still be on its way: nothing until it arrives, a reload offer if it fails. */
export function LazyPart({ children }: { children: ReactNode }) {
  return (
    <LoadErrorBoundary>
      <Suspense fallback={null}>{children}</Suspense>
    </LoadErrorBoundary>
  );
}
