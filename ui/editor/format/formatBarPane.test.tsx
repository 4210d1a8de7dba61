// @vitest-environment jsdom
// The format bar and the Jira view inside the editor pane: which column the bar acts on, and
// the Jira view standing in for the main column's editor.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { messages } from '../../shell/messages';
import EditorPane from '../EditorPane';
import { cleanUpEditorPaneBed, column, editorText, openNote, resetEditorPaneBed } from '../testing/editorPaneBed';

// jsdom lays nothing out: the editor measures the caret it scrolls to after a command.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

vi.mock('../../shell/slots/filledSlots', () => ({ filledSlots: { search: false, outline: false, palette: false } }));

const notes: Record<string, string> = {
  '/n/a.md': '---\ntitle: x\n---\nFirst **note**',
  '/n/b.md': 'Second note',
};

beforeEach(() => {
  resetEditorPaneBed({ openFile: async (id: string) => notes[id], saveFile: async () => {} });
});
afterEach(cleanUpEditorPaneBed);

// The editing component loads on first use, which takes a while on a busy machine.
const untilShown = { timeout: 15_000 };
const formatButton = (name: string) => screen.findByRole('button', { name }, untilShown);

describe('the format bar in the editor pane', { timeout: 30_000 }, () => {
  it('acts on the column that last took the focus, and on the main one again when split view ends', async () => {
    render(<EditorPane />);
    openNote('/n/a.md');
    await waitFor(() => expect(editorText('primary')).toBe('First **note**'), untilShown);
    fireEvent.click(screen.getByTitle(messages.EDITOR_SPLIT_VIEW));
    openNote('/n/b.md');
    await waitFor(() => expect(editorText('secondary')).toBe('Second note'), untilShown);

    act(() => column('secondary').querySelector<HTMLElement>('.cm-content')!.focus());
    fireEvent.click(await formatButton('Heading 1'));
    expect(editorText('secondary')).toBe('# Second note');
    expect(editorText('primary')).toBe('First **note**');

    act(() => column('primary').querySelector<HTMLElement>('.cm-content')!.focus());
    fireEvent.click(await formatButton('Blockquote'));
    expect(editorText('primary')).toBe('> First **note**');

    act(() => column('secondary').querySelector<HTMLElement>('.cm-content')!.focus());
    fireEvent.click(screen.getByTitle(messages.EDITOR_CLOSE_SPLIT));
    fireEvent.click(await formatButton('Blockquote'));
    expect(editorText('primary')).toBe('First **note**');
  });

  it('the Jira view takes the main column’s place and hands it back to the same editor', async () => {
    render(<EditorPane />);
    openNote('/n/a.md');
    await waitFor(() => expect(editorText('primary')).toBe('First **note**'), untilShown);
    const content = column('primary').querySelector('.cm-content');
    await formatButton('Bold (Ctrl+B)');

    fireEvent.click(screen.getByTitle(messages.EDITOR_JIRA_TOOLTIP));
    const pre = await screen.findByText('First *note*', { selector: '.jira-preview__pre' }, untilShown);
    expect(pre).toBeTruthy();
    expect(document.querySelector('[data-format-bar]')).toBeNull();
    expect(column('primary').classList.contains('editor-pane__column--jira')).toBe(true);

    fireEvent.click(screen.getByTitle(messages.EDITOR_JIRA_TOOLTIP));
    expect(document.querySelector('.jira-preview')).toBeNull();
    expect(column('primary').querySelector('.cm-content')).toBe(content);
    await formatButton('Bold (Ctrl+B)');
  });

  it('the Formatting bar toggle hides the bar and shows it again', async () => {
    render(<EditorPane />);
    openNote('/n/b.md');
    await formatButton('Italic (Ctrl+I)');
    fireEvent.click(screen.getByTitle(messages.EDITOR_FORMAT_BAR_TOOLTIP));
    expect(document.querySelector('[data-format-bar]')).toBeNull();
    fireEvent.click(screen.getByTitle(messages.EDITOR_FORMAT_BAR_TOOLTIP));
    await formatButton('Italic (Ctrl+I)');
  });
});
