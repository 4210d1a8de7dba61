import { describe, expect, it } from 'vitest';
import {
  locateTodo,
  nextTodoStatus,
  parseDueDate,
  parseTodos,
  setTodoStatus,
  type TodoItem,
  type TodoStatus,
} from './todoParser';
import { seededBelow } from '../testing/seededRandom';

const march5 = new Date(2025, 2, 5);

type Expected = Partial<TodoItem>;
const open = (text: string, more: Expected = {}): Expected => ({ status: 'incomplete', text, ...more });

const WORKED_EXAMPLE = [
  '# Shopping',
  '- [ ] Buy milk 📅 2025-03-05',
  '  - [x] Check the fridge',
  '    * [~] Write the list',
  '',
  '[ ] No bullet at all',
  '+ [X] Pay rent',
  '1. [ ] Numbered',
  '- [ ]glued',
  '\t- [ ] Tabbed',
].join('\n');

// One table: a note's text → the tasks it holds (only the listed fields are compared).
const cases: [label: string, text: string, expected: Expected[]][] = [
  [
    'the worked example',
    WORKED_EXAMPLE,
    [
      {
        id: 'L:2',
        fileId: 'L',
        fileName: 'list.md',
        folderPath: 'Notes',
        lineNumber: 2,
        status: 'incomplete',
        completed: false,
        inProgress: false,
        text: 'Buy milk 📅 2025-03-05',
        dueDate: march5,
        rawLine: '- [ ] Buy milk 📅 2025-03-05',
        occurrence: 0,
        occurrences: 1,
        indentLevel: 0,
        parentId: null,
      },
      { id: 'L:3', status: 'completed', completed: true, inProgress: false, text: 'Check the fridge', indentLevel: 1, parentId: 'L:2' },
      { id: 'L:4', status: 'in-progress', completed: false, inProgress: true, indentLevel: 1, parentId: 'L:2' },
      { id: 'L:6', status: 'incomplete', text: 'No bullet at all', indentLevel: 0, parentId: null },
      { id: 'L:7', status: 'completed', text: 'Pay rent', indentLevel: 0, occurrence: 0, occurrences: 1 },
      { id: 'L:10', text: 'Tabbed', indentLevel: 1, parentId: 'L:7' },
    ],
  ],
  [
    'a second copy of a line further down',
    '+ [X] Pay rent\ntext\n+ [X] Pay rent',
    [
      { id: 'L:1', occurrence: 0, occurrences: 2 },
      { id: 'L:3', occurrence: 1, occurrences: 2 },
    ],
  ],
  ['a checkbox, two spaces and nothing else: empty text', '- [ ]  ', [open('')]],
  ['a checkbox and one trailing space', '- [ ] ', []],
  ['a checkbox that ends the line', '- [ ]', []],
  ['ordered list, quote, other markers, a bullet alone', '1. [ ] a\n> - [ ] b\n- [-] c\n- [/] d\n- [ x] e\n- plain', []],
  ['a bullet glued to the checkbox', '-[ ] a', []],
  ['two bullets', '- - [ ] a', []],
  ['a later bracket does not set the state', '- [ ] see [x] there', [open('see [x] there')]],
  ['each bullet kind, and none', '* [ ] a\n+ [ ] b\n[ ] c', [open('a'), open('b'), open('c')]],
  ['exotic whitespace counts as whitespace', '\u00a0-\u3000[ ]\u2003text\u205f', [open('text', { indentLevel: 0 })]],
  ['zero-width space and NEL are not whitespace', '- [ ]\u200btext\n- [ ]\u0085text\n\u200b- [ ] x', []],
  ['a line separator inside the text still is text', '- [ ] one\u2028two', [open('one\u2028two')]],
  ['task lines inside a code fence count too', '```\n- [ ] in code\n```', [open('in code', { lineNumber: 2 })]],
  [
    'indented 4, then 2, then 3: the third is under the second',
    '    - [ ] a\n  - [ ] b\n   - [ ] c',
    [
      { id: 'L:1', indentLevel: 0, parentId: null },
      { id: 'L:2', indentLevel: 0, parentId: null },
      { id: 'L:3', indentLevel: 1, parentId: 'L:2' },
    ],
  ],
  [
    'a sub-task stays a sub-task across other lines; deeper is still level 1',
    '- [ ] top\n\n## heading\nparagraph\n      - [ ] deep\n  - [ ] sub',
    [
      { id: 'L:1', indentLevel: 0 },
      { id: 'L:5', indentLevel: 1, parentId: 'L:1' },
      { id: 'L:6', indentLevel: 1, parentId: 'L:1' },
    ],
  ],
  ['an indented first task is top-level', '  - [ ] a', [{ indentLevel: 0, parentId: null }]],
  [
    'CR LF line ends: raw line and text without the CR, line numbers unchanged',
    '# t\r\n- [x] done\r\n',
    [{ id: 'L:2', rawLine: '- [x] done', text: 'done', status: 'completed' }],
  ],
  ['a lone CR ends nothing', '- [ ] a\rb', [{ lineNumber: 1, text: 'a\rb' }]],
  ['a due date without space', '- [ ] x 📅2025-03-05', [{ dueDate: march5 }]],
  ['a due date after several spaces', '- [ ] x 📅   2025-03-05', [{ dueDate: march5 }]],
  ['month 13', '- [ ] x 📅 2025-13-01', [{ dueDate: null }]],
  ['short month and day', '- [ ] x 📅 2025-3-5', [{ dueDate: null }]],
  ['a day the month does not have', '- [ ] x 📅 2025-02-30', [{ dueDate: null, text: 'x 📅 2025-02-30' }]],
  ['digits after the tenth character', '- [ ] x 📅 2025-03-0599', [{ dueDate: march5 }]],
  ['an undated mark is passed over', '- [ ] 📅 soon, 📅 2025-03-05', [{ dueDate: march5 }]],
  ['the first dated mark counts even when invalid', '- [ ] 📅 2025-13-01 📅 2025-03-05', [{ dueDate: null }]],
  ['a date without the mark', '- [ ] x 2025-03-05', [{ dueDate: null }]],
  ['no task lines at all', '# Title\n\nJust text.\n- a list item', []],
  ['empty text', '', []],
];

