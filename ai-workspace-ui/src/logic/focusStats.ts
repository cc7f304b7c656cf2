// Focus sessions added up per day for the statistics chart: the last N days
// up to today, each with its total and its minutes per task.
import type { FocusSession } from '../types';
import { dateText, dayOf } from './time';

export interface FocusDay {
  day: string; // YYYY-MM-DD
  total: number;
  tasks: { task: string; minutes: number }[]; // most minutes first
}

/** Whole minutes of a session; anything unreadable or negative counts as none. */
const minutesOf = (session: FocusSession) => Math.max(0, Math.trunc(Number(session.minutes) || 0));

/**
 * One entry per day, oldest first, for the `days` days ending today. A session
 * belongs to the day it started on; one without a readable start is left out.
 */
export function focusByDay(sessions: readonly FocusSession[], days: number, today: Date = new Date()): FocusDay[] {
  const buckets = new Map<string, Map<string, number>>();
  const order: string[] = [];
  for (let back = days - 1; back >= 0; back--) {
    const day = dateText(new Date(today.getFullYear(), today.getMonth(), today.getDate() - back));
    buckets.set(day, new Map());
    order.push(day);
  }
  for (const session of sessions) {
    const tasks = buckets.get(dayOf(String(session.started_at ?? '')));
    const minutes = minutesOf(session);
    if (!tasks || minutes === 0) continue;
    const task = String(session.task ?? '').trim() || '专注工作';
    tasks.set(task, (tasks.get(task) ?? 0) + minutes);
  }
  return order.map((day) => {
    const tasks = [...buckets.get(day)!].map(([task, minutes]) => ({ task, minutes }));
    tasks.sort((a, b) => b.minutes - a.minutes);
    return { day, total: tasks.reduce((sum, t) => sum + t.minutes, 0), tasks };
  });
}

/** Every task of the period, most minutes first, for the chart's colours and legend. */
export function focusTasks(days: readonly FocusDay[]): { task: string; minutes: number }[] {
  const totals = new Map<string, number>();
  for (const day of days) for (const t of day.tasks) totals.set(t.task, (totals.get(t.task) ?? 0) + t.minutes);
  return [...totals].map(([task, minutes]) => ({ task, minutes })).sort((a, b) => b.minutes - a.minutes);
}
