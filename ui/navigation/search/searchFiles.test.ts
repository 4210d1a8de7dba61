// @vitest-environment jsdom
// searchFiles over folders on the real disk, read through the real host.
import { rm, unlink } from 'node:fs/promises';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { FileNode, FileService, RootFolderNode } from '../../services/fileService';
import { NativeFileService } from '../../services/nativeFileService';
import { startStdioHost, type StdioHost } from '../../services/testing/stdioHost';
import { makeNotesFolders, writeNoteFiles } from '../../testing/noteFolders';
import { ENCRYPTED_SENTINEL } from '../../workspace/encryptionQueries';
import { canvasCardText, searchFiles, type CancellationToken, type SearchResult } from './searchFiles';

const LONG_LINE = `   ${'word '.repeat(40)}needle at the end   `;
const deepPath = (levels: number) => Array.from({ length: levels }, (_, i) => `level${i + 1}`).join('/');

const CARD_PLACE = { x: 0, y: 0, width: 260, height: 140 };

const FIXTURE: Record<string, string | null> = {
  'todo.md': '# Plans\nTODO first\na todo and another TODO\n  Todo: indented  \nnothing here\n',
  'windows.txt': 'alpha\r\nCafé au lait\r\nbeta todo\r\n',
  'accents.md': 'CAFÉ CRÈME\nstraße\n',
  'long.md': `${LONG_LINE}\n`,
  'page.html': '<p>Some <b>todo</b> in HTML</p>\n',
  'board.canvas': JSON.stringify({
    nodes: [
      { id: 'a', type: 'text', text: 'card one\ncard two', ...CARD_PLACE },
      { id: 'b', type: 'file', file: 'todo.md', text: 'a todo in a file card', ...CARD_PLACE },
      { id: 'c', type: 'text', text: 'x\ny\nfind the todo here', ...CARD_PLACE },
      { id: 'd', type: 'text', text: 42, ...CARD_PLACE },
    ],
    edges: [],
  }),
  'broken.canvas': '{"nodes": [ todo, not json',
  'plain.canvas': '{"cards": [{"type": "text", "text": "todo"}]}',
  'picture.png': 'todo inside a picture',
  // Over the size of any note: a large page is left out, a large note is not.
  'huge.html': `${'<p>filler</p>\n'.repeat(200_000)}<p>todo</p>\n`,
  'huge.md': `${'filler line\n'.repeat(250_000)}last todo line\n`,
  'locked.md': 'todo locked on disk',
  'unlocked.md': 'mirel-enc-v2:ciphertext',
  'sub/inner.md': 'inner todo\n',
  'sub/mirel-encrypted-folder.md': 'todo in a marker',
  [`${deepPath(8)}/deep8.md`]: 'deep todo at eight\n',
  [`${deepPath(9)}/deep9.md`]: 'deep todo at nine\n',
};

let host: StdioHost;
let dir: string;
let root: RootFolderNode;
let service: FileService;
let reads: string[];
const locked = new Set<string>();
const contents: Record<string, string> = {};
const idle: CancellationToken = { cancelled: false };

/** The service of the host, recording which files it was asked to read. */
function recordingService(inner: FileService, onRead?: (id: string) => void): FileService {
  return new Proxy(inner, {
    get(target, key, receiver) {
      if (key === 'readFile') {
        return (id: string) => {
          reads.push(id);
          onRead?.(id);
          return target.readFile(id);
        };
      }
      const value: unknown = Reflect.get(target, key, receiver);
      return typeof value === 'function' ? value.bind(target) : value;
    },
  });
}

const idOf = (name: string) => {
  const node = root.children.find((n) => n.name === name);
  if (!node) throw new Error(`no ${name} at the top`);
  return node.id;
};

const brief = (results: SearchResult[]) => results.map((r) => `${r.folderName}/${r.fileName}:${r.lineNumber} ${r.lineContent}`);

beforeAll(async () => {
  const folders = await makeNotesFolders('mirel-search-', 'Notes');
  dir = folders.dir;
  await writeNoteFiles(folders.notes, FIXTURE);
  host = await startStdioHost({ configHome: folders.config, pickFolder: folders.notes });
  const native = new NativeFileService();
  root = await native.addDirectory();
  service = native;
  // The locked note has no text in memory; the unlocked one has its plaintext there.
  locked.add(idOf('locked.md')).add(idOf('unlocked.md'));
  contents[idOf('unlocked.md')] = 'an unlocked TODO';
  contents[idOf('locked.md')] = ENCRYPTED_SENTINEL;
});

