import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { SUPPORTED_EXTENSIONS } from '../services/supportedFiles';
import { formatMessage, messages } from './messages';

const UI_ROOT = fileURLToPath(new URL('..', import.meta.url));
const CATALOGUE_FILE = join(UI_ROOT, 'shell', 'messages.ts');

/** Catalogue keys a source text reads as `messages.KEY` or `messages['KEY']`. */
function referencedKeys(source: string): string[] {
  const pattern = /\bmessages(?:\??\.\s*([A-Z][A-Z0-9_]*)\b|\s*\[\s*(['"`])([A-Z][A-Z0-9_]*)\2\s*\])/g;
  return [...source.matchAll(pattern)].map((m) => m[1] ?? m[3]);
}

/** Every .ts/.tsx file under `dir` except tests and the catalogue itself. */
function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return entry.name === 'node_modules' ? [] : sourceFiles(path);
    if (!/\.tsx?$/.test(entry.name) || /\.test\.tsx?$/.test(entry.name)) return [];
    return path === CATALOGUE_FILE ? [] : [path];
  });
}

describe('catalogue', () => {
  it('holds every entry exactly once', () => {
    expect(Object.keys(messages)).toHaveLength(378);
  });

  it('uses upper-snake-case keys and non-empty texts', () => {
    for (const [key, text] of Object.entries(messages)) {
      expect(key).toMatch(/^[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)*$/);
      expect(text.trim(), key).not.toBe('');
    }
  });

  it('names each placeholder at most once per text', () => {
    for (const [key, text] of Object.entries(messages)) {
      const names = [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]);
      expect(new Set(names).size, key).toBe(names.length);
    }
  });

  it('cannot be changed at run time', () => {
    expect(Object.isFrozen(messages)).toBe(true);
    expect(() => {
      (messages as Record<string, string>).APP_NAME = 'Other';
    }).toThrow(TypeError);
    expect(messages.APP_NAME).toBe('Mirel');
  });

  it('turns an unknown key into a type error', () => {
    // @ts-expect-error NOT_A_KEY is not in the catalogue
    expect(messages.NOT_A_KEY).toBeUndefined();
  });

  it.each(['DND_UNSUPPORTED_TYPE', 'LOOSE_FILES_UNSUPPORTED'] as const)(
    '%s lists the supported extensions with "and" before the last',
    (key) => {
      expect(SUPPORTED_EXTENSIONS).toEqual(['.md', '.txt', '.html', '.canvas']);
      expect(messages[key]).toBe('Only .md, .txt, .html, and .canvas files are supported');
    },
  );
});

describe('formatMessage', () => {
  it.each([
    ['fills a number', messages.TODO_SCAN_FILES_FAILED, { count: 3, name: 'Notes', message: 'Disk error' }, 'Could not read 3 of the files in Notes: Disk error'],
    ['fills zero', 'Saving is paused for {count} note(s)', { count: 0 }, 'Saving is paused for 0 note(s)'],
    ['inserts "$&" literally', 'Moved "{name}"', { name: 'a$&b.md' }, 'Moved "a$&b.md"'],
    ['inserts "$1" literally', 'Moved "{name}"', { name: '$1.md' }, 'Moved "$1.md"'],
    ['inserts "$$" literally', 'Moved "{name}"', { name: 'cost $$.md' }, 'Moved "cost $$.md"'],
    ["inserts \"$'\" and \"$`\" literally", '[{name}]', { name: "$'x$`" }, "[$'x$`]"],
    ['inserts "&" and "$" as spelled', '{name}!', { name: 'Q&A $5' }, 'Q&A $5!'],
    ['keeps a placeholder that has no value', messages.FILE_TREE_MOVED, { name: 'plan.md' }, 'Moved "plan.md" to "{target}"'],
    ['keeps every placeholder when no values are given', '{base} (conflicted copy {date})', {}, '{base} (conflicted copy {date})'],
    ['does not expand placeholders inside a value', '{name}: {message}', { name: '{message}', message: 'boom' }, '{message}: boom'],
    ['leaves text without placeholders alone', 'Saved', { name: 'x' }, 'Saved'],
  ])('%s', (_case, text, values, expected) => {
    expect(formatMessage(text, values)).toBe(expected);
  });

  it('leaves the catalogue text unchanged when called again', () => {
    const original = messages.RENAME_FAILED;
    const first = formatMessage(messages.RENAME_FAILED, { name: 'a.md', message: 'denied' });
    const second = formatMessage(messages.RENAME_FAILED, { name: 'b.md', message: 'gone' });
    expect(first).toBe('Could not rename a.md: denied');
    expect(second).toBe('Could not rename b.md: gone');
    expect(messages.RENAME_FAILED).toBe(original);
    expect(original).toBe('Could not rename {name}: {message}');
  });
});

describe('references to the catalogue', () => {
  it.each([
    ['messages.APP_NAME', ['APP_NAME']],
    ["t(messages['FILE_TREE_MOVED'])", ['FILE_TREE_MOVED']],
    ['messages["TODO_TITLE"] + messages?.TODO_SCAN_CTA', ['TODO_TITLE', 'TODO_SCAN_CTA']],
    ['formatMessage(messages.RENAME_FAILED, { name })', ['RENAME_FAILED']],
    ['messages.formatted, myMessages.APP_NAME, messages[key]', []],
  ])('finds the keys in %s', (source, keys) => {
    expect(referencedKeys(source)).toEqual(keys);
  });

  it('names only keys that exist', () => {
    const missing = sourceFiles(UI_ROOT).flatMap((file) =>
      referencedKeys(readFileSync(file, 'utf8'))
        .filter((key) => !Object.hasOwn(messages, key))
        .map((key) => `${relative(UI_ROOT, file)}: ${key}`),
    );
    expect(missing).toEqual([]);
  });
});
