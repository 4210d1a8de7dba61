// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { messages } from '../../shell/messages';
import JiraView, { COPIED_FOR_MS, ENCRYPTED_WARNING_MS } from './JiraView';

const toast = vi.hoisted(() => ({ success: vi.fn(), warning: vi.fn(), error: vi.fn() }));
vi.mock('sonner', () => ({ toast }));

let writeText: ReturnType<typeof vi.fn<(text: string) => Promise<void>>>;
beforeEach(() => {
  writeText = vi.fn(async () => {});
  vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
  Object.values(toast).forEach((f) => f.mockClear());
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const copyButton = () => screen.getByRole('button', { name: messages.EDITOR_JIRA_COPY });
const click = (button: HTMLElement) => act(async () => void fireEvent.click(button));

describe('JiraView', () => {
  it('shows the converted note, and a placeholder for an empty one', () => {
    const { rerender } = render(<JiraView markdown={'# Plan\n- [x] done'} encrypted={false} />);
    expect(document.querySelector('.jira-preview__pre')!.textContent).toBe('h1. Plan\n* (/) done');
    expect(document.querySelector('.jira-preview__badge')!.textContent).toBe('JIRA MARKUP');
    rerender(<JiraView markdown={'  \n'} encrypted={false} />);
    expect(document.querySelector('.jira-preview__pre')!.textContent).toBe('(empty document)');
  });

  it('copies the markup, says so, and shows Copied for two seconds', async () => {
    vi.useFakeTimers();
    render(<JiraView markdown="**a**" encrypted={false} />);
    await click(copyButton());
    expect(writeText).toHaveBeenCalledWith('*a*');
    expect(toast.success).toHaveBeenCalledWith(messages.EDITOR_JIRA_COPIED);
    expect(toast.warning).not.toHaveBeenCalled();
    expect(copyButton().className).toContain('jira-preview__copy-btn--copied');
    expect(copyButton().textContent).toBe('Copied');
    act(() => vi.advanceTimersByTime(COPIED_FOR_MS - 1));
    expect(copyButton().textContent).toBe('Copied');
    act(() => vi.advanceTimersByTime(1));
    expect(copyButton().textContent).toBe('Copy');
    expect(copyButton().className).not.toContain('--copied');
  });

  it('warns instead when the note is encrypted on disk', async () => {
    render(<JiraView markdown="secret" encrypted />);
    await click(copyButton());
    expect(writeText).toHaveBeenCalledWith('secret');
    expect(toast.warning).toHaveBeenCalledWith(messages.ENCRYPT_JIRA_WARNING, { duration: ENCRYPTED_WARNING_MS });
    expect(toast.success).not.toHaveBeenCalled();
  });

  it('reports a clipboard that refuses, and does not claim the copy', async () => {
    writeText.mockRejectedValue(new Error('denied'));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<JiraView markdown="x" encrypted={false} />);
    await click(copyButton());
    expect(toast.error).toHaveBeenCalledWith('Failed to copy to clipboard');
    expect(toast.success).not.toHaveBeenCalled();
    expect(copyButton().textContent).toBe('Copy');
  });
});
