// @vitest-environment jsdom
// Locked notes in the editor pane: the inline unlock prompt in place of the editor (in
// either column), the lock beside the note's name, and locking from the command palette.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { eventBus } from '../shell/eventBus';
import { messages } from '../shell/messages';
import { ENCRYPTED_PLACEHOLDER, useFileSystemStore } from '../workspace/fileSystemStore';
import EditorPane from './EditorPane';
import {
  cleanUpEditorPaneBed,
  column,
  editorLoadingTests,
  editorText,
  openNote,
  resetEditorPaneBed,
  untilEditorLoads,
} from './testing/editorPaneBed';
import { editorStore } from './editorStore';

vi.mock('../shell/slots/filledSlots', () => ({ filledSlots: { search: false, outline: false, palette: false } }));

const SECRET = '/n/secret.md';
const PLAIN = '/n/plain.md';
const texts: Record<string, string> = { [SECRET]: 'The secret plan', [PLAIN]: 'Nothing to hide' };
const PASSWORD = 'open sesame';

const namedError = (name: string, message: string) => Object.assign(new Error(message), { name });

let unlockFile: ReturnType<typeof vi.fn<(id: string, password: string) => Promise<string>>>;
let lockFile: ReturnType<typeof vi.fn<(id: string, password: string) => Promise<void>>>;

beforeEach(() => {
  // The store's own queries answer from these fields; only the actions are stood in for.
  unlockFile = vi.fn(async (id: string, password: string) => {
    if (password !== PASSWORD) throw namedError('DecryptionError', 'The operation failed for an operation-specific reason');
    useFileSystemStore.setState((s) => ({
      sessionKeys: { ...s.sessionKeys, [id]: password },
      fileContents: { ...s.fileContents, [id]: texts[id] },
    }));
    return texts[id];
  });
  lockFile = vi.fn(async () => {});
  resetEditorPaneBed({
    encryptedFiles: new Set([SECRET]),
    sessionKeys: {},
    encryptedFolders: new Set(),
    folderSessionKeys: {},
    folderMarkers: {},
    fileContents: { [SECRET]: ENCRYPTED_PLACEHOLDER },
    openFile: async (id: string) => useFileSystemStore.getState().fileContents[id] ?? texts[id],
    saveFile: async () => {},
    unlockFile,
    lockFile,
  });
});

afterEach(cleanUpEditorPaneBed);

const untilShown = untilEditorLoads;
const loadsTheEditor = editorLoadingTests;
const headerLock = () => document.querySelector<HTMLElement>('.editor-pane__lock')?.dataset.lock ?? null;

function typeAndSubmit(scope: HTMLElement, password: string) {
  const field = within(scope).getByLabelText('Password', { selector: 'input' });
  fireEvent.change(field, { target: { value: password } });
  fireEvent.keyDown(field, { key: 'Enter' });
}

