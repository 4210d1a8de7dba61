// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { OneDriveFolderPicker, type PickedFolder } from './OneDriveFolderPicker';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

/** listFolders whose answers the test gives, one pending call per visit. */
function controlledListing() {
  const calls: { id: string; resolve(folders: PickedFolder[]): void; reject(error: Error): void }[] = [];
  const listFolders = vi.fn(
    (id: string) =>
      new Promise<PickedFolder[]>((resolve, reject) => {
        calls.push({ id, resolve, reject });
      }),
  );
  const answer = async (index: number, folders: PickedFolder[]) => {
    await act(async () => calls[index].resolve(folders));
  };
  return { calls, listFolders, answer };
}

function renderPicker(listFolders: (id: string) => Promise<PickedFolder[]>) {
  const onSelected = vi.fn();
  const onCancelled = vi.fn();
  render(<OneDriveFolderPicker listFolders={listFolders} onSelected={onSelected} onCancelled={onCancelled} />);
  return { onSelected, onCancelled };
}

const rows = () => screen.queryAllByRole('listitem').map((row) => row.textContent);
const crumbs = () => Array.from(document.querySelectorAll('.onedrive-picker__crumb')).map((c) => c.textContent);

describe('OneDrive folder picker', () => {
  it('walks down by rows and back by the path, and selects the level shown', async () => {
    const { calls, listFolders, answer } = controlledListing();
    const { onSelected } = renderPicker(listFolders);
    expect(screen.getByRole('dialog', { name: 'Choose a OneDrive folder' })).toBeTruthy();
    expect(screen.getByRole('status').textContent).toBe('Loading folders…');
    expect(screen.queryByRole('button', { name: 'Go back' })).toBeNull();

    await answer(0, [{ id: 'w', name: 'Work' }, { id: 'p', name: 'Private' }]);
    expect(rows()).toEqual(['Work', 'Private']);
    fireEvent.click(screen.getByText('Work'));
    expect(calls[1].id).toBe('w');
    expect(screen.getByRole('status')).toBeTruthy();
    await answer(1, [{ id: 'n', name: 'Notes' }]);
    fireEvent.click(screen.getByText('Notes'));
    await answer(2, []);
    expect(crumbs()).toEqual(['OneDrive', 'Work', 'Notes']);
    expect(document.querySelector('.onedrive-picker__crumb--current')?.textContent).toBe('Notes');
    expect(screen.getByText('No folders found')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Go back' }));
    await answer(3, [{ id: 'n', name: 'Notes' }]);
    expect(crumbs()).toEqual(['OneDrive', 'Work']);
    fireEvent.click(screen.getByRole('button', { name: 'Select' }));
    expect(onSelected).toHaveBeenCalledWith('w', 'Work');

    fireEvent.click(screen.getByRole('button', { name: 'OneDrive' }));
    await answer(4, [{ id: 'w', name: 'Work' }]);
    expect(rows()).toEqual(['Work']);
    expect(calls.map((c) => c.id)).toEqual(['root', 'w', 'n', 'w', 'root']);
  });

  it('selecting at the top gives the whole drive as "root" named OneDrive', async () => {
    const { listFolders, answer } = controlledListing();
    const { onSelected, onCancelled } = renderPicker(listFolders);
    await answer(0, []);
    fireEvent.click(screen.getByRole('button', { name: 'Select' }));
    expect(onSelected).toHaveBeenCalledWith('root', 'OneDrive');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onCancelled).toHaveBeenCalledTimes(1);
  });

  it('ignores a listing that arrives after the user moved on', async () => {
    const { listFolders, answer } = controlledListing();
    renderPicker(listFolders);
    await answer(0, [{ id: 'w', name: 'Work' }]);
    fireEvent.click(screen.getByText('Work'));
    fireEvent.click(screen.getByRole('button', { name: 'Go back' }));
    await answer(2, [{ id: 'w', name: 'Work' }, { id: 'x', name: 'Extra' }]);
    await answer(1, [{ id: 'late', name: 'Late inner folder' }]);
    expect(crumbs()).toEqual(['OneDrive']);
    expect(rows()).toEqual(['Work', 'Extra']);
  });

  it('a failed listing is logged and shows the level as empty', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { calls, listFolders } = controlledListing();
    renderPicker(listFolders);
    await act(async () => calls[0].reject(new Error('OneDrive API error 500')));
    expect(error).toHaveBeenCalledWith('Failed to list OneDrive folders:', expect.any(Error));
    expect(screen.getByText('No folders found')).toBeTruthy();
  });
});
