import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { locateTodo, nextTodoStatus, parseTodos, setTodoStatus, type TodoStatus } from './todoParser';

// Whitespace that may indent a task or follow its bullet and box; the line feed ends lines
// and is left out.
const SPACES = ['\t', '\v', '\f', ' ', '\u00a0', '\u1680', '\u2003', '\u2028', '\u202f', '\u3000', '\ufeff'];
const MARKS: Record<string, TodoStatus> = { ' ': 'incomplete', '~': 'in-progress', x: 'completed', X: 'completed' };
const WRITTEN: Record<TodoStatus, string> = { incomplete: ' ', 'in-progress': '~', completed: 'x' };

const space = fc.constantFrom(...SPACES);
const spaces = (minLength: number) => fc.string({ unit: space, minLength, maxLength: 4 });

interface Due {
  year: number;
  month: number;
  day: number;
}

/** Whether the day exists, asked of the calendar rather than worked out. */
function exists({ year, month, day }: Due): boolean {
  const date = new Date(Date.UTC(2000, 0, 1));
  date.setUTCFullYear(year, month - 1, day);
  return date.getUTCMonth() === month - 1 && date.getUTCDate() === day;
}

const pad = (value: number, width: number) => String(value).padStart(width, '0');

interface TaskSpec {
  indent: string;
  bullet: string;
  mark: string;
  gap: string;
  /** Starts with a character that is not whitespace; no line breaks. */
  text: string;
  due: Due | null;
  line: string;
}

// Task text: any characters but line breaks and carriage returns, often with brackets and
// a due-date mark or two.
const textChar = fc.oneof(
  fc.string({ unit: 'grapheme', minLength: 1, maxLength: 1 }).filter((c) => !/[\n\r\u2028\u2029]/.test(c)),
  fc.constantFrom('[x]', '[ ]', ' ', '📅', '-', '\t'),
);
const taskText = fc
  .tuple(fc.constantFrom('a', 'Buy milk', '[x]', '📅', '#', '1.', '>'), fc.string({ unit: textChar, maxLength: 12 }))
  .map(([head, tail]) => head + tail);
const dueDate = fc.record({ year: fc.integer({ min: 0, max: 9999 }), month: fc.integer({ min: 1, max: 12 }), day: fc.integer({ min: 1, max: 31 }) });

const taskSpec: fc.Arbitrary<TaskSpec> = fc
  .record({
    indent: spaces(0),
    bullet: fc.oneof(fc.constant(''), fc.tuple(fc.constantFrom('-', '*', '+'), spaces(1)).map(([b, s]) => b + s)),
    mark: fc.constantFrom(' ', '~', 'x', 'X'),
    gap: spaces(1),
    text: taskText,
    due: fc.option(fc.tuple(dueDate, fc.constantFrom('', ' ', '   ', '\u00a0')), { nil: null }),
    trailing: spaces(0),
  })
  .map(({ indent, bullet, mark, gap, text, due, trailing }) => {
    // A dated mark in front of the text is the first one, whatever the text holds.
    const dated = due ? `📅${due[1]}${pad(due[0].year, 4)}-${pad(due[0].month, 2)}-${pad(due[0].day, 2)} ${text}` : text;
    return {
      indent,
      bullet,
      mark,
      gap,
      text: dated.trim(),
      due: due ? due[0] : null,
      line: `${indent}${bullet}[${mark}]${gap}${dated}${trailing}`,
    };
  });

// Lines that are never tasks.
const otherLine = fc.constantFrom('', '# Heading', 'plain text', '1. [ ] numbered', '> - [ ] quoted', '- [ ]', '- [ ] ', '- [-] other', '-[ ] glued', '- plain', '\t');

type Line = { task: TaskSpec } | { other: string };

/** A note of task and other lines, some tasks repeated; each line ends in LF or CR LF. */
const note = fc
  .tuple(
    fc.array(taskSpec, { minLength: 1, maxLength: 4 }),
    fc.array(fc.oneof(fc.nat({ max: 3 }), otherLine), { minLength: 1, maxLength: 12 }),
    fc.array(fc.boolean(), { minLength: 12, maxLength: 12 }),
    fc.boolean(),
  )
  .map(([pool, picks, crlf, finalBreak]) => {
    const lines: Line[] = picks.map((pick) => (typeof pick === 'number' ? { task: pool[pick % pool.length]! } : { other: pick }));
    const written = lines.map((line) => ('task' in line ? line.task.line : line.other));
    const text = written.map((line, i) => (i < written.length - 1 || finalBreak ? line + (crlf[i] ? '\r\n' : '\n') : line)).join('');
    return { lines, text };
  })
  .filter(({ lines }) => lines.some((line) => 'task' in line));

/** The tasks a note must give, worked out from how its lines were built. */
function expectedTasks(lines: Line[]) {
  let top: { id: string; indent: number } | null = null;
  const all = lines.map((line) => ('task' in line ? line.task.line : line.other));
  return lines.flatMap((line, index) => {
    if (!('task' in line)) return [];
    const { task } = line;
    const id = `F:${index + 1}`;
    const indent = task.indent.length;
    const sub = top !== null && indent > top.indent;
    if (!sub) top = { id, indent };
    const same = all.map((other, i) => (other === task.line ? i : -1)).filter((i) => i >= 0);
    return [
      {
        id,
        lineNumber: index + 1,
        status: MARKS[task.mark]!,
        text: task.text,
        rawLine: task.line,
        occurrence: same.indexOf(index),
        occurrences: same.length,
        indentLevel: sub ? 1 : 0,
        parentId: sub ? top!.id : null,
        due: task.due && exists(task.due) ? task.due : null,
      },
    ];
  });
}