describe('a locked note in the editor pane', loadsTheEditor, () => {
  it('shows the inline prompt instead of the editor; a wrong password keeps it, the right one shows the note', async () => {
    render(<EditorPane />);
    openNote(SECRET);
    const primary = column('primary');
    expect(within(primary).getByRole('dialog', { name: 'File is encrypted' })).toBeTruthy();
    expect(primary.querySelector('.cm-editor')).toBeNull();
    expect(within(primary).queryByRole('button', { name: 'Close' })).toBeNull();
    expect(headerLock()).toBe('locked');

    typeAndSubmit(primary, 'guess');
    await waitFor(() => expect(within(primary).getByRole('alert').textContent).toBe(messages.ENCRYPT_WRONG_PASSWORD));
    expect(within(primary).getByRole('dialog')).toBeTruthy();

    typeAndSubmit(primary, PASSWORD);
    await waitFor(() => expect(editorText('primary')).toBe('The secret plan'), untilShown);
    expect(unlockFile).toHaveBeenLastCalledWith(SECRET, PASSWORD);
    expect(within(column('primary')).queryByRole('dialog')).toBeNull();
    expect(headerLock()).toBe('unlocked');
  });

  it('a damaged note shows the damaged-data message, not the wrong-password text', async () => {
    unlockFile.mockRejectedValue(namedError('MalformedCiphertextError', messages.ENCRYPT_MALFORMED));
    render(<EditorPane />);
    openNote(SECRET);
    typeAndSubmit(column('primary'), 'anything');
    await waitFor(() => expect(within(column('primary')).getByRole('alert').textContent).toBe(messages.ENCRYPT_MALFORMED));
  });

  it('turns an open note into the prompt when lock-all puts the placeholder in its place', async () => {
    useFileSystemStore.setState({ sessionKeys: { [SECRET]: PASSWORD }, fileContents: { [SECRET]: texts[SECRET] } });
    render(<EditorPane />);
    openNote(SECRET);
    await waitFor(() => expect(editorText('primary')).toBe('The secret plan'), untilShown);
    expect(headerLock()).toBe('unlocked');
    expect(editorStore.getState().wordCount).toBe(3);
    act(() => useFileSystemStore.setState({ sessionKeys: {}, fileContents: { [SECRET]: ENCRYPTED_PLACEHOLDER } }));
    expect(within(column('primary')).getByRole('dialog', { name: 'File is encrypted' })).toBeTruthy();
    expect(editorStore.getState()).toMatchObject({ wordCount: 0, charCount: 0 });
    expect(column('primary').textContent).not.toContain('secret plan');
    expect(headerLock()).toBe('locked');
  });

  it('in split view the second pane prompts on its own, and Cancel closes only its note', async () => {
    render(<EditorPane />);
    openNote(PLAIN);
    act(() => editorStore.getState().toggleSplit());
    openNote(SECRET);
    await waitFor(() => expect(editorText('primary')).toBe('Nothing to hide'), untilShown);
    const secondary = column('secondary');
    expect(within(secondary).getByRole('dialog', { name: 'File is encrypted' })).toBeTruthy();
    expect(within(column('primary')).queryByRole('dialog')).toBeNull();

    fireEvent.click(within(secondary).getByRole('button', { name: 'Cancel' }));
    expect(editorStore.getState()).toMatchObject({ primaryFileId: PLAIN, secondaryFileId: null });
    expect(editorText('primary')).toBe('Nothing to hide');
  });

  it('a note of a locked encrypted folder unlocks the folder, which opens the note', async () => {
    const folder = '/n/Vault';
    const inside = '/n/Vault/inside.md';
    const unlockFolder = vi.fn(async (id: string, password: string) => {
      if (password !== PASSWORD) throw namedError('DecryptionError', messages.ENCRYPT_WRONG_PASSWORD);
      useFileSystemStore.setState((s) => ({ folderSessionKeys: { ...s.folderSessionKeys, [id]: password } }));
    });
    useFileSystemStore.setState({
      directories: [{ id: '/n', name: 'n', source: 'local', children: [{ id: folder, name: 'Vault', type: 'folder' }] }],
      folderChildren: { [folder]: [{ id: inside, name: 'inside.md', type: 'file' }] },
      encryptedFolders: new Set([folder]),
      folderMarkers: { [folder]: `${folder}/mirel-encrypted-folder.md` },
      openFile: async () => 'inside the vault',
      unlockFolder,
    });
    render(<EditorPane />);
    openNote(inside);
    const primary = column('primary');
    expect(within(primary).getByRole('dialog', { name: 'File is encrypted' })).toBeTruthy();
    typeAndSubmit(primary, PASSWORD);
    await waitFor(() => expect(editorText('primary')).toBe('inside the vault'), untilShown);
    expect(unlockFolder).toHaveBeenCalledExactlyOnceWith(folder, PASSWORD);
    expect(unlockFile).not.toHaveBeenCalled();
  });

  it('Cancel in the main pane closes the note', () => {
    render(<EditorPane />);
    openNote(SECRET);
    fireEvent.click(within(column('primary')).getByRole('button', { name: 'Cancel' }));
    expect(editorStore.getState().primaryFileId).toBeNull();
    expect(screen.getByText(messages.EDITOR_EMPTY_TITLE)).toBeTruthy();
  });
});

describe('locking the open note from the command palette', loadsTheEditor, () => {
  it('prompts for a plain note and locks it with the password; nothing for an encrypted one', async () => {
    render(<EditorPane />);
    openNote(PLAIN);
    act(() => eventBus.emit('encrypt-file'));
    const dialog = screen.getByRole('dialog', { name: 'Encrypt this file' });
    fireEvent.change(within(dialog).getByLabelText('Password', { selector: 'input' }), { target: { value: 'pw' } });
    const confirm = within(dialog).getByLabelText('Confirm password', { selector: 'input' });
    fireEvent.change(confirm, { target: { value: 'pw' } });
    fireEvent.keyDown(confirm, { key: 'Enter' });
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Encrypt this file' })).toBeNull());
    expect(lockFile).toHaveBeenCalledWith(PLAIN, 'pw');

    openNote(SECRET);
    act(() => eventBus.emit('encrypt-file'));
    expect(screen.queryByRole('dialog', { name: 'Encrypt this file' })).toBeNull();
  });

  it('unlocking puts the focus in the main pane’s password field', () => {
    render(<EditorPane />);
    openNote(SECRET);
    const field = within(column('primary')).getByLabelText('Password', { selector: 'input' });
    document.body.focus();
    expect(document.activeElement).not.toBe(field);
    act(() => eventBus.emit('decrypt-file'));
    expect(document.activeElement).toBe(field);
  });
});
