// Whole-text replacements reduced to the one range that differs, so the caret, the scroll
// position and everything drawn outside the change stay where they are.

export interface TextEdit {
  from: number;
  to: number;
  insert: string;
}

/** None when equal; otherwise the span of `oldText` between the common prefix and suffix. */
export function minimalEdit(oldText: string, newText: string): TextEdit | null {
  if (oldText === newText) return null;
  const shorter = Math.min(oldText.length, newText.length);
  let prefix = 0;
  while (prefix < shorter && oldText.charCodeAt(prefix) === newText.charCodeAt(prefix)) prefix += 1;
  // The suffix may not reach into the prefix of either text.
  const suffixLimit = shorter - prefix;
  let suffix = 0;
  while (
    suffix < suffixLimit &&
    oldText.charCodeAt(oldText.length - 1 - suffix) === newText.charCodeAt(newText.length - 1 - suffix)
  ) {
    suffix += 1;
  }
  return {
    from: prefix,
    to: oldText.length - suffix,
    insert: newText.slice(prefix, newText.length - suffix),
  };
}