afterAll(async () => {
  await host?.stop();
  if (dir) await rm(dir, { recursive: true, force: true });
});

describe('searchFiles over a folder on disk', () => {
  // Listing order: folders first, then names.
  const TODO_LINES = [
    'level8/deep8.md:1 deep todo at eight',
    'sub/inner.md:1 inner todo',
    'Notes/board.canvas:5 find the todo here',
    'Notes/huge.md:250001 last todo line',
    'Notes/page.html:1 <p>Some <b>todo</b> in HTML</p>',
    'Notes/todo.md:2 TODO first',
    'Notes/todo.md:3 a todo and another TODO',
    'Notes/todo.md:4 Todo: indented',
    'Notes/unlocked.md:1 an unlocked TODO',
    'Notes/windows.txt:3 beta todo',
  ];
  it.each<[query: string, expected: string[]]>([
    ['todo', TODO_LINES],
    ['TODO', TODO_LINES],
    ['tODo', TODO_LINES],
    ['café', ['Notes/accents.md:1 CAFÉ CRÈME', 'Notes/windows.txt:2 Café au lait']],
    ['cafe', []],
    ['crème', ['Notes/accents.md:1 CAFÉ CRÈME']],
    ['STRASSE', []],
    ['lait', ['Notes/windows.txt:2 Café au lait']],
    ['card two', ['Notes/board.canvas:2 card two']],
    ['<b>', ['Notes/page.html:1 <p>Some <b>todo</b> in HTML</p>']],
    ['.*', []],
    ['needle', [`Notes/long.md:1 ${LONG_LINE.trim().slice(0, 120)}`]],
    ['t', []],
    ['', []],
  ])('%j', async (query, expected) => {
    reads = [];
    const results = await searchFiles(query, [root], contents, recordingService(service), idle, locked, {});
    const found = brief(results);
    expect(found).toEqual(expected);
    for (const result of results) expect(result.lineContent.length).toBeLessThanOrEqual(120);
    // The locked note is never read; its text, cached or not, never shows.
    expect(reads).not.toContain(idOf('locked.md'));
    expect(reads).not.toContain(idOf('unlocked.md'));
    if (query.length < 2) expect(reads).toEqual([]);
  });

  it('reads a note whose cached text is the locked stand-in but which is not known to be encrypted', async () => {
    reads = [];
    const results = await searchFiles('first', [root], { [idOf('todo.md')]: ENCRYPTED_SENTINEL }, recordingService(service), idle, new Set(), {});
    expect(brief(results)).toEqual(['Notes/todo.md:2 TODO first']);
    expect(reads).toContain(idOf('todo.md'));
  });

  it('uses texts held in memory instead of the disk, and leaves out ciphertext read from disk', async () => {
    reads = [];
    const cached = { [idOf('todo.md')]: 'edited, not saved: TODO later' };
    const results = await searchFiles('todo', [root], cached, recordingService(service), idle, new Set(), {});
    const found = brief(results);
    expect(found.filter((line) => line.startsWith('Notes/todo.md'))).toEqual(['Notes/todo.md:1 edited, not saved: TODO later']);
    expect(reads).not.toContain(idOf('todo.md'));
    // Not known to be locked, so read: the plain one is found, the encrypted one is not.
    expect(found).toContain('Notes/locked.md:1 todo locked on disk');
    expect(found.some((line) => line.includes('unlocked'))).toBe(false);
  });

  it('skips files and folders that cannot be read, and searches the rest', async () => {
    const folders = await makeNotesFolders('mirel-search-gone-', 'Gone');
    try {
      await writeNoteFiles(folders.notes, { 'a.md': 'match one\n', 'b.md': 'match two\n', 'c.md': 'match three\n', 'sub/d.md': 'match four\n' });
      const other = await startStdioHost({ configHome: folders.config, pickFolder: folders.notes });
      try {
        const goneService = new NativeFileService();
        const gone = await goneService.addDirectory();
        // Listed while they were there, gone when searched.
        await unlink(`${folders.notes}/b.md`);
        await rm(`${folders.notes}/sub`, { recursive: true });
        const results = await searchFiles('match', [gone], {}, goneService, idle, new Set(), {});
        expect(brief(results)).toEqual(['Gone/a.md:1 match one', 'Gone/c.md:1 match three']);
      } finally {
        await other.stop();
      }
    } finally {
      await rm(folders.dir, { recursive: true, force: true });
    }
  });
});

