// Test support: everything the interface has put into the browser's lasting storage, as
// one text to search: local and session storage (zustand's persisted stores included)
// and every object store of every IndexedDB database (idb-keyval's "keyval-store" among
// them), keys and values alike.

function storageText(storage: Storage | undefined): string[] {
  if (!storage) return [];
  const parts: string[] = [];
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i)!;
    parts.push(key, storage.getItem(key) ?? '');
  }
  return parts;
}

const request = <T,>(req: IDBRequest<T>) =>
  new Promise<T>((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });

async function databaseText(name: string): Promise<string[]> {
  const open = indexedDB.open(name);
  const db = await request(open);
  try {
    const parts: string[] = [];
    for (const storeName of db.objectStoreNames) {
      const store = db.transaction(storeName, 'readonly').objectStore(storeName);
      const [keys, values] = await Promise.all([request(store.getAllKeys()), request(store.getAll())]);
      parts.push(name, storeName, JSON.stringify(keys), JSON.stringify(values, (_k, v) => (v instanceof Uint8Array ? [...v] : v)));
    }
    return parts;
  } finally {
    db.close();
  }
}

/** The text of every persisted store, and the names of the IndexedDB databases searched. */
export async function persistedStoreText(): Promise<{ text: string; databases: string[] }> {
  const databases = (await indexedDB.databases()).map((d) => d.name!).filter(Boolean);
  const parts = [...storageText(globalThis.localStorage), ...storageText(globalThis.sessionStorage)];
  for (const name of databases) parts.push(...(await databaseText(name)));
  return { text: parts.join('\n'), databases };
}
