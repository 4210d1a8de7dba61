// TEMPORARY: replaced by the to-do store's functions when it lands.
export const todoHooks = {
  parseFileForTodos: (_id: string, _name: string, _folderPath: string, _text: string): void => {},
  takePendingScroll: (_id: string): number | null => null,
  clearPendingScroll: (_id: string): void => {},
};