describe('parseTodos', () => {
  it.each(cases)('%s', (_label, text, expected) => {
    const items = parseTodos(text, 'L', 'list.md', 'Notes');
    expect(items).toHaveLength(expected.length);
    expected.forEach((fields, i) => expect(items[i]).toMatchObject(fields));
  });

  it('keeps the record fields in their documented order', () => {
    expect(Object.keys(parseTodos('- [ ] a', 'f', 'n', 'p')[0]!)).toEqual([
      'id', 'fileId', 'fileName', 'folderPath', 'lineNumber', 'status', 'completed', 'inProgress',
      'text', 'dueDate', 'rawLine', 'occurrence', 'occurrences', 'indentLevel', 'parentId',
    ]);
  });

  // The hand-written matcher against the grammar's regular expression, over lines built
  // from the characters that decide it.
  it('agrees with the task-line grammar on generated lines', () => {
    const grammar = /^(\s*(?:[-*+]\s+)?)\[[~ xX]\]\s+(.+)$/s;
    const alphabet = [' ', '\t', '\u00a0', '\u2028', '\u3000', '\ufeff', '\u200b', '\u0085', '\v', '-', '*', '+', '[', ']', ' ', 'x', 'X', '~', '1', '.', '>', 'a', '\r'];
    const random = seededBelow(7);
    let tasks = 0;
    for (let round = 0; round < 30_000; round++) {
      // Lines built like tasks are far more telling than random ones: a prefix, often a
      // checkbox, then random characters.
      let line = ['', ' ', '- ', '\t* ', '+\u00a0', '-', '\u2028- ', '1. '][random(8)]!;
      if (random(4) > 0) line += ['[ ]', '[x]', '[X]', '[~]', '[-]', '[ x]', '['][random(7)];
      for (let n = random(6); n > 0; n--) line += alphabet[random(alphabet.length)];
      const stripped = line.endsWith('\r') ? line.slice(0, -1) : line;
      const match = grammar.exec(stripped);
      const items = parseTodos(line, 'f', 'n', '');
      expect(items.length, JSON.stringify(line)).toBe(match ? 1 : 0);
      if (match) {
        tasks++;
        expect(items[0]!.text, JSON.stringify(line)).toBe(match[2]!.trim());
        expect(items[0]!.rawLine).toBe(stripped);
      }
    }
    expect(tasks).toBeGreaterThan(1000);
  });
});

describe('due dates in task text', () => {
  it('agree with the due-date pattern on generated texts', () => {
    const pattern = /📅\s*(\d{4}-\d{2}-\d{2})/u;
    const pieces = ['📅', ' ', '\u00a0', '\u200b', '2025-03-05', '2024-02-29', '2025-13-01', '2025-3-5', '2025-03-0', '5', 'x', '-', '📅 2025-02-30'];
    const random = seededBelow(11);
    let dated = 0;
    for (let round = 0; round < 20_000; round++) {
      let text = 'a';
      for (let n = 1 + random(8); n > 0; n--) text += pieces[random(pieces.length)];
      const match = pattern.exec(text);
      const expected = match ? parseDueDate(match[1]!) : null;
      if (expected) dated++;
      expect(parseTodos(`- [ ] ${text}`, 'f', 'n', '')[0]!.dueDate, JSON.stringify(text)).toEqual(expected);
    }
    expect(dated).toBeGreaterThan(500);
  });
});

