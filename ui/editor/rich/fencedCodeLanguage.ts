// Which language a fenced code block is written in, from the first word of its info string.
import type { LanguageDescription } from '@codemirror/language';

// A letter, digit or underscore in any script.
const WORD_CHARACTER = /[\p{L}\p{N}_]/u;

/**
 * Whether `name` stands inside `word` as a language name. Long names count anywhere; a name
 * of one or two characters only between two characters that are neither letters, digits nor
 * underscores ("objective-c" names C, "c" alone or "cpp" do not), at any of its occurrences.
 */
function occursAsName(word: string, name: string): boolean {
  if (name.length > 2) return word.includes(name);
  for (let at = word.indexOf(name, 1); at > 0; at = word.indexOf(name, at + 1)) {
    const after = at + name.length;
    if (after >= word.length) return false;
    if (!WORD_CHARACTER.test(word[at - 1]) && !WORD_CHARACTER.test(word[after])) return true;
  }
  return false;
}

/**
 * The language of a fenced block whose info string starts with `word`, ignoring case: the
 * description with that exact name or alias, or else the first in list order with a name or
 * alias (aliases before the name) inside the word. File extensions play no part: "py" is no
 * language. Null for an empty or unknown word.
 */
export function findCodeLanguage(
  languages: readonly LanguageDescription[],
  word: string,
): LanguageDescription | null {
  const lower = word.toLowerCase();
  if (lower === '') return null;
  // `alias` holds the aliases followed by the name, all in lower case.
  const exact = languages.find((language) => language.alias.includes(lower));
  if (exact) return exact;
  return languages.find((language) => language.alias.some((name) => occursAsName(lower, name))) ?? null;
}
