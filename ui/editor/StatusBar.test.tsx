// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { preferencesStore } from '../shell/preferencesStore';
import { editorStore, INITIAL_EDITOR_STATE, type SaveStatus } from './editorStore';
import { StatusBar } from './StatusBar';

const initialEditor = editorStore.getState();
const initialPreferences = preferencesStore.getState();

beforeEach(() => {
  localStorage.clear();
  editorStore.setState({ ...initialEditor, ...INITIAL_EDITOR_STATE }, true);
  preferencesStore.setState(initialPreferences, true);
  // Pins the digit grouping to English whatever the machine's locale is.
  const localised = Number.prototype.toLocaleString;
  vi.spyOn(Number.prototype, 'toLocaleString').mockImplementation(function (
    this: number,
    locales?: Intl.LocalesArgument,
    options?: Intl.NumberFormatOptions,
  ) {
    return localised.call(this, locales ?? 'en-US', options);
  });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const store = () => editorStore.getState();
const saveLabel = () => document.querySelector<HTMLElement>('.status-bar__save');

describe('StatusBar save state', () => {
  it('shows a saved note in the success colour right after it opens, and unsaved while typing', () => {
    render(<StatusBar />);
    expect(saveLabel()).toBeNull();

    act(() => store().openFile('a', 'Notes.md'));
    expect(saveLabel()?.textContent).toBe('✓ Saved');
    expect(saveLabel()?.style.color).toBe('hsl(var(--color-success))');

    act(() => {
      store().setDirty('a', true);
      store().setSaveStatus('a', 'unsaved');
    });
    expect(saveLabel()?.textContent).toBe('● Unsaved');
    expect(saveLabel()?.style.color).toBe('hsl(var(--color-warning))');
  });

  it.each<[SaveStatus, string, string]>([
    ['saving', '⟳ Saving', 'muted'],
    ['error', '✗ Error', 'destructive'],
    ['queued', '⇡ Queued', 'warning'],
    ['conflict', '⚠ Changed elsewhere', 'destructive'],
  ])('labels %s as "%s" in the %s colour', (status, label, tone) => {
    store().openFile('a', 'Notes.md');
    store().setSaveStatus('a', status);
    render(<StatusBar />);
    expect(saveLabel()?.textContent).toBe(label);
    expect(saveLabel()?.style.color).toBe(`hsl(var(--color-${tone}))`);
  });

  it('in split mode shows the secondary note\'s save state while the counts stay the primary\'s', () => {
    store().openFile('a', 'Primary.md');
    store().setCounts(1234, 5678);
    store().setSaveStatus('a', 'unsaved');
    store().toggleSplit();
    render(<StatusBar />);
    // No note on the right yet: the primary is still the active one.
    expect(saveLabel()?.textContent).toBe('● Unsaved');

    act(() => {
      store().openFile('b', 'Secondary.md');
      store().setSaveStatus('b', 'error');
    });
    expect(saveLabel()?.textContent).toBe('✗ Error');
    expect(screen.getByText('1,234 words')).toBeTruthy();
    expect(screen.getByText('5,678 char')).toBeTruthy();
  });
});

describe('StatusBar left part', () => {
  it('shows the counts with digit grouping', () => {
    store().openFile('a', 'Notes.md');
    store().setCounts(12345, 1234567);
    render(<StatusBar />);
    const left = document.querySelector('.status-bar__left');
    expect(left?.textContent).toBe('12,345 words·1,234,567 char');
  });

  it.each([
    ['no note is open', null],
    ['the primary file is a canvas', 'Board.CANVAS'],
  ])('is empty when %s', (_name, fileName) => {
    if (fileName) store().openFile('c', fileName);
    store().setCounts(10, 50);
    render(<StatusBar />);
    expect(document.querySelector('.status-bar__left')?.textContent).toBe('');
  });
});

describe('StatusBar right part', () => {
  const rightTexts = () =>
    Array.from(document.querySelector('.status-bar__right')?.children ?? [])
      .filter((child) => !child.classList.contains('status-bar__divider'))
      .map((child) => child.textContent);

  it.each([
    ['a note', 'Notes.md', 'Markdown'],
    ['a canvas', 'Board.canvas', 'Canvas'],
  ])('names the file type of %s', (_name, fileName, fileType) => {
    store().openFile('a', fileName);
    render(<StatusBar />);
    expect(rightTexts()).toEqual(['✓ Saved', fileType, 'UTF-8']);
  });

  it('lists conflicts, waiting writes, save state, type and encoding in order, each followed by a divider', () => {
    store().openFile('a', 'Notes.md');
    render(<StatusBar conflictCount={1} pendingWriteCount={3} />);
    expect(rightTexts()).toEqual(['⚠ 1 conflict', '⇡ 3 waiting to sync', '✓ Saved', 'Markdown', 'UTF-8']);

    const children = Array.from(document.querySelector('.status-bar__right')?.children ?? []);
    expect(children).toHaveLength(10);
    children.forEach((child, index) => {
      expect(child.classList.contains('status-bar__divider')).toBe(index % 2 === 1);
    });
    expect(screen.getByText('⇡ 3 waiting to sync').getAttribute('title')).toBe(
      'Offline — saved locally, will sync when you reconnect',
    );
  });

  it.each([
    [1, '⚠ 1 conflict'],
    [2, '⚠ 2 conflicts'],
  ])('shows %i conflict(s) as "%s" on a button that opens the review', (count, text) => {
    const onReviewConflicts = vi.fn();
    render(<StatusBar conflictCount={count} onReviewConflicts={onReviewConflicts} />);
    const button = screen.getByRole('button', { name: text });
    expect(button.getAttribute('title')).toBe('Review conflicting changes');
    fireEvent.click(button);
    expect(onReviewConflicts).toHaveBeenCalledTimes(1);
  });

  it('shows neither conflicts nor waiting writes when there are none', () => {
    render(<StatusBar conflictCount={0} pendingWriteCount={0} />);
    expect(screen.queryByRole('button')).toBeNull();
    expect(rightTexts()).toEqual(['Markdown', 'UTF-8']);
  });
});

describe('StatusBar in zen mode', () => {
  it('is hidden while zen mode is on and returns when it is off', () => {
    store().openFile('a', 'Notes.md');
    const { container } = render(<StatusBar conflictCount={2} />);
    expect(container.querySelector('footer')).not.toBeNull();

    act(() => preferencesStore.getState().toggleZenMode());
    expect(container.innerHTML).toBe('');

    act(() => preferencesStore.getState().toggleZenMode());
    expect(container.querySelector('footer')).not.toBeNull();
  });
});
