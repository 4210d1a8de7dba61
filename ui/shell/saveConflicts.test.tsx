// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useFileSystemStore } from '../workspace/fileSystemStore';
import type { ConflictChoice, ConflictRecord } from '../workspace/savePipeline';
import { SaveConflictDialog, useSaveConflictDialog } from './saveConflicts';

const initialWorkspace = useFileSystemStore.getState();

const record = (fileId: string, patch: Partial<ConflictRecord> = {}): ConflictRecord => ({
  fileId,
  fileName: `${fileId}.md`,
  payload: 'my version',
  staged: false,
  ...patch,
});

function setConflicts(...records: ConflictRecord[]) {
  act(() => useFileSystemStore.setState({ saveConflicts: Object.fromEntries(records.map((r) => [r.fileId, r])) }));
}

function Harness() {
  const dialog = useSaveConflictDialog();
  return (
    <>
      <button type="button" onClick={dialog.openDialog}>
        review
      </button>
      <SaveConflictDialog open={dialog.open} waiting={dialog.waiting} onDecideLater={dialog.decideLater} />
    </>
  );
}

let resolveSaveConflict: ReturnType<typeof vi.fn<(id: string, choice: ConflictChoice) => Promise<void>>>;
let loadSaveConflicts: ReturnType<typeof vi.fn<() => Promise<void>>>;
let info: ReturnType<typeof vi.spyOn>;
let dismiss: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  resolveSaveConflict = vi.fn(async () => {});
  loadSaveConflicts = vi.fn(async () => {});
  useFileSystemStore.setState({ ...initialWorkspace, saveConflicts: {}, resolveSaveConflict, loadSaveConflicts }, true);
  info = vi.spyOn(toast, 'info');
  dismiss = vi.spyOn(toast, 'dismiss');
  error = vi.spyOn(toast, 'error');
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const dialog = () => screen.queryByRole('dialog');

/** What the toast "save-conflicts" was last asked to show. */
function lastReminder() {
  const call = info.mock.calls.filter(([, options]: unknown[]) => (options as { id?: string })?.id === 'save-conflicts').at(-1);
  return call as [string, { id: string; duration: number; action: { label: string; onClick: () => void } }] | undefined;
}

