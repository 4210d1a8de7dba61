// @vitest-environment jsdom
// Locking notes from the tree against the real workspace store and real encryption: the
// menu's items follow the note's state, the prompts hand their passwords to the store and
// stay open on failure, the rows show the lock, and deleting an encrypted note asks first.
import 'fake-indexeddb/auto';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorStore, INITIAL_EDITOR_STATE } from '../../editor/editorStore';
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import { messages } from '../messages';
import { FileTree } from './FileTree';
import { registerMemoryClouds, spyOnToasts, type ToastSpies } from './testing/memoryClouds';
import type { MemoryFileService } from './testing/memoryFileService';

const initialWorkspace = useFileSystemStore.getState();
const initialEditor = editorStore.getState();

let drive: MemoryFileService;
let toasts: ToastSpies;

const PLAN = '# Plan\n- [ ] water the plants\n';
const PASSWORD = 'correct horse';

beforeEach(async () => {
  localStorage.clear();
  useFileSystemStore.setState(
    { ...initialWorkspace, encryptedFiles: new Set(), encryptedFolders: new Set(), folderMarkers: {} },
    true,
  );
  editorStore.setState({ ...initialEditor, ...INITIAL_EDITOR_STATE }, true);
  ({ drive } = registerMemoryClouds());
  toasts = spyOnToasts();
  drive.seed('A', 'Alpha', { 'plan.md': PLAN, 'notes.txt': 'plain text', 'other.md': 'other' });
  await act(() => store().addDriveDirectory('A', 'Alpha'));
  render(<FileTree emptyState={<p>nothing open</p>} />);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const store = () => useFileSystemStore.getState();
const onDisk = (id: string) => drive.entries.get(id)?.text;
const PLAN_ID = 'A/plan.md';

const row = (id: string) => {
  const element = [...document.querySelectorAll<HTMLElement>('[role="treeitem"]')].find((r) => r.dataset.id === id);
  if (!element) throw new Error(`no row ${id}`);
  return element;
};
const lockOf = (id: string) => row(id).querySelector<HTMLElement>('.tree-row__lock')?.dataset.lock ?? null;

function menuOf(id: string): string[] {
  fireEvent.contextMenu(row(id), { clientX: 10, clientY: 10 });
  return within(screen.getByRole('menu'))
    .getAllByRole('menuitem')
    .map((item) => item.textContent ?? '');
}

function choose(id: string, label: string) {
  menuOf(id);
  fireEvent.click(screen.getByRole('menuitem', { name: label }));
}

const field = (label: string) => screen.getByLabelText(label, { selector: 'input' });
const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });
const submit = (label = 'Password') => fireEvent.keyDown(field(label), { key: 'Enter' });

async function lockPlan() {
  choose(PLAN_ID, 'Lock File');
  type('Password', PASSWORD);
  type('Confirm password', PASSWORD);
  submit('Confirm password');
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull(), { timeout: 15_000 });
}

