// The password form every lock, unlock and password change goes through: as a modal
// dialog over the window, or inline in place of a locked note's editor. It checks what it
// can itself (a password at all, the confirmation) and shows what the submit handler
// raises; it never closes itself — the caller does after a successful submit.
import * as Dialog from '@radix-ui/react-dialog';
import { CircleAlert, Eye, EyeOff, KeyRound, TriangleAlert, X } from 'lucide-react';
import { useCallback, useEffect, useId, useRef, useState, type KeyboardEvent, type ReactNode, type Ref } from 'react';
import { messages } from '../messages';
import { lockingTexts } from './lockingTexts';
import './locking.css';

export type PasswordDialogMode = 'lock' | 'unlock' | 'change-password';

export interface PasswordDialogProps {
  mode: PasswordDialogMode;
  /** Receives the password; what it raises is shown in the dialog, which stays open. */
  onSubmit(password: string): Promise<void> | void;
  onCancel(): void;
  /** Shown inside the editor pane instead of over the window. */
  inline?: boolean;
  /**
   * Another dialog lies over this one (the progress of the folder operation it started):
   * its backdrop then only dims, since a window-wide blur is redrawn on every frame the
   * dialog above changes.
   */
  covered?: boolean;
}

export const SHAKE_MS = 500;
export const FOCUS_DELAY_MS = 50;

const TITLES: Record<PasswordDialogMode, string> = {
  lock: messages.ENCRYPT_PROMPT_LOCK_TITLE,
  'change-password': messages.ENCRYPT_CHANGE_PASSWORD,
  unlock: messages.ENCRYPT_PROMPT_UNLOCK_TITLE,
};

const SUBTITLES: Record<PasswordDialogMode, string> = {
  lock: messages.ENCRYPT_PROMPT_LOCK_SUBTITLE,
  'change-password': lockingTexts.CHANGE_PASSWORD_SUBTITLE,
  unlock: messages.ENCRYPT_PROMPT_UNLOCK_SUBTITLE,
};

const SUBMIT_LABELS: Record<PasswordDialogMode, string> = {
  lock: messages.ENCRYPT_LOCK_FILE,
  'change-password': messages.ENCRYPT_CHANGE_PASSWORD,
  unlock: messages.ENCRYPT_UNLOCK_FILE,
};

/**
 * The error line for a failed submit. Errors are told apart by their kind's name, so a
 * wrong password reads as such whichever module raised it; a damaged note keeps its own
 * message.
 */
export function passwordErrorText(error: unknown): string {
  if (error instanceof Object) {
    const { name, message } = error as { name?: unknown; message?: unknown };
    if (name === 'DecryptionError' || error.constructor?.name === 'DecryptionError') {
      return messages.ENCRYPT_WRONG_PASSWORD;
    }
    if (typeof message === 'string' && message !== '') return message;
  }
  return messages.ENCRYPT_ERROR;
}

