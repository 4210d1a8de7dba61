// The local-storage adapter of the persisted stores. `window.localStorage` throws where
// storage is unavailable (no window, or blocked); persist then keeps the store in memory.
import { createJSONStorage } from 'zustand/middleware';

/**
 * An empty stored value counts as absent rather than as a parse failure, and a failed
 * write (full or read-only storage) is only logged under `tag`: it must never break the
 * action that changed the state.
 */
export function forgivingLocalStorage<S>(tag: string, what: string) {
  return createJSONStorage<S>(() => {
    const local = window.localStorage;
    return {
      getItem: (name) => local.getItem(name) || null,
      setItem: (name, value) => {
        try {
          local.setItem(name, value);
        } catch (error) {
          console.warn(`[${tag}] could not save ${what}:`, error);
        }
      },
      removeItem: (name) => local.removeItem(name),
    };
  });
}
