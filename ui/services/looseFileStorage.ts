// Where quick files keep their text: the browser's key-value database (idb-keyval's default
// database and object store, shared with the staged cloud writes and the folder handles),
// one entry per quick file under "loose:" + its id. A missing entry reads as empty text.
import { createStore, del, get, set, type UseStore } from 'idb-keyval';
import { looseFileTexts } from './looseFileTexts';

export const LOOSE_ID_PREFIX = 'loose-';
export const LOOSE_KEY_PREFIX = 'loose:';

export const isLooseFileId = (id: string): boolean => id.startsWith(LOOSE_ID_PREFIX);
export const looseFileKey = (id: string): string => LOOSE_KEY_PREFIX + id;
export const newLooseFileId = (): string => LOOSE_ID_PREFIX + crypto.randomUUID();

/**
 * The browser would not keep a quick file's text: storage full, turned off (private
 * browsing) or broken. The text is still wherever it came from (the editor keeps it).
 */
export class LooseStorageError extends Error {
  override name = 'LooseStorageError';
  constructor(readonly reason: unknown) {
    const detail = errorName(reason) ? `${errorName(reason)}: ${errorMessage(reason)}` : String(reason);
    super(isQuotaError(reason) ? looseFileTexts.STORAGE_FULL : `${looseFileTexts.STORAGE_REFUSED} (${detail})`);
  }
}

// Storage errors are DOMExceptions, which need not be Errors of this realm.
export const errorName = (error: unknown): string | undefined =>
  typeof error === 'object' && error !== null && typeof (error as { name?: unknown }).name === 'string'
    ? (error as { name: string }).name
    : undefined;

const errorMessage = (error: unknown): string =>
  typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string'
    ? (error as { message: string }).message
    : String(error);

function isQuotaError(error: unknown): boolean {
  return errorName(error) === 'QuotaExceededError' || /quota/i.test(errorMessage(error));
}

export interface LooseTextStorage {
  read(id: string): Promise<string>;
  write(id: string, text: string): Promise<void>;
  remove(id: string): Promise<void>;
}

/** Reads and writes quick-file texts in `database` (default: idb-keyval's own store, opened on first use). */
export function createLooseTextStorage(database?: () => UseStore): LooseTextStorage {
  let opened: UseStore | undefined;
  const store = () => (opened ??= database ? database() : createStore('keyval-store', 'keyval'));
  const guarded = async <T>(work: () => Promise<T>): Promise<T> => {
    try {
      return await work();
    } catch (error) {
      throw new LooseStorageError(error);
    }
  };
  return {
    read: (id) =>
      guarded(async () => {
        const value: unknown = await get(looseFileKey(id), store());
        return typeof value === 'string' ? value : '';
      }),
    write: (id, text) => guarded(() => set(looseFileKey(id), text, store())),
    remove: (id) => guarded(() => del(looseFileKey(id), store())),
  };
}

export const looseTextStorage: LooseTextStorage = createLooseTextStorage();
