import { describe, expect, it } from 'vitest';
import { messages } from '../shell/messages';
import { copyName, listingOrder, SaveConflictError, uniqueName, WriteConflictError } from './fileService';
import { isCanvasFile, isSupportedFile, mediaTypeFor, SUPPORTED_ACCEPT_LIST } from './supportedFiles';

describe('supported note files', () => {
  it.each([
    ['Notes.MD', true, 'text/markdown'],
    ['a.Canvas', true, 'application/json'],
    ['page.html', true, 'text/html'],
    ['todo.TXT', true, 'text/plain'],
    ['README', false, 'text/plain'],
    ['photo.png', false, 'text/plain'],
    ['archive.md.bak', false, 'text/plain'],
    ['.md', true, 'text/markdown'],
  ])('%s → supported %s, %s', (name, supported, type) => {
    expect(isSupportedFile(name)).toBe(supported);
    expect(mediaTypeFor(name)).toBe(type);
  });

  it('knows canvases and the accept list', () => {
    expect(isCanvasFile('Board.CANVAS')).toBe(true);
    expect(isCanvasFile('board.canvas.md')).toBe(false);
    expect(SUPPORTED_ACCEPT_LIST).toBe('.md,.txt,.html,.canvas');
  });
});

describe('names', () => {
  it.each([
    ['notes.md', 'notes (copy).md'],
    ['.env', '.env (copy)'],
    ['archive.tar.gz', 'archive.tar (copy).gz'],
    ['README', 'README (copy)'],
    ['a.', 'a (copy).'],
  ])('copy of %s is %s', (name, copy) => expect(copyName(name)).toBe(copy));

  it.each([
    ['Plan.md', ['plan.md', 'Plan (1).md'], 'Plan (2).md'],
    ['Plan.md', ['other.md'], 'Plan.md'],
    ['Folder', ['folder'], 'Folder (1)'],
    ['.env', ['.ENV'], '.env (1)'],
    ['x.md', ['x.md', 'X (1).MD', 'x (2).md'], 'x (3).md'],
  ])('unique name for %s among %j is %s', (wanted, taken, expected) =>
    expect(uniqueName(wanted, taken)).toBe(expected),
  );
});

describe('listing order', () => {
  const entry = (name: string, type: 'file' | 'folder') => ({ name, type });

  it('puts folders first, hides dot names and unsupported files, keeps every folder', () => {
    const listed = listingOrder(
      [
        entry('b.md', 'file'),
        entry('A', 'folder'),
        entry('a.md', 'file'),
        entry('z', 'folder'),
        entry('.git', 'folder'),
        entry('.hidden.md', 'file'),
        entry('photo.png', 'file'),
        entry('images', 'folder'),
      ],
      isSupportedFile,
    );
    expect(listed.map((e) => e.name)).toEqual(['A', 'images', 'z', 'a.md', 'b.md']);
  });
});

describe('errors', () => {
  it('name themselves and carry their fields', () => {
    const conflict = new WriteConflictError('id-1', 'mtime:1', null);
    expect(conflict).toMatchObject({ name: 'WriteConflictError', fileId: 'id-1', expectedRevision: 'mtime:1', actualRevision: null });
    expect(conflict.message).toBe('"id-1" changed since this edit was made');

    const save = new SaveConflictError('id-2', '$&.md');
    expect(save.name).toBe('SaveConflictError');
    expect(save.message).toBe(messages.SAVE_CONFLICT.replace('{name}', () => '$&.md'));
  });
});
