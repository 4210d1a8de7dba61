// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { lazy, Suspense } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isLoadFailure, LoadErrorBoundary } from './LoadErrorBoundary';

const LAZY_LOAD_FAILED = 'This part of Mirel could not be downloaded. Check your connection, then reload.';
const RENDER_FAILED = 'Something went wrong while showing this. Reload to try again.';

let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

let failWith: Error | null = null;
function Part() {
  if (failWith) throw failWith;
  return <p>the part</p>;
}

describe('LoadErrorBoundary', () => {
  it.each<[string, string, string]>([
    ['Chromium', 'Failed to fetch dynamically imported module: mirel://localhost/assets/Editor.js', LAZY_LOAD_FAILED],
    ['Safari', 'Importing a module script failed.', LAZY_LOAD_FAILED],
    ['Firefox, any case', 'error loading DYNAMICALLY IMPORTED MODULE', LAZY_LOAD_FAILED],
    ['Vite', 'Unable to preload CSS for /assets/Editor.css', LAZY_LOAD_FAILED],
    ['a drawing fault', "Cannot read properties of undefined (reading 'length')", RENDER_FAILED],
  ])('shows the right text for a %s failure', (_case, message, expected) => {
    failWith = new Error(message);
    render(
      <LoadErrorBoundary>
        <Part />
      </LoadErrorBoundary>,
    );
    expect(screen.getByRole('alert').textContent).toContain(expected);
    expect(screen.getByRole('button', { name: 'Reload' })).toBeTruthy();
    expect(consoleError).toHaveBeenCalledWith('[LoadErrorBoundary] a part of the app failed to load or render:', failWith);
  });

  it('catches a lazy part that cannot be downloaded', async () => {
    const Missing = lazy(() => Promise.reject(new TypeError('Failed to fetch dynamically imported module: x.js')));
    render(
      <LoadErrorBoundary>
        <Suspense fallback={null}>
          <Missing />
        </Suspense>
      </LoadErrorBoundary>,
    );
    expect((await screen.findByRole('alert')).textContent).toContain(LAZY_LOAD_FAILED);
  });

  it('reloads the page from its button', () => {
    failWith = new Error('boom');
    const reload = vi.fn();
    render(
      <LoadErrorBoundary reload={reload}>
        <Part />
      </LoadErrorBoundary>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Reload' }));
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('tries the content again when the reset key changes, and only then', () => {
    failWith = new Error('boom');
    const view = (key: string) => (
      <LoadErrorBoundary resetKey={key}>
        <Part />
      </LoadErrorBoundary>
    );
    const { rerender } = render(view('a|'));
    expect(screen.queryByRole('alert')).not.toBeNull();

    failWith = null;
    rerender(view('a|'));
    expect(screen.queryByRole('alert')).not.toBeNull();

    rerender(view('b|'));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('the part')).toBeTruthy();
  });

  it.each<[unknown, boolean]>([
    ['Importing a module script failed.', true],
    [new Error('unable to preload css for x'), true],
    [new Error('Network error'), false],
    [undefined, false],
  ])('isLoadFailure(%j) is %s', (error, expected) => {
    expect(isLoadFailure(error)).toBe(expected);
  });
});