describe('task line properties', () => {
  it('parses a generated note into the tasks it was built from', () => {
    fc.assert(
      fc.property(note, ({ lines, text }) => {
        const items = parseTodos(text, 'F', 'f.md', 'Notes');
        const expected = expectedTasks(lines);
        expect(items.map(({ dueDate: _d, completed: _c, inProgress: _p, fileId: _f, fileName: _n, folderPath: _fp, ...rest }) => rest)).toEqual(
          expected.map(({ due: _due, ...rest }) => rest),
        );
        items.forEach((item, i) => {
          const due = expected[i]!.due;
          expect(item.dueDate && [item.dueDate.getFullYear(), item.dueDate.getMonth() + 1, item.dueDate.getDate(), item.dueDate.getHours()]).toEqual(
            due && [due.year, due.month, due.day, 0],
          );
          expect([item.completed, item.inProgress]).toEqual([item.status === 'completed', item.status === 'in-progress']);
        });
      }),
      { seed: 4201, numRuns: 500 },
    );
  });

  it('toggling rewrites the checkbox alone and keeps every other byte', () => {
    fc.assert(
      fc.property(note, fc.nat(), fc.constantFrom<TodoStatus>('incomplete', 'in-progress', 'completed'), ({ lines, text }, pick, status) => {
        const items = parseTodos(text, 'F', 'f.md', '');
        const item = items[pick % items.length]!;
        const spec = (lines[item.lineNumber - 1] as { task: TaskSpec }).task;
        const lineStart = text.split('\n').slice(0, item.lineNumber - 1).join('\n').length + (item.lineNumber > 1 ? 1 : 0);
        const box = lineStart + spec.indent.length + spec.bullet.length + 1;

        const toggled = setTodoStatus(text, item.lineNumber, status);
        expect(toggled).toBe(text.slice(0, box) + WRITTEN[status] + text.slice(box + 1));
        // The task is still found on its line, now in its new state.
        const after = parseTodos(toggled, 'F', 'f.md', '').find((t) => t.lineNumber === item.lineNumber);
        expect(after?.status).toBe(status);
        expect(after?.text).toBe(item.text);
      }),
      { seed: 4202, numRuns: 500 },
    );
  });

  it('finds every task again in the unchanged note and below inserted lines', () => {
    fc.assert(
      fc.property(note, fc.array(otherLine, { maxLength: 3 }), ({ text }, inserted) => {
        const items = parseTodos(text, 'F', 'f.md', '');
        const moved = inserted.map((line) => `${line}\n`).join('') + text;
        for (const item of items) {
          expect(locateTodo(text, item)).toBe(item.lineNumber);
          expect(locateTodo(moved, item)).toBe(item.lineNumber + inserted.length);
        }
      }),
      { seed: 4203, numRuns: 500 },
    );
  });

  it('after any edit, finds a task only on a line that still holds it', () => {
    // Edits as a user makes them: lines typed, removed, duplicated or changed anywhere.
    const edit = fc.tuple(fc.constantFrom('insert', 'remove', 'duplicate', 'change'), fc.nat(), otherLine);
    fc.assert(
      fc.property(note, fc.array(edit, { minLength: 1, maxLength: 4 }), fc.nat(), ({ text }, edits, pick) => {
        const items = parseTodos(text, 'F', 'f.md', '');
        const item = items[pick % items.length]!;
        const lines = text.split('\n');
        for (const [kind, at, line] of edits) {
          const i = at % (lines.length + 1);
          if (kind === 'insert') lines.splice(i, 0, line);
          else if (kind === 'remove') lines.splice(i, 1);
          else if (kind === 'duplicate' && i < lines.length) lines.splice(i, 0, lines[i]!);
          else if (kind === 'change' && i < lines.length) lines[i] = `${lines[i]}!`;
        }
        const edited = lines.join('\n');
        const found = locateTodo(edited, item);
        if (found === null) return;
        const line = lines[found - 1]!;
        expect(line.endsWith('\r') ? line.slice(0, -1) : line).toBe(item.rawLine);
        // Toggling what was found rewrites that task's checkbox and nothing else.
        const toggled = setTodoStatus(edited, found, nextTodoStatus(item.status)).split('\n');
        expect(toggled.flatMap((l, i) => (l === lines[i] ? [] : [i + 1]))).toEqual([found]);
        expect(toggled).toHaveLength(lines.length);
      }),
      { seed: 4205, numRuns: 500 },
    );
  });

  it('never throws, and every task is a line of the text', () => {
    const anyText = fc.string({ unit: fc.oneof(fc.constantFrom('\n', '\r', '- [ ] ', '[x]', ' ', '\t', '📅 2025-03-05'), fc.string({ unit: 'binary', minLength: 1, maxLength: 1 })) });
    fc.assert(
      fc.property(anyText, fc.integer({ min: -1, max: 8 }), (text, line) => {
        const lines = text.split('\n').map((l) => (l.endsWith('\r') ? l.slice(0, -1) : l));
        for (const item of parseTodos(text, 'F', 'f.md', '')) expect(lines[item.lineNumber - 1]).toBe(item.rawLine);
        const toggled = setTodoStatus(text, line, 'completed');
        expect(toggled).toHaveLength(text.length);
      }),
      { seed: 4204, numRuns: 1000 },
    );
  });
});
