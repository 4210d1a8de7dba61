// @vitest-environment jsdom
import 'fake-indexeddb/auto';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { clear, get } from 'idb-keyval';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import EditorPane from '../editor/EditorPane';
import { cleanUpEditorPaneBed, editorText, openNote, resetEditorPaneBed } from '../editor/testing/editorPaneBed';
import { useLooseFilesStore } from '../workspace/looseFilesStore';
import { messages } from './messages';

vi.mock('./slots/filledSlots', () => ({ filledSlots: { search: false, outline: false, palette: false } }));

beforeEach(async () => {
  await clear();
  useLooseFilesStore.setState({ looseFiles: [] });
  resetEditorPaneBed({ openFile: async () => 'Second note', saveFile: async () => {} });
});

afterEach(cleanUpEditorPaneBed);

const file = (name: string, text = `text of ${name}`, type = '') => new File([text], name, { type });
const outsideDrag = (files: File[]) => ({ types: ['Files'], files, dropEffect: 'none', getData: () => '' });
const quickNames = () => useLooseFilesStore.getState().looseFiles.map((record) => record.name);

describe('files dropped on the editor pane', () => {
  it('over the empty pane: an overlay, then the note files become quick files and the others are ignored', async () => {
    render(<EditorPane />);
    const pane = document.querySelector<HTMLElement>('[data-region="editor"]')!;
    const files = [file('pic.png', 'x', 'image/png'), file('list.md', '- [ ] one')];

    fireEvent.dragEnter(pane, { dataTransfer: outsideDrag(files) });
    expect(screen.getByText(messages.LOOSE_FILES_DROP_HERE)).toBeTruthy();
    const drop = fireEvent.drop(pane, { dataTransfer: outsideDrag(files) });
    // Not cancelled means the browser would open the file in place of the application.
    expect(drop).toBe(false);
    expect(screen.queryByText(messages.LOOSE_FILES_DROP_HERE)).toBeNull();
    await waitFor(() => expect(quickNames()).toEqual(['list.md']));
    expect(await get(`loose:${useLooseFilesStore.getState().looseFiles[0]!.id}`)).toBe('- [ ] one');
  });

  it('over an open note: note files become quick files and are not typed into the note', async () => {
    const reads = vi.spyOn(FileReader.prototype, 'readAsText');
    render(<EditorPane />);
    openNote('/n/b.md');
    await waitFor(() => expect(editorText('primary')).toBe('Second note'));
    const content = document.querySelector<HTMLElement>('.cm-content')!;

    fireEvent.dragEnter(content, { dataTransfer: outsideDrag([file('d.md')]) });
    // The note shows the caret where the drop goes, not the overlay.
    expect(screen.queryByText(messages.LOOSE_FILES_DROP_HERE)).toBeNull();
    fireEvent.drop(content, { dataTransfer: outsideDrag([file('d.md', '# dropped')]) });
    await waitFor(() => expect(quickNames()).toEqual(['d.md']));
    expect(reads).not.toHaveBeenCalled();
    expect(editorText('primary')).toBe('Second note');
  });
});
