import { useEffect, useMemo, useState } from 'preact/hooks';
import { nextViewChange } from '../logic/dateViewChanges';
import type { DateView } from '../logic/dates';
import type { Todo } from '../types';

type Reader = (now: Date) => void;

// One timer per period for the whole page: the readers of a period are told
// in the same turn, so they are drawn again in one pass.
const clocks = new Map<number, { readers: Set<Reader>; timer: ReturnType<typeof setInterval> }>();

function listen(everyMs: number, reader: Reader): () => void {
  let clock = clocks.get(everyMs);
  if (!clock) {
    const told = new Set<Reader>();
    const timer = setInterval(() => {
      const now = new Date();
      for (const tell of [...told]) tell(now);
    }, everyMs);
    clock = { readers: told, timer };
    clocks.set(everyMs, clock);
  }
  clock.readers.add(reader);
  return () => {
    clock.readers.delete(reader);
    if (clock.readers.size > 0) return;
    clearInterval(clock.timer);
    clocks.delete(everyMs);
  };
}

/**
 * The current time, renewed every `everyMs` so relative times stay true. Only
 * what shows a time should read it: a component that reads it is drawn again
 * at every tick.
 */
export function useNow(everyMs = 30_000): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => listen(everyMs, setNow), [everyMs]);
  return now;
}

/** Longest wait before the view clock looks again (and below what a timer can wait). */
const LONGEST_WAIT_MS = 86_400_000;

/**
 * The time a date view is worked out at: taken afresh when the view or the
 * tasks change, and again only when the clock alone could change who is in
 * the view (see nextViewChange), never at a fixed tick.
 */
export function useViewClock(view: DateView, todos: readonly Todo[]): Date {
  const [passed, setPassed] = useState(0);
  const now = useMemo(() => new Date(), [view, todos, passed]);
  useEffect(() => {
    const next = nextViewChange(view, todos, now);
    if (!next) return;
    const timer = setTimeout(() => setPassed((n) => n + 1), Math.min(Math.max(next.getTime() - Date.now(), 0), LONGEST_WAIT_MS));
    return () => clearTimeout(timer);
  }, [now]);
  return now;
}
