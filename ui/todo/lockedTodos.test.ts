// @vitest-environment jsdom
// The to-do index and locked notes, against the real host: ciphertext is never parsed,
// a locked note's tasks leave the index and come back when it is unlocked, and a task of
// a locked note cannot be ticked.
import 'fake-indexeddb/auto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, expect, it, vi } from 'vitest';
import { formatMessage, messages } from '../shell/messages';
import { encryptText } from '../workspace/encryptedNote';
import { cleanUpBeds, openNotes } from './testing/todoBed';

const PASSWORD = 'to-do password';

afterEach(async () => {
  vi.restoreAllMocks();
  localStorage.clear();
  await cleanUpBeds();
});

it('indexes a locked note only once it is unlocked, drops its tasks at lock-all, regains them and refuses ticks while locked', { timeout: 60_000 }, async () => {
  const sealed = await encryptText('- [ ] renew the passport\n', PASSWORD);
  const bed = await openNotes({ 'plain.md': '- [ ] water the plants\n', 'secret.md': sealed });
  const texts = () => bed.todos.getState().getAllItems().map((t) => t.text).sort();
  const secret = await bed.node('secret.md');

  await bed.todos.getState().scanDirectory(bed.root.id, 'Notes');
  expect(texts()).toEqual(['water the plants']);

  await bed.workspace.getState().unlockFile(secret.id, PASSWORD);
  expect(texts()).toEqual(['renew the passport', 'water the plants']);
  const task = bed.todos.getState().getItemsByFile(secret.id)[0]!;
  expect(task.folderPath).toBe('Notes');

  await bed.workspace.getState().lockAllFiles();
  expect(texts()).toEqual(['water the plants']);

  await bed.toggleTodo(task);
  expect(bed.toasts.error).toHaveBeenLastCalledWith(formatMessage(messages.TODO_TOGGLE_FAILED, { message: messages.TODO_TOGGLE_LOCKED }));
  expect(readFileSync(join(bed.notes, 'secret.md'), 'utf8')).toBe(sealed);

  await bed.workspace.getState().unlockFile(secret.id, PASSWORD);
  expect(texts()).toEqual(['renew the passport', 'water the plants']);
});