describe('the save-conflict dialog', () => {
  it('reads conflicts staged in an earlier run when mounted', () => {
    render(<Harness />);
    expect(loadSaveConflicts).toHaveBeenCalledTimes(1);
  });

  it('logs a failure to read staged conflicts and carries on', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const failure = new Error('database closed');
    loadSaveConflicts.mockRejectedValueOnce(failure);
    render(<Harness />);
    await vi.waitFor(() => expect(logged).toHaveBeenCalledWith('[App] could not read staged conflicts:', failure));
  });

  it('opens by itself on a new conflict and lists the waiting ones with their choices', () => {
    render(<Harness />);
    expect(dialog()).toBeNull();

    setConflicts(record('plan'), record('old', { discarding: true }));
    const shown = dialog()!;
    expect(within(shown).getByText('Changed elsewhere')).toBeTruthy();
    expect(
      within(shown).getByText(
        'These files were changed on another device or by another app while you were editing. Saving them is paused. Your version is kept until you choose.',
      ),
    ).toBeTruthy();
    const rows = within(shown).getAllByRole('listitem');
    expect(rows.map((row) => row.querySelector('.conflict-list__name')?.textContent)).toEqual(['plan.md']);
    const buttons = within(rows[0]).getAllByRole('button');
    expect(buttons.map((b) => [b.textContent, b.title])).toEqual([
      ['Keep mine', 'Save your version over the other one.'],
      ['Keep theirs', 'Open the other version and drop yours.'],
      ['Keep both', 'Save yours as a conflicted copy beside it, and open the other version.'],
    ]);
  });

  it.each<[string, ConflictChoice]>([
    ['Keep mine', 'mine'],
    ['Keep theirs', 'theirs'],
    ['Keep both', 'both'],
  ])('%s settles the conflict with "%s" and closes when none is left', async (label, choice) => {
    let finish!: () => void;
    resolveSaveConflict.mockImplementation(
      () => new Promise<void>((resolve) => (finish = resolve)),
    );
    render(<Harness />);
    setConflicts(record('plan'), record('todo'));

    fireEvent.click(within(screen.getAllByRole('listitem')[0]).getByRole('button', { name: label }));
    expect(resolveSaveConflict).toHaveBeenCalledWith('plan', choice);
    // One settlement at a time: every button waits, "Decide later" too.
    for (const button of within(dialog()!).getAllByRole('button')) expect(button).toHaveProperty('disabled', true);

    await act(async () => {
      finish();
      useFileSystemStore.setState({ saveConflicts: { todo: record('todo') } });
    });
    expect(within(dialog()!).getAllByRole('button').every((b) => !(b as HTMLButtonElement).disabled)).toBe(true);
    expect(screen.getAllByRole('listitem')).toHaveLength(1);

    setConflicts();
    expect(dialog()).toBeNull();
  });

  it('reports a choice that fails and lets the user choose again', async () => {
    resolveSaveConflict.mockRejectedValueOnce(new Error('offline'));
    render(<Harness />);
    setConflicts(record('plan'));
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Keep mine' }));
    });
    expect(error).toHaveBeenCalledWith('Could not settle the conflict in "plan.md": offline');
    expect(screen.getByRole('button', { name: 'Keep mine' })).toHaveProperty('disabled', false);
    expect(dialog()).not.toBeNull();
  });

  it('"Decide later" closes it and leaves a sticky reminder whose "Choose" reopens it', () => {
    render(<Harness />);
    setConflicts(record('plan'), record('todo'));
    expect(lastReminder()).toBeUndefined();

    fireEvent.click(screen.getByRole('button', { name: 'Decide later' }));
    expect(dialog()).toBeNull();
    const [text, options] = lastReminder()!;
    expect(text).toBe('Saving is paused for 2 changed note(s) until you choose.');
    expect(options).toMatchObject({ id: 'save-conflicts', duration: Infinity, action: { label: 'Choose' } });

    dismiss.mockClear();
    act(() => options.action.onClick());
    expect(dialog()).not.toBeNull();
    expect(dismiss).toHaveBeenCalledWith('save-conflicts');
  });

  it('Escape closes it like "Decide later"', () => {
    render(<Harness />);
    setConflicts(record('plan'));
    fireEvent.keyDown(dialog()!, { key: 'Escape' });
    expect(dialog()).toBeNull();
    expect(lastReminder()?.[0]).toBe('Saving is paused for 1 changed note(s) until you choose.');
  });

  it('updates the reminder as conflicts change and removes it when none remain', () => {
    render(<Harness />);
    setConflicts(record('plan'), record('todo'));
    fireEvent.click(screen.getByRole('button', { name: 'Decide later' }));

    setConflicts(record('plan'), record('todo', { discarding: true }));
    expect(lastReminder()?.[0]).toBe('Saving is paused for 1 changed note(s) until you choose.');
    expect(dialog()).toBeNull();

    dismiss.mockClear();
    setConflicts();
    expect(dismiss).toHaveBeenCalledWith('save-conflicts');
  });

  it('reopens for a conflict it did not hold before, not for changes to known ones', () => {
    render(<Harness />);
    setConflicts(record('plan'));
    fireEvent.click(screen.getByRole('button', { name: 'Decide later' }));

    setConflicts(record('plan', { payload: 'typed more' }));
    expect(dialog()).toBeNull();

    setConflicts(record('plan'), record('todo'));
    expect(dialog()).not.toBeNull();
  });

  it('opens from outside (the status bar) while conflicts wait', () => {
    render(<Harness />);
    setConflicts(record('plan'));
    fireEvent.click(screen.getByRole('button', { name: 'Decide later' }));
    fireEvent.click(screen.getByRole('button', { name: 'review' }));
    expect(dialog()).not.toBeNull();
  });
});
