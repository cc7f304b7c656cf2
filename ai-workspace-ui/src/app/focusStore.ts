// The running focus session lives outside any screen, so it keeps going
// while the user works elsewhere in the page.
import { useEffect, useState } from 'preact/hooks';
import { idleTimer, type FocusTimer } from '../logic/focus';

export interface FocusState {
  timer: FocusTimer;
  task: string;
}

let current: FocusState = { timer: idleTimer(25), task: '' };
const listeners = new Set<(s: FocusState) => void>();

export const getFocus = () => current;

export function setFocus(patch: Partial<FocusState>) {
  current = { ...current, ...patch };
  for (const listener of listeners) listener(current);
}

export function useFocus(): FocusState {
  const [value, setValue] = useState(current);
  useEffect(() => {
    listeners.add(setValue);
    setValue(current);
    return () => void listeners.delete(setValue);
  }, []);
  return value;
}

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
