// The running focus session lives outside any screen, so it keeps going
// while the user works elsewhere in the page.
import { useEffect, useState } from 'preact/hooks';
import { idleTimer, type FocusTimer } from '../logic/focus';
import { createStore } from '../logic/store';
import { useStore } from './useStore';

export interface FocusState {
  timer: FocusTimer;
  task: string;
}

const focus = createStore<FocusState>({ timer: idleTimer(25), task: '' });

export const getFocus = () => focus.get();

export function setFocus(patch: Partial<FocusState>) {
  focus.set((current) => ({ ...current, ...patch }));
}

export const useFocus = (): FocusState => useStore(focus);

/** Re-renders every second while `active`. */
export function useTicker(active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    setNow(Date.now());
    const handle = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(handle);
  }, [active]);
  return now;
}
