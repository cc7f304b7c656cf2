// A component's view of a store: re-rendered whenever the value changes.
import { useEffect, useState } from 'preact/hooks';
import type { Store } from '../logic/store';

export function useStore<T>(store: Store<T>): T {
  const [value, setValue] = useState(store.get);
  useEffect(() => {
    setValue(() => store.get());
    return store.subscribe((next) => setValue(() => next));
  }, [store]);
  return value;
}
