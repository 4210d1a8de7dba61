// A plain sheet (settings, outline): a panel sliding in from the bottom or the top over a
// dimmed backdrop, closed by the backdrop or Escape.
import * as Dialog from '@radix-ui/react-dialog';
import type { ReactNode } from 'react';
import { useOpenedOnce } from '../useOpenedOnce';

export interface PlainSheetProps {
  open: boolean;
  onClose(): void;
  title: string;
  /** Whether the title is drawn; hidden, it still names the sheet. */
  showTitle?: boolean;
  edge: 'bottom' | 'top';
  className?: string;
  children: ReactNode;
}

export function PlainSheet({ open, onClose, title, showTitle = true, edge, className, children }: PlainSheetProps) {
  const rendered = useOpenedOnce(open);
  if (!rendered) return null;
  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="mobile-backdrop" />
        <Dialog.Content
          className={['plain-sheet', `plain-sheet--${edge}`, className].filter(Boolean).join(' ')}
          aria-describedby={undefined}
        >
          {edge === 'bottom' && <div className="plain-sheet__grab" aria-hidden />}
          <Dialog.Title className={showTitle ? 'plain-sheet__title' : 'mobile-hidden-text'}>{title}</Dialog.Title>
          {children}
          {edge === 'top' && <div className="plain-sheet__grab" aria-hidden />}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
