// Reminders: when a task's `remind_at` comes, it fires once; the ones that
// passed while the program was closed are listed once at start; completing a
// repeating task moves its reminder on to the next time. Nothing here touches
// the page or the bridge: the scheduler is handed a clock, timers and what to
// do, so that it runs the same in the page and in tests.
import type { RepeatRule, Todo } from '../types';
import { parseRemindAt } from './dates';
import { nextOccurrence, repeatOfTodo, type Repeat } from './repeatRules';

const pad = (n: number) => String(n).padStart(2, '0');

// A stored reminder of a task, which may be missing.
const readStored = (text: string | undefined | null): Date | null => (text ? parseRemindAt(text) : null);

/** The stored form, "YYYY-MM-DD HH:MM", local time. */
export function formatRemindAt(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

/**
 * The next reminder of a repeating task after `now`: the stored time moved on
 * by whole periods, at least once. Null when there is nothing to move.
 */
export function nextRemindAt(remindAt: string, repeat: RepeatRule | Repeat | null, now: Date): string | null {
  const base = readStored(remindAt);
  const rule = typeof repeat === 'string' ? repeatOfTodo({ repeat }) : repeat;
  if (!base || !rule) return null;
  return formatRemindAt(nextOccurrence(base, rule, now));
}

const idOf = (todo: Todo) => String(todo._id || todo.id || '');

/** Open tasks whose reminder has come and has not been given yet. */
export function dueReminders(todos: readonly Todo[], now: Date): Todo[] {
  return todos.filter((todo) => {
    if (todo.done || todo.reminded) return false;
    const at = readStored(todo.remind_at);
    return at !== null && at.getTime() <= now.getTime();
  });
}

export interface ReminderClock {
  now(): number;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

export interface ReminderActions {
  /** A reminder whose time came while the program ran. */
  fire(todo: Todo): void;
  /** The reminders that passed while the program was closed, once, at start. */
  missed(todos: Todo[]): void;
  /** Stores that a reminder was given (true) or is to be given again (false). */
  markReminded(id: string, reminded: boolean): void;
  /** A repeating task was completed: it opens again with its next reminder. */
  repeat(id: string, nextRemindAt: string): void;
}

// Timers wake at least this often, so a clock that jumped (sleep, a changed
// time zone) is noticed and a long delay never overflows the timer.
const LONGEST_WAIT_MS = 60_000;

export interface ReminderScheduler {
  /** Hands over the tasks as they are now; call at start and after every change. */
  update(todos: readonly Todo[]): void;
  stop(): void;
}

export function createReminderScheduler(clock: ReminderClock, actions: ReminderActions): ReminderScheduler {
  let todos: readonly Todo[] = [];
  let started = false;
  let timer: unknown = null;
  // Given in this run, by id and time, until the stored flag catches up.
  const given = new Set<string>();
  const seen = new Map<string, { done: boolean; remindAt: string }>();

  const keyOf = (todo: Todo) => `${idOf(todo)}\u0000${todo.remind_at}`;

  const check = () => {
    timer = null;
    const now = new Date(clock.now());
    for (const todo of dueReminders(todos, now)) {
      if (given.has(keyOf(todo))) continue;
      given.add(keyOf(todo));
      actions.fire(todo);
      actions.markReminded(idOf(todo), true);
    }
    schedule();
  };

  const schedule = () => {
    if (timer !== null) clock.clearTimer(timer);
    timer = null;
    const now = clock.now();
    let soonest = Infinity;
    for (const todo of todos) {
      if (todo.done || todo.reminded || given.has(keyOf(todo))) continue;
      const at = readStored(todo.remind_at);
      if (at) soonest = Math.min(soonest, at.getTime());
    }
    if (soonest === Infinity) return;
    timer = clock.setTimer(check, Math.min(LONGEST_WAIT_MS, Math.max(0, soonest - now)));
  };

  return {
    update(next) {
      todos = next;
      const now = new Date(clock.now());
      if (!started) {
        started = true;
        const missed = dueReminders(todos, now);
        for (const todo of missed) {
          given.add(keyOf(todo));
          actions.markReminded(idOf(todo), true);
        }
        if (missed.length > 0) actions.missed(missed);
      } else {
        for (const todo of todos) {
          const id = idOf(todo);
          const before = seen.get(id);
          if (!before) continue;
          const repeat = repeatOfTodo(todo);
          if (!before.done && todo.done && repeat) {
            const following = nextRemindAt(todo.remind_at, repeat, now);
            if (following) actions.repeat(id, following);
          } else if (before.remindAt !== todo.remind_at && todo.reminded && !todo.done) {
            // A new time for a reminder already given: it is to be given again when it comes.
            const at = readStored(todo.remind_at);
            if (at && at.getTime() > now.getTime()) actions.markReminded(id, false);
          }
        }
      }
      seen.clear();
      for (const todo of todos) seen.set(idOf(todo), { done: !!todo.done, remindAt: todo.remind_at });
      schedule();
    },
    stop() {
      if (timer !== null) clock.clearTimer(timer);
      timer = null;
    },
  };
}

export type Snooze = '10m' | '1h' | 'tomorrow';

export const SNOOZES: { id: Snooze; label: string }[] = [
  { id: '10m', label: '10 分钟' },
  { id: '1h', label: '1 小时' },
  { id: 'tomorrow', label: '明天 09:00' },
];

/** When a reminder put off from `now` comes again, as the notebook stores it. */
export function snoozedUntil(snooze: Snooze, now: Date): string {
  if (snooze === 'tomorrow') return formatRemindAt(new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 9, 0));
  const at = new Date(now.getTime() + (snooze === '10m' ? 10 : 60) * 60_000);
  at.setSeconds(0, 0);
  return formatRemindAt(at);
}