describe('parseDueDate', () => {
  it.each([
    ['2025-03-05', march5],
    ['2024-02-29', new Date(2024, 1, 29)],
    ['2025-02-29', null],
    ['2025-04-31', null],
    ['2025-00-10', null],
    ['2025-01-00', null],
    ['0099-06-01', (() => { const d = new Date(2000, 0, 1); d.setFullYear(99, 5, 1); return d; })()],
    ['2025-03-05 ', null],
    ['25-03-05', null],
    ['', null],
  ])('%j → %s', (value, expected) => {
    const date = parseDueDate(value);
    expect(date).toEqual(expected);
    if (date) expect([date.getHours(), date.getMinutes(), date.getSeconds(), date.getMilliseconds()]).toEqual([0, 0, 0, 0]);
  });
});

describe('setTodoStatus', () => {
  it.each<[string, number, TodoStatus, string]>([
    ['a\n- [ ] b\nc', 2, 'in-progress', 'a\n- [~] b\nc'],
    ['- [~] b', 1, 'completed', '- [x] b'],
    ['- [X] done', 1, 'incomplete', '- [ ] done'],
    ['- [ ] see [x]', 1, 'completed', '- [x] see [x]'],
    ['plain [ text ] here', 1, 'completed', 'plain [ text ] here'],
    ['- [ ] a', 0, 'completed', '- [ ] a'],
    ['- [ ] a', 2, 'completed', '- [ ] a'],
    ['- [ ] a', 1.5, 'completed', '- [ ] a'],
    ['- [ ] a\n', 2, 'completed', '- [ ] a\n'],
    // Only the named line: a checkbox on the next line is out of reach.
    ['[\n[ ] a', 1, 'completed', '[\n[ ] a'],
  ])('%j line %i → %s', (text, line, status, expected) => {
    expect(setTodoStatus(text, line, status)).toBe(expected);
  });

  it('cycles a task written [X]: [ ], then [~], then [x]', () => {
    let text = '- [X] done';
    let status: TodoStatus = 'completed';
    const seen: string[] = [];
    for (let i = 0; i < 3; i++) {
      status = nextTodoStatus(status);
      text = setTodoStatus(text, 1, status);
      seen.push(text);
    }
    expect(seen).toEqual(['- [ ] done', '- [~] done', '- [x] done']);
  });

  it('keeps CR LF line ends byte for byte', () => {
    const text = '# Plan\r\n- [ ] one\r\n- [ ] two\r\n\r\nend\r\n';
    const changed = setTodoStatus(text, 3, 'completed');
    expect(changed).toBe('# Plan\r\n- [ ] one\r\n- [x] two\r\n\r\nend\r\n');
    expect(Buffer.from(changed).length).toBe(Buffer.from(text).length);
  });
});

describe('locateTodo', () => {
  const itemAt = (text: string, lineNumber: number) => {
    const item = parseTodos(text, 'f', 'n', '').find((t) => t.lineNumber === lineNumber);
    if (!item) throw new Error(`no task on line ${lineNumber}`);
    return item;
  };
  const base = '# Tasks\n- [ ] alpha\n- [ ] beta\n- [ ] beta\n- [ ] gamma';

  it.each([
    ['two lines inserted above a unique task', 2, 'new\nlines\n' + base, 4],
    ['lines inserted above a duplicated task', 4, 'new\nlines\n' + base, 6],
    ['the task itself was edited', 2, base.replace('alpha', 'alpha!'), null],
    ['the task was removed', 5, base.replace('\n- [ ] gamma', ''), null],
    ['a copy pasted elsewhere, task still at its line', 2, base + '\n- [ ] alpha', 2],
    ['a copy pasted above, task moved off its line', 2, '- [ ] alpha\n' + base, null],
    ['one of two copies removed, a copy still at the old line', 3, base.replace('- [ ] beta\n', ''), 3],
    ['one of two copies removed, another line at the old one', 4, base.replace('- [ ] beta\n- [ ] gamma', '- [ ] gamma'), null],
    ['one of two copies removed, the remaining copy where it was', 4, base.replace('- [ ] beta\n- [ ] beta', '- [ ] xx\n- [ ] beta'), 4],
    ['the second copy after lines were added above', 4, '\n\n\n' + base, 7],
    ['unchanged text, CR LF line ends', 5, base.replaceAll('\n', '\r\n'), 5],
  ])('%s', (_label, line, after, expected) => {
    expect(locateTodo(after, itemAt(base, line))).toBe(expected);
  });

  it('finds a line that ends in two carriage returns', () => {
    const text = 'a\r\n- [ ] broken tool\r\r\n';
    const item = itemAt(text, 2);
    expect(item.rawLine).toBe('- [ ] broken tool\r');
    const line = locateTodo(text, item);
    expect(line).toBe(2);
    expect(setTodoStatus(text, line!, 'completed')).toBe('a\r\n- [x] broken tool\r\r\n');
  });
});

describe('nextTodoStatus', () => {
  it('goes incomplete → in-progress → completed → incomplete', () => {
    expect(['incomplete', 'in-progress', 'completed'].map((s) => nextTodoStatus(s as TodoStatus))).toEqual([
      'in-progress',
      'completed',
      'incomplete',
    ]);
  });
});
