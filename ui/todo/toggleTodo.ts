// Ticking a task from the to-do list writes its next state into the note. The task's line
// is found again by its exact former text, so a stale record never changes the wrong line:
// when the line cannot be identified nothing is written and the user is told.
import { toast } from 'sonner';
import { formatMessage, messages } from '../shell/messages';
import { useFileSystemStore } from '../workspace/fileSystemStore';
import { applyToOpenEditors } from '../workspace/openEditors';
import { locateTodo, nextTodoStatus, setTodoStatus, type TodoItem } from './todoParser';
import { useTodoStore } from './todoStore';

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** Reports its own failures; never rejects. */
export async function toggleTodo(item: TodoItem): Promise<void> {
  const status = nextTodoStatus(item.status);
  const transform = (text: string) => {
    const line = locateTodo(text, item);
    if (line === null) throw new Error(messages.TODO_TOGGLE_MOVED);
    return setTodoStatus(text, line, status);
  };
  const reparse = (text: string) =>
    useTodoStore.getState().parseFileForTodos(item.fileId, item.fileName, item.folderPath, text);

  try {
    // An open note changes in the view the user touched last, which saves it; the
    // other views only show the result.
    const edited = await applyToOpenEditors(item.fileId, transform);
    if (edited !== undefined) {
      reparse(edited);
      return;
    }
    const { content, queued } = await useFileSystemStore.getState().editFile(item.fileId, item.fileName, transform);
    reparse(content);
    if (queued) toast.info(messages.STATUS_QUEUED_TOAST);
  } catch (error) {
    toast.error(formatMessage(messages.TODO_TOGGLE_FAILED, { message: errorText(error) }));
  }
}
