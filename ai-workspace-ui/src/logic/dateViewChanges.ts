// When the tasks of a date view (今天, 已逾期, 计划) change by the clock alone:
// the list is worked out again then, not at every tick.
import type { Todo } from '../types';
import { parseRemindAt, type DateView } from './dates';

/**
 * The next moment after `now` at which a task may join or leave `view`
 * without being changed: the next midnight for the views that count days
 * (今天, 计划), and the moment just after a reminder passes for those that
 * count time (已逾期 gains an open task, 计划 loses one). Null when the
 * clock cannot change the view (全部, or nothing left to pass).
 */
export function nextViewChange(view: DateView, todos: readonly Pick<Todo, 'remind_at' | 'done'>[], now: Date): Date | null {
  if (view === 'all') return null;
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  if (view === 'today') return midnight;
  let next = view === 'planned' ? midnight.getTime() : Infinity;
  for (const todo of todos) {
    if (view === 'overdue' && todo.done) continue;
    const at = parseRemindAt(todo.remind_at ?? '')?.getTime();
    // a reminder at this very moment still counts as to come
    if (at !== undefined && at >= now.getTime() && at + 1 < next) next = at + 1;
  }
  return Number.isFinite(next) ? new Date(next) : null;
}
