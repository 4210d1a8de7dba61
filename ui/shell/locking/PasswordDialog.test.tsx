// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { messages } from '../messages';
import { FOCUS_DELAY_MS, PasswordDialog, passwordErrorText, SHAKE_MS, type PasswordDialogMode } from './PasswordDialog';

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

class DecryptionError extends Error {
  override name = 'DecryptionError';
}

/** An error of H4's kinds as the store raises them: a name, and a message of its own. */
const namedError = (name: string, message: string) => Object.assign(new Error(message), { name });

const field = (label: string) => screen.getByLabelText(label, { selector: 'input' }) as HTMLInputElement;
const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });
const pressEnter = (label: string) => fireEvent.keyDown(field(label), { key: 'Enter' });
const dialog = () => screen.getByRole('dialog');
const errorLine = () => screen.queryByRole('alert')?.textContent ?? null;

/** Lets the awaited submit handler settle and React render its outcome. */
async function settle() {
  await act(async () => {
    await Promise.resolve();
  });
}

function open(mode: PasswordDialogMode, onSubmit: (password: string) => Promise<void> | void, inline = false) {
  const onCancel = vi.fn();
  render(<PasswordDialog mode={mode} onSubmit={onSubmit} onCancel={onCancel} inline={inline} />);
  return { onCancel };
}

describe('password dialog texts', () => {
  it.each([
    ['lock', 'Encrypt this file', 'Set a password to encrypt the file contents on disk.', 'Lock File', true],
    ['change-password', 'Change Password', 'Enter a new password for this file.', 'Change Password', true],
    ['unlock', 'File is encrypted', 'Enter the password to unlock this file.', 'Unlock File', false],
  ] as const)('%s mode: title, subtitle, fields and button', (mode, title, subtitle, button, confirms) => {
    open(mode, vi.fn());
    expect(screen.getByRole('heading', { name: title })).toBeTruthy();
    expect(screen.getByText(subtitle)).toBeTruthy();
    expect(screen.getByRole('button', { name: button })).toBeTruthy();
    expect(field('Password').placeholder).toBe('••••••••');
    expect(field('Password').autocomplete).toBe('off');
    expect(screen.queryByLabelText('Confirm password') !== null).toBe(confirms);
    expect(screen.queryByText(messages.ENCRYPT_WARNING_NO_RECOVERY) !== null).toBe(confirms);
    expect(screen.queryByText(messages.ENCRYPT_NOT_COVERED) !== null).toBe(mode === 'lock');
  });

  it('the eye button shows both fields in clear text, is left out of the Tab order and hides them again', () => {
    open('lock', vi.fn());
    const eye = screen.getByRole('button', { name: 'Show password' });
    expect(eye.tabIndex).toBe(-1);
    expect([field('Password').type, field('Confirm password').type]).toEqual(['password', 'password']);
    fireEvent.click(eye);
    expect([field('Password').type, field('Confirm password').type]).toEqual(['text', 'text']);
    fireEvent.click(screen.getByRole('button', { name: 'Hide password' }));
    expect(field('Password').type).toBe('password');
  });

  it('focuses the password field 50 ms after opening', () => {
    open('unlock', vi.fn());
    expect(document.activeElement).not.toBe(field('Password'));
    act(() => vi.advanceTimersByTime(FOCUS_DELAY_MS));
    expect(document.activeElement).toBe(field('Password'));
  });
});

