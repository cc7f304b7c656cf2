// The calendar's dates: the weeks a month spans (Monday first), a reminder
// moved by whole days, and the notebook laid out by day. Days are
// "YYYY-MM-DD" in local time, like every stamp of the notebook.
import type { FocusSession, Todo, WorkRecord } from '../types';
import { parseRemindAt, remindText } from './dates';
import { focusByDay } from './focusStats';
import { groupByDay } from './records';
import { dateText } from './time';

export const WEEKDAY_HEADS = ['一', '二', '三', '四', '五', '六', '日'];
const WEEKDAY_NAMES = ['星期日', '星期一', '星期二', '星期三', '星期四', '星期五', '星期六'];

/** The local midnight of a "YYYY-MM-DD" day. */
export function dayDate(day: string): Date {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y, m - 1, d);
}

/** The day `days` whole days after `day` (before, when negative). */
export function addDays(day: string, days: number): string {
  const at = dayDate(day);
  return dateText(new Date(at.getFullYear(), at.getMonth(), at.getDate() + days));
}

/** Whole days from one day to another; calendar days, so a clock change on the way counts for nothing. */
export function daysBetween(from: string, to: string): number {
  const utc = (day: string) => {
    const [y, m, d] = day.split('-').map(Number);
    return Date.UTC(y, m - 1, d);
  };
  return Math.round((utc(to) - utc(from)) / 86_400_000);
}

/** The Monday that starts the week of `day`. */
export function weekStart(day: string): string {
  return addDays(day, -((dayDate(day).getDay() + 6) % 7));
}

/** The seven days, Monday to Sunday, of the week of `day`. */
export function weekOf(day: string): string[] {
  const monday = weekStart(day);
  return Array.from({ length: 7 }, (_, i) => addDays(monday, i));
}

/**
 * The weeks a month spans, Monday first: from the Monday on or before its
 * first day to the Sunday on or after its last. `month` counts from 1.
 */
export function monthWeeks(year: number, month: number): string[][] {
  const first = dateText(new Date(year, month - 1, 1));
  const last = dateText(new Date(year, month, 0));
  const weeks: string[][] = [];
  for (let monday = weekStart(first); monday <= last; monday = addDays(monday, 7)) weeks.push(weekOf(monday));
  return weeks;
}

/** The same month and day `months` months on, on the month's last day when it is shorter. */
export function addMonths(day: string, months: number): string {
  const at = dayDate(day);
  const lastOfTarget = new Date(at.getFullYear(), at.getMonth() + months + 1, 0).getDate();
  return dateText(new Date(at.getFullYear(), at.getMonth() + months, Math.min(at.getDate(), lastOfTarget)));
}

/**
 * A stored reminder moved by whole days at the same time of day, in its stored
 * form ("YYYY-MM-DD HH:MM"); null when the reminder cannot be read.
 */
export function moveRemindAt(remindAt: string, days: number): string | null {
  const at = parseRemindAt(remindAt);
  if (!at) return null;
  return remindText(new Date(at.getFullYear(), at.getMonth(), at.getDate() + days, at.getHours(), at.getMinutes()));
}

/** The day a task is placed on; "" for a task without a reminder it can read. */
export function taskDay(todo: Todo): string {
  const at = parseRemindAt(todo.remind_at ?? '');
  return at ? dateText(at) : '';
}

/** "HH:MM" of a task's reminder; "" when it has none. */
export function taskClock(todo: Todo): string {
  const at = parseRemindAt(todo.remind_at ?? '');
  return at ? remindText(at).slice(11) : '';
}

export interface CalendarDay {
  day: string;
  /** Tasks due that day, earliest first. */
  tasks: Todo[];
  focusMinutes: number;
  records: number;
}

/**
 * What each of the given consecutive days holds: its tasks by reminder, its
 * focus minutes (a session counts on the day it started) and its work records
 * (by the day they were written).
 */
export function layOutDays(
  days: readonly string[],
  notebook: { todos?: readonly Todo[]; work_records?: readonly WorkRecord[]; focus_sessions?: readonly FocusSession[] },
): CalendarDay[] {
  if (days.length === 0) return [];
  const tasks = new Map<string, Todo[]>();
  for (const todo of notebook.todos ?? []) {
    const day = taskDay(todo);
    if (day) tasks.set(day, [...(tasks.get(day) ?? []), todo]);
  }
  const focus = new Map(focusByDay(notebook.focus_sessions ?? [], days.length, dayDate(days[days.length - 1])).map((d) => [d.day, d.total]));
  const records = new Map(groupByDay(notebook.work_records ?? []).map((d) => [d.day, d.records.length]));
  return days.map((day) => ({
    day,
    tasks: (tasks.get(day) ?? []).map((todo, index) => ({ todo, index, clock: taskClock(todo) }))
      .sort((a, b) => a.clock.localeCompare(b.clock) || a.index - b.index)
      .map((entry) => entry.todo),
    focusMinutes: focus.get(day) ?? 0,
    records: records.get(day) ?? 0,
  }));
}

/** How many tasks have no day to be shown on: no reminder, or one that cannot be read. */
export const unscheduledCount = (todos: readonly Todo[]) => todos.filter((todo) => !taskDay(todo)).length;

/** "12月18日 星期五", with the year when it is not `thisYear`. */
export function fullDayName(day: string, thisYear: number): string {
  const at = dayDate(day);
  const year = at.getFullYear() === thisYear ? '' : `${at.getFullYear()}年`;
  return `${year}${at.getMonth() + 1}月${at.getDate()}日 ${WEEKDAY_NAMES[at.getDay()]}`;
}

/** What a day cell says to a screen reader: "12月18日 星期五，今天，3 个任务，专注 50 分钟，2 条工作记录". */
export function describeDay(plan: CalendarDay, today: string): string {
  const parts = [fullDayName(plan.day, dayDate(today).getFullYear())];
  if (plan.day === today) parts.push('今天');
  parts.push(plan.tasks.length > 0 ? `${plan.tasks.length} 个任务` : '没有任务');
  if (plan.focusMinutes > 0) parts.push(`专注 ${plan.focusMinutes} 分钟`);
  if (plan.records > 0) parts.push(`${plan.records} 条工作记录`);
  return parts.join('，');
}

/** The heading of a period: "2026年3月" for a month, "2026年3月30日 – 4月5日" for a week. */
export function periodTitle(days: readonly string[], view: 'month' | 'week', anchor: string): string {
  if (view === 'month') {
    const at = dayDate(anchor);
    return `${at.getFullYear()}年${at.getMonth() + 1}月`;
  }
  const [first, last] = [dayDate(days[0]), dayDate(days[days.length - 1])];
  const end =
    last.getFullYear() !== first.getFullYear()
      ? `${last.getFullYear()}年${last.getMonth() + 1}月${last.getDate()}日`
      : last.getMonth() !== first.getMonth()
        ? `${last.getMonth() + 1}月${last.getDate()}日`
        : `${last.getDate()}日`;
  return `${first.getFullYear()}年${first.getMonth() + 1}月${first.getDate()}日 – ${end}`;
}
