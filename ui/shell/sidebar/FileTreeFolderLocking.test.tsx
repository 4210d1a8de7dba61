// @vitest-environment jsdom
// Locking folders from the tree against the real workspace store and real encryption: the
// folder's menu follows its state, the progress dialog shows while an operation runs and
// goes when it ends, its Cancel undoes a lock, and failures stay in the prompt.
import 'fake-indexeddb/auto';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorStore, INITIAL_EDITOR_STATE } from '../../editor/editorStore';
import { decryptText, MARKER_CHECK, MARKER_FILE_NAME } from '../../workspace/encryptedNote';
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import { messages } from '../messages';
import { FileTree } from './FileTree';
import { registerMemoryClouds, spyOnToasts, type ToastSpies } from './testing/memoryClouds';
import type { MemoryFileService } from './testing/memoryFileService';

const initialWorkspace = useFileSystemStore.getState();
const initialEditor = editorStore.getState();

let drive: MemoryFileService;
let toasts: ToastSpies;

const NOTES: Record<string, string> = { 'Vault/a.md': '# A\n', 'Vault/b.md': 'bee', 'Vault/Sub/c.md': 'sea' };
const PASSWORD = 'correct horse';
const VAULT = 'A/Vault';

beforeEach(async () => {
  localStorage.clear();
  useFileSystemStore.setState(
    { ...initialWorkspace, encryptedFiles: new Set(), encryptedFolders: new Set(), folderMarkers: {} },
    true,
  );
  editorStore.setState({ ...initialEditor, ...INITIAL_EDITOR_STATE }, true);
  ({ drive } = registerMemoryClouds());
  toasts = spyOnToasts();
  drive.seed('A', 'Alpha', { ...NOTES, 'outside.md': 'outside' });
  await act(() => store().addDriveDirectory('A', 'Alpha'));
  render(<FileTree emptyState={<p>nothing open</p>} />);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const store = () => useFileSystemStore.getState();
const onDisk = (path: string) => drive.entries.get(drive.idAt(`A/${path}`) ?? '')?.text;

const row = (id: string) => {
  const element = [...document.querySelectorAll<HTMLElement>('[role="treeitem"]')].find((r) => r.dataset.id === id);
  if (!element) throw new Error(`no row ${id}`);
  return element;
};
const lockOf = (id: string) => row(id).querySelector<HTMLElement>('.tree-row__lock')?.dataset.lock ?? null;

/** The folder's encryption items: those between the task scan and Delete. */
function lockItemsOf(id: string): string[] {
  fireEvent.contextMenu(row(id), { clientX: 10, clientY: 10 });
  const items = within(screen.getByRole('menu'))
    .getAllByRole('menuitem')
    .map((item) => item.textContent ?? '');
  return items.slice(items.findIndex((label) => label.includes('Scan')) + 1, items.indexOf('Delete'));
}

function choose(id: string, label: string) {
  lockItemsOf(id);
  fireEvent.click(screen.getByRole('menuitem', { name: label }));
}

const field = (label: string) => screen.getByLabelText(label, { selector: 'input' });
const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });
const submit = (label = 'Password') => fireEvent.keyDown(field(label), { key: 'Enter' });
const progressTitle = () => screen.queryByRole('dialog', { name: /files…|Rolling back/ })?.querySelector('h2')?.textContent ?? null;
const noDialogs = () => waitFor(() => expect(screen.queryByRole('dialog')).toBeNull(), { timeout: 30_000 });

async function lockVault() {
  choose(VAULT, 'Lock Folder');
  type('Password', PASSWORD);
  type('Confirm password', PASSWORD);
  submit('Confirm password');
}

