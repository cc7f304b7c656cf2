// A value that several parts of the page watch: the running focus session,
// the notices, the assistant's conversation. Setting a value equal to the
// current one (the same object) tells no one.
export type Listener<T> = (value: T) => void;

export interface Store<T> {
  get(): T;
  set(next: T | ((current: T) => T)): void;
  /** Listens to later changes; the returned function stops listening. */
  subscribe(listener: Listener<T>): () => void;
}

export function createStore<T>(initial: T): Store<T> {
  let value = initial;
  const listeners = new Set<Listener<T>>();
  return {
    get: () => value,
    set(next) {
      const resolved = typeof next === 'function' ? (next as (current: T) => T)(value) : next;
      if (Object.is(resolved, value)) return;
      value = resolved;
      for (const listener of [...listeners]) listener(value);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}
