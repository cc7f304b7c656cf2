import { describe, expect, it } from 'vitest';
import { createStore } from './store';

describe('store', () => {
  it('tells every listener of a change until it stops listening', () => {
    const store = createStore({ count: 0 });
    const seen: number[] = [];
    const stop = store.subscribe((v) => seen.push(v.count));
    store.set({ count: 1 });
    store.set((v) => ({ count: v.count + 1 }));
    stop();
    store.set({ count: 9 });
    expect(seen).toEqual([1, 2]);
    expect(store.get().count).toBe(9);
  });

  it('stays quiet when the value is the same', () => {
    const store = createStore<string[]>([]);
    let calls = 0;
    store.subscribe(() => calls++);
    store.set((v) => v);
    expect(calls).toBe(0);
  });

  it('lets a listener stop listening while being told', () => {
    const store = createStore(0);
    const seen: string[] = [];
    const first = store.subscribe(() => {
      seen.push('first');
      first();
    });
    store.subscribe(() => seen.push('second'));
    store.set(1);
    store.set(2);
    expect(seen).toEqual(['first', 'second', 'second']);
  });
});