describe('searchFiles limits and cancellation', () => {
  it('stops at 100 results, counting a line once however often it matches', async () => {
    const many = Array.from({ length: 80 }, (_, i) => `line ${i} match match`).join('\n');
    const rootNode: RootFolderNode = {
      id: 'r',
      name: 'Mem',
      source: 'local',
      children: ['one.md', 'two.md', 'three.md'].map((name) => ({ id: name, name, type: 'file' as const, parentId: 'r' })),
    };
    reads = [];
    const texts = { 'one.md': many, 'two.md': many, 'three.md': many };
    const results = await searchFiles('MATCH', [rootNode], texts, recordingService(service), idle, new Set(), {});
    expect(results).toHaveLength(100);
    expect(results[79]).toMatchObject({ fileName: 'one.md', lineNumber: 80 });
    expect(results[99]).toMatchObject({ fileName: 'two.md', lineNumber: 20, lineContent: 'line 19 match match' });
    expect(reads).toEqual([]);
  });

  it('walks cached listings where they exist, down to eight levels', async () => {
    const folder = (id: string, name: string) => ({ id, name, type: 'folder' as const, parentId: 'r' });
    const listings: Record<string, FileNode[]> = {};
    for (let level = 1; level <= 9; level++) {
      listings[`f${level}`] = [
        { id: `note${level}`, name: `note${level}.md`, type: 'file' },
        ...(level < 9 ? [folder(`f${level + 1}`, `level${level + 1}`)] : []),
      ];
    }
    const texts = Object.fromEntries(Array.from({ length: 9 }, (_, i) => [`note${i + 1}`, `found at ${i + 1}`]));
    const rootNode: RootFolderNode = { id: 'r', name: 'Mem', source: 'local', children: [folder('f1', 'level1')] };
    const listed: string[] = [];
    const noListing = { ...service, listDirectory: async (id: string) => (listed.push(id), []) } as FileService;
    const results = await searchFiles('found', [rootNode], texts, noListing, idle, new Set(), listings);
    expect(results.map((r) => r.lineContent)).toEqual(Array.from({ length: 8 }, (_, i) => `found at ${i + 1}`));
    expect(listed).toEqual([]);
  });

  it('a cancelled search stops reading and listing', async () => {
    const token = { cancelled: false };
    reads = [];
    const stopping = recordingService(service, () => (token.cancelled = true));
    const results = await searchFiles('todo', [root, root], {}, stopping, token, new Set(), {});
    // Reads already under way when it was cancelled may finish; nothing after them starts.
    const topNotes = root.children.filter((n) => n.type === 'file').length;
    expect(reads.length).toBeGreaterThan(0);
    expect(reads.length).toBeLessThan(topNotes);
    expect(results.length).toBeLessThanOrEqual(1);

    reads = [];
    expect(await searchFiles('todo', [root], {}, recordingService(service), { cancelled: true }, new Set(), {})).toEqual([]);
    expect(reads).toEqual([]);
  });

  it('gives the page turns while it matches a text of many megabytes', async () => {
    const huge = `${'<div>filler text of a large page</div>\n'.repeat(800_000)}the needle line\n`;
    const rootNode: RootFolderNode = { id: 'r', name: 'Mem', source: 'local', children: [{ id: 'big.html', name: 'big.html', type: 'file' }] };
    let turns = 0;
    let running = true;
    const tick = () => {
      if (!running) return;
      turns++;
      setImmediate(tick);
    };
    setImmediate(tick);
    const results = await searchFiles('NEEDLE', [rootNode], { 'big.html': huge }, service, idle, new Set(), {});
    running = false;
    expect(brief(results)).toEqual(['Mem/big.html:800001 the needle line']);
    expect(turns).toBeGreaterThan(1);
  });
});

describe('canvasCardText', () => {
  it.each<[text: string, expected: string | null]>([
    [JSON.stringify({ nodes: [{ id: '1', type: 'text', text: 'a\nb', ...CARD_PLACE }, { id: '2', type: 'text', text: 'c', ...CARD_PLACE }] }), 'a\nb\nc'],
    // A canvas the editor refuses to open has no lines to go to.
    ['{"nodes":[{"type":"text","text":"todo"}]}', null],
    ['{"nodes":[{"type":"group","label":"todo"},null,"x",{"type":"text"}]}', null],
    ['{"nodes":{}}', null],
    ['null', null],
    ['[1,2]', null],
    ['not json at all', null],
  ])('%s', (text, expected) => {
    expect(canvasCardText(text)).toBe(expected);
  });
});
