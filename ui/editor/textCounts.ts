// Word and character counts of the status bar.

export interface TextCounts {
  words: number;
  /** UTF-16 code units of the trimmed text: a character outside the BMP counts two. */
  chars: number;
}

export function countText(body: string): TextCounts {
  const trimmed = body.trim();
  if (trimmed === '') return { words: 0, chars: 0 };
  return { words: trimmed.split(/\s+/).length, chars: trimmed.length };
}