describe('locking a folder from the tree', () => {
  it('shows its progress, seals every note, and turns the menu into Decrypt and Change Folder Password', async () => {
    expect(lockItemsOf(VAULT)).toEqual(['Lock Folder']);
    fireEvent.keyDown(window, { key: 'Escape' });
    choose(VAULT, 'Lock Folder');
    // The prompt's backdrop blurs until the progress covers it, then only dims.
    const promptBackdrop = () => document.querySelector('.password-dialog__backdrop')!;
    expect(promptBackdrop().classList.contains('is-covered')).toBe(false);
    type('Password', PASSWORD);
    type('Confirm password', PASSWORD);
    submit('Confirm password');
    await waitFor(() => expect(progressTitle()).toBe(messages.ENCRYPT_PROGRESS_ENCRYPTING));
    expect(promptBackdrop().classList.contains('is-covered')).toBe(true);
    await screen.findByText(/^Files inside "Vault" — [1-3]\/3$/, undefined, { timeout: 15_000 });
    await noDialogs();

    for (const path of Object.keys(NOTES)) expect(await decryptText(onDisk(path)!, PASSWORD)).toBe(NOTES[path]);
    expect(await decryptText(onDisk(`Vault/${MARKER_FILE_NAME}`)!, PASSWORD)).toBe(MARKER_CHECK);
    expect(onDisk('outside.md')).toBe('outside');
    expect(toasts.success).toHaveBeenCalledWith(messages.ENCRYPT_FOLDER_LOCK_SUCCESS);
    expect(lockOf(VAULT)).toBe('unlocked');
    expect(lockItemsOf(VAULT)).toEqual(['Decrypt Folder', 'Change Folder Password']);
  }, 60_000);

  it('Cancel in the progress dialog undoes the lock and closes both dialogs', async () => {
    await lockVault();
    const cancel = await screen.findByRole('button', { name: messages.ENCRYPT_PROGRESS_CANCEL }, { timeout: 15_000 });
    fireEvent.click(cancel);
    await noDialogs();
    for (const path of Object.keys(NOTES)) expect(onDisk(path)).toBe(NOTES[path]);
    expect(drive.idAt(`A/Vault/${MARKER_FILE_NAME}`)).toBeUndefined();
    expect(lockOf(VAULT)).toBeNull();
    expect(lockItemsOf(VAULT)).toEqual(['Lock Folder']);
  }, 60_000);

  it('after lock-all: Unlock Folder keeps a wrong password open, then Decrypt Folder shows its progress and writes plain text', async () => {
    await lockVault();
    await noDialogs();
    await act(() => store().lockAllFiles());
    expect(lockOf(VAULT)).toBe('locked');
    expect(lockItemsOf(VAULT)).toEqual(['Unlock Folder']);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Unlock Folder' }));
    type('Password', 'wrong');
    submit();
    await screen.findByText(messages.ENCRYPT_WRONG_PASSWORD, undefined, { timeout: 15_000 });
    type('Password', PASSWORD);
    submit();
    await noDialogs();
    expect(lockOf(VAULT)).toBe('unlocked');

    choose(VAULT, 'Decrypt Folder');
    await waitFor(() => expect(progressTitle()).toBe(messages.ENCRYPT_PROGRESS_DECRYPTING));
    await noDialogs();
    for (const path of Object.keys(NOTES)) expect(onDisk(path)).toBe(NOTES[path]);
    expect(drive.idAt(`A/Vault/${MARKER_FILE_NAME}`)).toBeUndefined();
    expect(toasts.success).toHaveBeenCalledWith(messages.ENCRYPT_FOLDER_DECRYPT_SUCCESS);
    expect(lockOf(VAULT)).toBeNull();
  }, 90_000);

  it('a folder inside an encrypted one offers nothing, and a refusal shows in the prompt', async () => {
    await lockVault();
    await noDialogs();
    await act(() => store().expandFolder(VAULT));
    expect(lockItemsOf(`${VAULT}/Sub`)).toEqual([]);
    fireEvent.keyDown(window, { key: 'Escape' });
    // Asked through the store while the menu item is gone: the prompt would show this text.
    await expect(store().lockFolder(`${VAULT}/Sub`, PASSWORD)).rejects.toThrow('This folder is inside the encrypted folder "Vault"');
  }, 60_000);
});