describe('locking a note from the tree', () => {
  it('encrypts the note on disk, keeps it unlocked and changes the menu to match', async () => {
    expect(lockOf(PLAN_ID)).toBeNull();
    await lockPlan();

    expect(onDisk(PLAN_ID)).toMatch(/^mirel-enc-v2:600000:[A-Za-z0-9+/=:]+$/);
    expect(onDisk(PLAN_ID)).not.toContain('water');
    expect(lockOf(PLAN_ID)).toBe('unlocked');
    expect(toasts.success).toHaveBeenCalledWith(messages.ENCRYPT_LOCK_SUCCESS);
    const items = menuOf(PLAN_ID);
    expect(items.slice(items.indexOf('Delete'))).toEqual(['Delete', 'Decrypt File', 'Change Password']);
    // Other files keep their own items: only Markdown notes can be locked.
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(menuOf('A/notes.txt').at(-1)).toBe('Delete');
  }, 30_000);

  it('after lock-all: a closed lock, Unlock File, a wrong password kept open, the right one opens the note', async () => {
    await lockPlan();
    await act(() => store().lockAllFiles());
    expect(lockOf(PLAN_ID)).toBe('locked');
    const items = menuOf(PLAN_ID);
    expect(items.slice(items.indexOf('Delete'))).toEqual(['Delete', 'Unlock File']);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Unlock File' }));

    type('Password', 'wrong horse');
    submit();
    await waitFor(() => expect(screen.queryByRole('alert')?.textContent).toBe(messages.ENCRYPT_WRONG_PASSWORD), {
      timeout: 15_000,
    });
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(lockOf(PLAN_ID)).toBe('locked');
    expect(editorStore.getState().primaryFileId).toBeNull();

    type('Password', PASSWORD);
    submit();
    await waitFor(() => expect(editorStore.getState().primaryFileId).toBe(PLAN_ID), { timeout: 15_000 });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(store().fileContents[PLAN_ID]).toBe(PLAN);
    expect(lockOf(PLAN_ID)).toBe('unlocked');
  }, 60_000);

  it('changes the password: the old one no longer opens the note, the new one does', async () => {
    await lockPlan();
    const before = onDisk(PLAN_ID);
    choose(PLAN_ID, 'Change Password');
    expect(screen.getByRole('dialog', { name: 'Change Password' })).toBeTruthy();
    type('Password', 'battery staple');
    type('Confirm password', 'battery staple');
    submit('Confirm password');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull(), { timeout: 15_000 });
    expect(toasts.success).toHaveBeenCalledWith(messages.ENCRYPT_PASSWORD_CHANGED);
    expect(onDisk(PLAN_ID)).toMatch(/^mirel-enc-v2:600000:/);
    expect(onDisk(PLAN_ID)).not.toBe(before);

    await act(() => store().lockAllFiles());
    await expect(store().unlockFile(PLAN_ID, PASSWORD)).rejects.toMatchObject({ name: 'DecryptionError' });
    await expect(store().unlockFile(PLAN_ID, 'battery staple')).resolves.toBe(PLAN);
  }, 60_000);

  it('decrypts an unlocked note back to its plain text at once', async () => {
    await lockPlan();
    choose(PLAN_ID, 'Decrypt File');
    await waitFor(() => expect(onDisk(PLAN_ID)).toBe(PLAN));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(toasts.success).toHaveBeenCalledWith(messages.ENCRYPT_FILE_DECRYPT_SUCCESS);
    expect(lockOf(PLAN_ID)).toBeNull();
    expect(menuOf(PLAN_ID).at(-1)).toBe('Lock File');
  }, 30_000);

  it('a decrypt that fails shows its message as an error toast', async () => {
    await lockPlan();
    // The menu was opened while the note was unlocked; lock-all takes the password meanwhile.
    menuOf(PLAN_ID);
    await act(() => store().lockAllFiles());
    fireEvent.click(screen.getByRole('menuitem', { name: 'Decrypt File' }));
    await waitFor(() => expect(toasts.error).toHaveBeenCalledWith(messages.ENCRYPT_UNLOCK_FIRST));
    expect(onDisk(PLAN_ID)).toMatch(/^mirel-enc-v2:/);
  }, 30_000);

  it('deleting an encrypted note asks in a dialog; a plain note keeps the inline question', async () => {
    await lockPlan();
    choose(PLAN_ID, 'Delete');
    const dialog = screen.getByRole('dialog', { name: messages.ENCRYPT_DELETE_CONFIRM_TITLE });
    expect(within(dialog).getByText(messages.ENCRYPT_DELETE_CONFIRM_BODY)).toBeTruthy();
    expect(within(dialog).getByText('"plan.md"')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(onDisk(PLAN_ID)).toMatch(/^mirel-enc-v2:/);

    choose(PLAN_ID, 'Delete');
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(drive.idAt('A/plan.md')).toBeUndefined());

    choose('A/other.md', 'Delete');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(row('A/other.md').textContent).toContain('Delete “other.md”?');
  }, 30_000);
});
