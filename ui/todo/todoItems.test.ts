import { describe, expect, it } from 'vitest';
import { TodoItems } from './todoItems';
import { parseTodos, type TodoItem } from './todoParser';

/** The map the index describes: a file's tasks deleted and inserted again at each parse. */
function reference(map: Map<string, TodoItem>, fileId: string, tasks: readonly TodoItem[]) {
  for (const [id, task] of [...map]) if (task.fileId === fileId) map.delete(id);
  for (const task of tasks) map.set(task.id, task);
}

describe('TodoItems', () => {
  it('behaves as a map whose files are replaced whole, over a long run of changes', () => {
    let items = TodoItems.EMPTY;
    const model = new Map<string, TodoItem>();
    let seed = 3;
    const random = (n: number) => ((seed = (seed * 16807) % 2147483647), seed % n);
    // File ids with colons in them: the line number is what follows the last one.
    const files = ['a.md', 'notes:b.md', 'c:d:e.md', 'f.md'];
    for (let round = 0; round < 400; round++) {
      const fileId = files[random(files.length)]!;
      const lines = Array.from({ length: random(6) }, (_, i) => (random(3) === 0 ? `- [ ] t${i}` : 'text'));
      const tasks = parseTodos(lines.join('\n'), fileId, fileId, '');
      if (random(5) === 0) {
        items = items.withoutFiles([fileId]);
        reference(model, fileId, []);
      } else {
        items = items.withFiles([[fileId, tasks]]);
        reference(model, fileId, tasks);
      }
      expect([...items]).toEqual([...model]);
      expect(items.size).toBe(model.size);
      for (const id of [...model.keys(), `${fileId}:99`, 'a.md', 'x:1']) expect(items.get(id)).toBe(model.get(id));
    }
    expect(model.size).toBeGreaterThan(0);
  });

  it('takes in a plain map put into the store from outside, grouped by file', () => {
    const [a1, a2] = parseTodos('- [ ] one\n- [ ] two', 'a', 'a.md', '');
    const [b1] = parseTodos('- [ ] three', 'b', 'b.md', '');
    const items = TodoItems.from(new Map([[a2!.id, a2!], [b1!.id, b1!], [a1!.id, a1!]]));
    expect([...items.keys()]).toEqual(['a:1', 'a:2', 'b:1']);
    expect(items.get('a:1')).toBe(a1);
  });
});
