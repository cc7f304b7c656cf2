import { describe, expect, it } from 'vitest';
import { inDateView, remindText, type DateView } from './dates';
import { nextViewChange } from './dateViewChanges';

// Tuesday 10 March 2026, 10:00 local time.
const NOW = new Date(2026, 2, 10, 10, 0);
const MIDNIGHT = new Date(2026, 2, 11);
const at = (hours: number, minutes = 0, days = 0) => remindText(new Date(2026, 2, 10 + days, hours, minutes));
const todo = (remind_at: string, done = false) => ({ remind_at, done });

describe('nextViewChange', () => {
  const todos = [todo(at(9)), todo(at(10, 30), true), todo(at(11)), todo(at(9, 0, 9)), todo('下周再说'), todo('')];
  it.each<[DateView, { remind_at: string; done: boolean }[], Date | null]>([
    ['all', todos, null],
    ['today', todos, MIDNIGHT],
    // a done task never becomes overdue; the open one at 11:00 does, just after 11:00
    ['overdue', todos, new Date(2026, 2, 10, 11, 0, 0, 1)],
    ['overdue', [todo(at(9))], null],
    // the done task at 10:30 still leaves 计划 when its time passes
    ['planned', todos, new Date(2026, 2, 10, 10, 30, 0, 1)],
    ['planned', [todo(at(9)), todo(at(9, 0, 3))], MIDNIGHT],
    // a reminder at this very moment is still to come
    ['overdue', [todo(at(10))], new Date(2026, 2, 10, 10, 0, 0, 1)],
  ])('%s → %s', (view, list, next) => {
    expect(nextViewChange(view, list, NOW)).toEqual(next);
  });

  it('names a moment before which no task joins or leaves the view, and at which one does', () => {
    const member = (view: DateView, when: Date) => todos.map((t) => inDateView(view, t.remind_at, t.done, when));
    for (const view of ['overdue', 'planned'] as const) {
      const next = nextViewChange(view, todos, NOW)!;
      expect(member(view, new Date(next.getTime() - 1)), view).toEqual(member(view, NOW));
      expect(member(view, next), view).not.toEqual(member(view, NOW));
    }
  });
});
