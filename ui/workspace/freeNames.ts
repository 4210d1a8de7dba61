// Creating entries without ever landing on an existing one. The free name is picked from
// what the folder lists; a service that still finds an entry of that name (a dot file or
// a file of a kind the tree does not show) refuses, and the next free name is tried.
import { EntryExistsError, uniqueName } from '../services/fileService';

/** How many unlisted entries in a row may hold the names tried before giving up. */
export const MAX_NAME_TRIES = 50;

export function isEntryExistsError(error: unknown): error is EntryExistsError {
  return error instanceof EntryExistsError || (error instanceof Error && error.name === 'EntryExistsError');
}

/**
 * Runs `create` with `wanted`, or the first name free among `taken`, and on a refusal
 * with the name after that. Every name tried and the one given are added to `taken`.
 */
export async function createUnderFreeName<T extends { name: string }>(
  wanted: string,
  taken: string[],
  create: (name: string) => Promise<T>,
): Promise<T> {
  for (let attempt = 1; ; attempt++) {
    const name = uniqueName(wanted, taken);
    try {
      const node = await create(name);
      taken.push(node.name);
      return node;
    } catch (error) {
      if (!isEntryExistsError(error) || attempt >= MAX_NAME_TRIES) throw error;
      taken.push(name);
    }
  }
}
