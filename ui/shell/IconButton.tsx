import type { ReactNode } from 'react';

export interface IconButtonProps {
  /** The tooltip, which is also the accessible name. */
  label: string;
  onClick(): void;
  /** A toggle that is on: drawn pressed, and announced so. */
  active?: boolean;
  /** The label as text beside the icon too. */
  showLabel?: boolean;
  /** The panel's own class, for its size. */
  className?: string;
  children: ReactNode;
}

/** A borderless button of a panel's header or footer, styled by `.icon-button`. */
export function IconButton({ label, onClick, active = false, showLabel = false, className, children }: IconButtonProps) {
  return (
    <button
      type="button"
      className={['icon-button', className, active && 'is-active'].filter(Boolean).join(' ')}
      title={label}
      aria-label={label}
      aria-pressed={active || undefined}
      onClick={onClick}
    >
      {children}
      {showLabel && <span>{label}</span>}
    </button>
  );
}
