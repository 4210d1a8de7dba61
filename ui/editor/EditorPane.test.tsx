// @vitest-environment jsdom
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { messages } from '../shell/messages';
import { preferencesStore } from '../shell/preferencesStore';
import EditorPane from './EditorPane';
import {
  cleanUpEditorPaneBed,
  editorLoadingTests,
  editorText,
  openNote,
  resetEditorPaneBed,
  untilEditorLoads,
} from './testing/editorPaneBed';
import { editorStore } from './editorStore';

// As built: every slot empty. A test of the outline's toggle fills its slot.
const slots = vi.hoisted(() => ({ search: false, outline: false, palette: false }));
vi.mock('../shell/slots/filledSlots', () => ({ filledSlots: slots }));

const notes: Record<string, string> = {
  '/n/a.md': '---\ntitle: x\n---\nHello there world',
  '/n/b.md': 'Second note',
};
const renameFile = vi.fn(async () => null);

beforeEach(() => {
  Object.assign(slots, { search: false, outline: false, palette: false });
  renameFile.mockClear();
  resetEditorPaneBed({
    openFile: async (id: string) => notes[id],
    saveFile: async () => {},
    renameFile,
  });
});

afterEach(cleanUpEditorPaneBed);

describe('the editor pane', editorLoadingTests, () => {
  it('shows the empty state when nothing is open', () => {
    render(<EditorPane />);
    expect(screen.getByText(messages.EDITOR_EMPTY_TITLE)).toBeTruthy();
    expect(screen.getByText(messages.EDITOR_EMPTY_SHORTCUT).tagName).toBe('KBD');
  });

  it('opens a note without its front matter and counts the body', async () => {
    render(<EditorPane />);
    openNote('/n/a.md');
    await waitFor(() => expect(editorText('primary')).toBe('Hello there world'), untilEditorLoads);
    expect(editorStore.getState().wordCount).toBe(3);
    expect(editorStore.getState().charCount).toBe(17);
    expect(screen.getByTitle('Click to rename').textContent).toBe('a.md');
  });

  it('renames once on Enter and not at all on Escape', async () => {
    render(<EditorPane />);
    openNote('/n/a.md');
    fireEvent.click(screen.getByTitle('Click to rename'));
    const field = screen.getByLabelText('Click to rename') as HTMLInputElement;
    // The name without its extension is selected, ready to be typed over.
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 1]);
    fireEvent.change(field, { target: { value: 'renamed.md' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.blur(field);
    expect(renameFile).toHaveBeenCalledTimes(1);
    expect(renameFile).toHaveBeenCalledWith('/n/a.md', 'renamed.md');

    fireEvent.click(screen.getByTitle('Click to rename'));
    const again = screen.getByLabelText('Click to rename') as HTMLInputElement;
    fireEvent.change(again, { target: { value: 'other.md' } });
    fireEvent.keyDown(again, { key: 'Escape' });
    expect(renameFile).toHaveBeenCalledTimes(1);
  });

  it('shows a second note beside the first in split view, and the hint before one is chosen', async () => {
    render(<EditorPane />);
    openNote('/n/a.md');
    fireEvent.click(screen.getByTitle(messages.EDITOR_SPLIT_VIEW));
    expect(screen.getByText(messages.EDITOR_SPLIT_HINT)).toBeTruthy();
    openNote('/n/b.md');
    await waitFor(() => expect(editorText('secondary')).toBe('Second note'), untilEditorLoads);
    expect(editorText('primary')).toBe('Hello there world');
    // Counts stay those of the primary note.
    expect(editorStore.getState().wordCount).toBe(3);
    fireEvent.click(screen.getByTitle(messages.EDITOR_CLOSE_SPLIT));
    expect(document.querySelector('[data-column="secondary"]')).toBeNull();
  });

  it('header toggles switch their preferences', () => {
    slots.outline = true;
    render(<EditorPane />);
    openNote('/n/a.md');
    const cases: Array<[string, () => boolean]> = [
      [messages.EDITOR_NARROW, () => preferencesStore.getState().narrowContentWidth],
      [messages.EDITOR_URL_IMAGE_PREVIEW_OFF, () => preferencesStore.getState().urlImagePreview],
      [messages.EDITOR_TOC_TOOLTIP, () => preferencesStore.getState().tocPanelOpen],
      ['Hide line numbers', () => !preferencesStore.getState().showLineNumbers],
    ];
    for (const [title, isOn] of cases) {
      expect(isOn()).toBe(false);
      fireEvent.click(screen.getByTitle(title));
      expect(isOn()).toBe(true);
    }
    expect(screen.getByTitle(messages.EDITOR_WIDE)).toBeTruthy();
  });

  it('has no outline toggle while the outline is not built', () => {
    render(<EditorPane />);
    openNote('/n/a.md');
    expect(screen.getByTitle(messages.EDITOR_NARROW)).toBeTruthy();
    expect(screen.queryByTitle(messages.EDITOR_TOC_TOOLTIP)).toBeNull();
  });

  it('a canvas gets no note toggles and no counts', () => {
    render(<EditorPane />);
    act(() => editorStore.getState().setCounts(4, 20));
    act(() => editorStore.getState().openFile('/n/board.canvas', 'board.canvas'));
    expect(screen.queryByTitle(messages.EDITOR_SPLIT_VIEW)).toBeNull();
    expect(document.querySelector('.cm-editor')).toBeNull();
    expect(editorStore.getState().wordCount).toBe(0);
  });
});
