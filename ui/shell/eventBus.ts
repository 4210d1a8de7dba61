// One-shot requests between parts of the interface that hold no reference to each other.
// Nothing is queued: an event with no handler registered at that moment is simply dropped.

type NoPayload = Record<string, never>;

export interface EventPayloads {
  'create-file': { dirId: string; defaultName?: string };
  'create-folder': { dirId: string };
  /** `lineNumber` is 1-based. */
  'scroll-to-line': { fileId: string; lineNumber: number };
  'add-canvas-text-node': NoPayload;
  'focus-search-input': NoPayload;
  'encrypt-file': NoPayload;
  'decrypt-file': NoPayload;
  'files-locked': NoPayload;
}

export type EventName = keyof EventPayloads;
export type EventHandler<K extends EventName> = (payload: EventPayloads[K]) => void;

// Events without payload may be emitted without one.
type PayloadArgs<K extends EventName> = EventPayloads[K] extends NoPayload
  ? [payload?: EventPayloads[K]]
  : [payload: EventPayloads[K]];

export interface EventBus {
  /** Delivers synchronously, in registration order, before returning. */
  emit<K extends EventName>(name: K, ...args: PayloadArgs<K>): void;
  /** Returns the operation that removes this registration again. */
  on<K extends EventName>(name: K, handler: EventHandler<K>): () => void;
}

export function createEventBus(): EventBus {
  // Each registration is its own object, so registering one function twice and
  // unsubscribing once removes exactly one of them.
  const registrations = new Map<EventName, Array<{ handler: (payload: never) => void }>>();

  return {
    emit(name, ...args) {
      const list = registrations.get(name);
      if (!list || list.length === 0) return;
      const payload = (args[0] ?? {}) as never;
      // A copy, so handlers that unsubscribe (or subscribe) during delivery do not disturb it.
      for (const { handler } of [...list]) {
        try {
          handler(payload);
        } catch (error) {
          console.error(`[eventBus] a "${name}" handler failed:`, error);
        }
      }
    },
    on(name, handler) {
      const registration = { handler: handler as (payload: never) => void };
      const list = registrations.get(name) ?? [];
      list.push(registration);
      registrations.set(name, list);
      return () => {
        const current = registrations.get(name);
        const index = current?.indexOf(registration) ?? -1;
        if (current && index >= 0) current.splice(index, 1);
      };
    },
  };
}

export const eventBus: EventBus = createEventBus();
