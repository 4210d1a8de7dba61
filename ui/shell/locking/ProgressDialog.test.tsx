// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { INITIAL_PROGRESS, ProgressDialog, progressPercent, type ProgressReport } from './ProgressDialog';

afterEach(cleanup);

const report = (patch: Partial<ProgressReport>): ProgressReport => ({ ...INITIAL_PROGRESS('Journal'), ...patch });

function show(progress: ProgressReport) {
  const onCancel = vi.fn();
  render(<ProgressDialog progress={progress} onCancel={onCancel} />);
  return { onCancel, bar: screen.getByRole('progressbar') };
}

describe('progress dialog', () => {
  it.each([
    [0, 0, 0],
    [0, 10, 0],
    [3, 10, 30],
    [1, 3, 33],
    [2, 3, 67],
    [10, 10, 100],
    [12, 10, 100],
  ])('%i of %i files is %i %%', (current, total, percent) => {
    expect(progressPercent(current, total)).toBe(percent);
  });

  it('before the first report: encrypting, 0/0, an empty bar', () => {
    const { bar } = show(INITIAL_PROGRESS('Journal'));
    expect(screen.getByRole('heading').textContent).toBe('Encrypting files…');
    expect(screen.getByText('Files inside "Journal" — 0/0')).toBeTruthy();
    expect(bar.getAttribute('aria-valuenow')).toBe('0');
    expect((bar.firstElementChild as HTMLElement).style.width).toBe('0%');
  });

  it('decrypting: the count, the bar and the current file with its full name as tooltip; Cancel raises the flag', () => {
    const name = 'a rather long note name that the dialog cuts short.md';
    const { onCancel, bar } = show(report({ phase: 'decrypting', current: 3, total: 10, currentFile: name }));
    expect(screen.getByRole('heading').textContent).toBe('Decrypting files…');
    expect(screen.getByText('Files inside "Journal" — 3/10')).toBeTruthy();
    expect((bar.firstElementChild as HTMLElement).style.width).toBe('30%');
    expect(screen.getByText(name).getAttribute('title')).toBe(name);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it('rolling back: its own title and line, and no Cancel', () => {
    show(report({ phase: 'rolling-back', current: 4, total: 8 }));
    expect(screen.getByRole('heading').textContent).toBe('Rolling back…');
    expect(screen.getByText('Undoing encryption…')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Cancel' })).toBeNull();
  });

  it('without a cancel handler (an operation that cannot stop half way) there is no Cancel in any phase', () => {
    render(<ProgressDialog progress={report({ phase: 'decrypting', current: 2, total: 5 })} />);
    expect(screen.getByText('Files inside "Journal" — 2/5')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Cancel' })).toBeNull();
  });

  it('Escape does not dismiss it', () => {
    const { onCancel } = show(report({ current: 1, total: 2 }));
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(onCancel).not.toHaveBeenCalled();
  });
});
