// The text field that stands in a tree row while an entry is named: created or renamed.
// Enter commits and Escape cancels; leaving the field commits too, unless one of those keys
// already settled it (the field loses focus as it goes away).
import { useLayoutEffect, useRef, type KeyboardEvent } from 'react';
import { nameSelection } from './treeModel';

export interface InlineNameFieldProps {
  initial: string;
  /** Select the part before the last "." instead of the whole name. */
  selectBase: boolean;
  placeholder?: string;
  label: string;
  onCommit(value: string): void;
  onCancel(): void;
}

export function InlineNameField({ initial, selectBase, placeholder, label, onCommit, onCancel }: InlineNameFieldProps) {
  const input = useRef<HTMLInputElement>(null);
  const settled = useRef(false);

  useLayoutEffect(() => {
    const field = input.current;
    if (!field) return;
    field.focus();
    field.setSelectionRange(...nameSelection(initial, selectBase));
    // Only when the field opens: later renders must not move the user's selection.
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter' && event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    if (settled.current) return;
    settled.current = true;
    if (event.key === 'Enter') onCommit(event.currentTarget.value);
    else onCancel();
  };

  return (
    <input
      ref={input}
      className="tree-name-field"
      defaultValue={initial}
      placeholder={placeholder}
      aria-label={label}
      spellCheck={false}
      autoComplete="off"
      onKeyDown={onKeyDown}
      onBlur={(event) => {
        if (settled.current) return;
        settled.current = true;
        onCommit(event.currentTarget.value);
      }}
      // Clicks inside the field must not reach the row or the tree behind it.
      onClick={(event) => event.stopPropagation()}
      onMouseDown={(event) => event.stopPropagation()}
      onContextMenu={(event) => event.stopPropagation()}
    />
  );
}