export function PasswordDialog({ mode, onSubmit, onCancel, inline = false, covered = false }: PasswordDialogProps) {
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [revealed, setRevealed] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const [shaking, setShaking] = useState(false);
  // Read synchronously: a second Enter before the next render must not submit twice.
  const running = useRef(false);
  const shakeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const passwordField = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);
  const ids = useId();
  const confirms = mode !== 'unlock';

  useEffect(() => {
    mounted.current = true;
    // Later than the dialog's own opening focus, which would otherwise win.
    const timer = setTimeout(() => passwordField.current?.focus(), FOCUS_DELAY_MS);
    return () => {
      mounted.current = false;
      clearTimeout(timer);
      clearTimeout(shakeTimer.current);
    };
  }, []);

  const fail = useCallback((text: string) => {
    setError(text);
    setShaking(true);
    clearTimeout(shakeTimer.current);
    shakeTimer.current = setTimeout(() => setShaking(false), SHAKE_MS);
  }, []);

  const submit = async () => {
    if (running.current) return;
    if (password === '') {
      fail(lockingTexts.PASSWORD_REQUIRED);
      return;
    }
    if (confirms && confirmation !== password) {
      fail(messages.ENCRYPT_PASSWORD_MISMATCH);
      return;
    }
    setError(null);
    running.current = true;
    setSubmitting(true);
    try {
      await onSubmit(password);
    } catch (raised) {
      if (mounted.current) fail(passwordErrorText(raised));
    } finally {
      running.current = false;
      if (mounted.current) setSubmitting(false);
    }
  };

  const onFieldKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter' || event.nativeEvent.isComposing) return;
    event.preventDefault();
    void submit();
  };

  const fieldType = revealed ? 'text' : 'password';
  const titleId = `${ids}-title`;
  const subtitleId = `${ids}-subtitle`;

  const body = (
    <>
      <div className="password-dialog__heading">
        <KeyRound className="password-dialog__key" size={18} aria-hidden />
        <DialogText part="title" inline={inline} id={titleId}>
          {TITLES[mode]}
        </DialogText>
      </div>
      <DialogText part="description" inline={inline} id={subtitleId}>
        {SUBTITLES[mode]}
      </DialogText>
      {confirms && (
        <div className="password-dialog__warning" role="note">
          <TriangleAlert size={15} aria-hidden />
          <div>
            <p>{messages.ENCRYPT_WARNING_NO_RECOVERY}</p>
            {mode === 'lock' && <p className="password-dialog__not-covered">{messages.ENCRYPT_NOT_COVERED}</p>}
          </div>
        </div>
      )}
      <label className="password-dialog__label" htmlFor={`${ids}-password`}>
        {messages.ENCRYPT_PASSWORD_LABEL}
      </label>
      <div className="password-dialog__field">
        <PasswordInput
          ref={passwordField}
          id={`${ids}-password`}
          type={fieldType}
          value={password}
          onValue={(value) => {
            setPassword(value);
            setError(null);
          }}
          onKeyDown={onFieldKeyDown}
        />
        <button
          type="button"
          className="password-dialog__reveal"
          tabIndex={-1}
          aria-label={revealed ? lockingTexts.HIDE_PASSWORD : lockingTexts.SHOW_PASSWORD}
          title={revealed ? lockingTexts.HIDE_PASSWORD : lockingTexts.SHOW_PASSWORD}
          onClick={() => setRevealed((shown) => !shown)}
        >
          {revealed ? <EyeOff size={15} aria-hidden /> : <Eye size={15} aria-hidden />}
        </button>
      </div>
      {confirms && (
        <>
          <label className="password-dialog__label" htmlFor={`${ids}-confirm`}>
            {messages.ENCRYPT_CONFIRM_LABEL}
          </label>
          <PasswordInput
            id={`${ids}-confirm`}
            type={fieldType}
            value={confirmation}
            onValue={(value) => {
              setConfirmation(value);
              setError(null);
            }}
            onKeyDown={onFieldKeyDown}
          />
        </>
      )}
      {error !== null && (
        <p className="password-dialog__error" role="alert">
          <CircleAlert size={14} aria-hidden />
          <span>{error}</span>
        </p>
      )}
      <div className="password-dialog__buttons">
        <button type="button" className="shell-button" onClick={onCancel}>
          {lockingTexts.CANCEL}
        </button>
        <button
          type="button"
          className="shell-button shell-button--primary"
          disabled={submitting || password === ''}
          onClick={() => void submit()}
        >
          {submitting ? lockingTexts.PROCESSING : SUBMIT_LABELS[mode]}
        </button>
      </div>
    </>
  );

  const classes = ['password-dialog', inline ? 'password-dialog--inline' : 'dialog', shaking ? 'is-shaking' : '']
    .filter(Boolean)
    .join(' ');

  if (inline) {
    return (
      <div className="password-dialog__centre">
        <div
          className={classes}
          role="dialog"
          aria-labelledby={titleId}
          aria-describedby={subtitleId}
          onKeyDown={(event) => {
            // Escape does not cancel here; marked as answered, the shell does not take it
            // for closing the note either. In the fields it stays theirs.
            if (event.key === 'Escape' && !(event.target instanceof HTMLInputElement)) event.preventDefault();
          }}
        >
          {body}
        </div>
      </div>
    );
  }

  return (
    <Dialog.Root open onOpenChange={(open) => !open && onCancel()}>
      <Dialog.Portal>
        <Dialog.Overlay className={`dialog-overlay password-dialog__backdrop${covered ? ' is-covered' : ''}`} />
        <Dialog.Content className={classes} onOpenAutoFocus={(event) => event.preventDefault()}>
          <Dialog.Close className="password-dialog__close" aria-label={lockingTexts.CLOSE} title={lockingTexts.CLOSE}>
            <X size={14} aria-hidden />
          </Dialog.Close>
          {body}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

interface PasswordInputProps {
  id: string;
  type: 'text' | 'password';
  value: string;
  onValue(value: string): void;
  onKeyDown(event: KeyboardEvent<HTMLInputElement>): void;
  ref?: Ref<HTMLInputElement>;
}

/** A password or its confirmation: nothing the browser may remember, correct or spell-check. */
function PasswordInput({ onValue, ...props }: PasswordInputProps) {
  return (
    <input
      {...props}
      className="password-dialog__input"
      placeholder={lockingTexts.PASSWORD_PLACEHOLDER}
      autoComplete="off"
      autoCorrect="off"
      autoCapitalize="off"
      spellCheck={false}
      onChange={(event) => onValue(event.target.value)}
    />
  );
}

interface DialogTextProps {
  part: 'title' | 'description';
  inline: boolean;
  id: string;
  children: ReactNode;
}

/**
 * The form's title or subtitle. Inline it is a plain element that the form's own aria
 * attributes name by `id`; as a modal, the dialog's own part, which labels the dialog itself.
 */
function DialogText({ part, inline, id, children }: DialogTextProps) {
  const className = part === 'title' ? 'password-dialog__title' : 'password-dialog__subtitle';
  if (inline) {
    const Element = part === 'title' ? 'h2' : 'p';
    return (
      <Element id={id} className={className}>
        {children}
      </Element>
    );
  }
  const Part = part === 'title' ? Dialog.Title : Dialog.Description;
  return <Part className={`dialog__${part} ${className}`}>{children}</Part>;
}
