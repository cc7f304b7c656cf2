import { describe, expect, it } from 'vitest';
import type { FocusSession } from '../types';
import { focusByDay, focusTasks } from './focusStats';

const session = (started_at: string, minutes: unknown, task = '写周报'): FocusSession =>
  ({ started_at, ended_at: started_at, minutes, task }) as FocusSession;

describe('focusByDay', () => {
  // Today is 2026-03-01, the day after a short February.
  const today = new Date(2026, 2, 1, 8, 0);
  const sessions = [
    session('2026-03-01 00:00:00', 25),
    session('2026-02-28 23:59:59', 30),
    session('2026-02-28 10:00:00', 15, '  '), // no task: counted as the default one
    session('2026-02-28T11:00:00', 20, '写周报'),
    session('2026-02-23 09:00:00', 45), // the first of seven days
    session('2026-02-22 23:59:59', 60), // one day too old for seven
    session('2026-03-02 09:00:00', 10), // tomorrow
    session('昨天', 10),
    session('2026-03-01 09:00:00', 'x'),
    session('2026-03-01 09:30:00', -5),
    session('2026-03-01 10:00:00', 12.9, '复盘'),
  ];

  it('puts each session on the day it started, within the period only', () => {
    const week = focusByDay(sessions, 7, today);
    expect(week.map((d) => [d.day, d.total])).toEqual([
      ['2026-02-23', 45],
      ['2026-02-24', 0],
      ['2026-02-25', 0],
      ['2026-02-26', 0],
      ['2026-02-27', 0],
      ['2026-02-28', 65],
      ['2026-03-01', 37],
    ]);
    expect(week[5].tasks).toEqual([
      { task: '写周报', minutes: 50 },
      { task: '专注工作', minutes: 15 },
    ]);
    expect(week[6].tasks).toEqual([
      { task: '写周报', minutes: 25 },
      { task: '复盘', minutes: 12 },
    ]);
  });

  it('covers thirty days and sums the tasks of the period', () => {
    const month = focusByDay(sessions, 30, today);
    expect(month).toHaveLength(30);
    expect(month[0].day).toBe('2026-01-31');
    expect(month.reduce((sum, d) => sum + d.total, 0)).toBe(207);
    expect(focusTasks(month)).toEqual([
      { task: '写周报', minutes: 180 },
      { task: '专注工作', minutes: 15 },
      { task: '复盘', minutes: 12 },
    ]);
  });
});