describe('submitting', () => {
  it('an empty password says so, shakes for 500 ms and calls nothing', () => {
    const onSubmit = vi.fn();
    open('unlock', onSubmit);
    expect((screen.getByRole('button', { name: 'Unlock File' }) as HTMLButtonElement).disabled).toBe(true);
    pressEnter('Password');
    expect(errorLine()).toBe('Password is required');
    expect(dialog().classList.contains('is-shaking')).toBe(true);
    act(() => vi.advanceTimersByTime(SHAKE_MS));
    expect(dialog().classList.contains('is-shaking')).toBe(false);
    expect(onSubmit).not.toHaveBeenCalled();
  });

  it.each(['lock', 'change-password'] as const)('%s: a confirmation that differs is refused; typing clears the line', (mode) => {
    const onSubmit = vi.fn();
    open(mode, onSubmit);
    type('Password', 'secret');
    type('Confirm password', 'secreT');
    pressEnter('Confirm password');
    expect(errorLine()).toBe('Passwords do not match');
    expect(dialog().classList.contains('is-shaking')).toBe(true);
    expect(onSubmit).not.toHaveBeenCalled();
    type('Confirm password', 'secret');
    expect(errorLine()).toBeNull();
  });

  it('a matching pair is handed over once, with "Processing…" while the handler runs', async () => {
    let finish!: () => void;
    const onSubmit = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const { onCancel } = open('lock', onSubmit);
    type('Password', 'pa ss');
    type('Confirm password', 'pa ss');
    fireEvent.click(screen.getByRole('button', { name: 'Lock File' }));
    const busy = screen.getByRole('button', { name: 'Processing…' }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    // Enter again while the first submit runs is ignored.
    pressEnter('Password');
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(onSubmit).toHaveBeenCalledWith('pa ss');
    await act(async () => finish());
    expect(screen.getByRole('button', { name: 'Lock File' })).toBeTruthy();
    // Success does not close the dialog: that is the caller's choice.
    expect(dialog()).toBeTruthy();
    expect(onCancel).not.toHaveBeenCalled();
    expect(errorLine()).toBeNull();
  });

  it.each([
    ['a wrong password', new DecryptionError('OperationError'), 'Wrong password — try again'],
    ['a wrong password by kind name', namedError('DecryptionError', 'x'), 'Wrong password — try again'],
    ['a damaged note', namedError('MalformedCiphertextError', messages.ENCRYPT_MALFORMED), messages.ENCRYPT_MALFORMED],
    ['a newer format', namedError('NewerFormatError', messages.ENCRYPT_NEWER_FORMAT), messages.ENCRYPT_NEWER_FORMAT],
    ['a store refusal', new Error(messages.ENCRYPT_LOCKED_MEANWHILE), messages.ENCRYPT_LOCKED_MEANWHILE],
    ['something without a message', 'boom', 'Encryption error'],
  ])('%s keeps the dialog open with its line, and allows another try', async (_case, raised, line) => {
    const onSubmit = vi.fn(async () => {
      throw raised;
    });
    const { onCancel } = open('unlock', onSubmit);
    type('Password', 'guess');
    pressEnter('Password');
    await settle();
    expect(errorLine()).toBe(line);
    expect(dialog().classList.contains('is-shaking')).toBe(true);
    expect(onCancel).not.toHaveBeenCalled();
    const button = screen.getByRole('button', { name: 'Unlock File' }) as HTMLButtonElement;
    expect(button.disabled).toBe(false);
    type('Password', 'guess again');
    expect(errorLine()).toBeNull();
    pressEnter('Password');
    expect(onSubmit).toHaveBeenCalledTimes(2);
  });

  it('the error kinds are told apart by name, not by message', () => {
    expect(passwordErrorText(namedError('DecryptionError', messages.ENCRYPT_MALFORMED))).toBe(messages.ENCRYPT_WRONG_PASSWORD);
    expect(passwordErrorText(namedError('MalformedCiphertextError', ''))).toBe(messages.ENCRYPT_ERROR);
    expect(passwordErrorText(null)).toBe(messages.ENCRYPT_ERROR);
  });
});

describe('cancelling', () => {
  it.each([
    ['Escape', () => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' })],
    ['the close button', () => fireEvent.click(screen.getByRole('button', { name: 'Close' }))],
    ['Cancel', () => fireEvent.click(screen.getByRole('button', { name: 'Cancel' }))],
  ])('as a modal, %s cancels', (_way, act_) => {
    const { onCancel } = open('lock', vi.fn());
    act(() => vi.advanceTimersByTime(FOCUS_DELAY_MS));
    act_();
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it('as a modal, a click on the backdrop cancels', async () => {
    const { onCancel } = open('unlock', vi.fn());
    // The outside-press watch is set up a moment after opening, as in a browser.
    act(() => vi.advanceTimersByTime(FOCUS_DELAY_MS));
    const backdrop = document.querySelector('.dialog-overlay');
    expect(backdrop).not.toBeNull();
    fireEvent.pointerDown(backdrop!);
    fireEvent.click(backdrop!);
    await settle();
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it('inline, there is no close button and Escape does not cancel; Cancel does', () => {
    const { onCancel } = open('unlock', vi.fn(), true);
    act(() => vi.advanceTimersByTime(FOCUS_DELAY_MS));
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    fireEvent.keyDown(field('Password'), { key: 'Escape' });
    const cancel = screen.getByRole('button', { name: 'Cancel' });
    // On a button, Escape is answered here, so the shell's close-the-note rule leaves it be.
    expect(fireEvent.keyDown(cancel, { key: 'Escape' })).toBe(false);
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});
