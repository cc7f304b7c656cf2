import { describe, expect, it } from 'vitest';
import type { FocusSession, Todo, WorkRecord } from '../types';
import {
  addMonths,
  daysBetween,
  describeDay,
  layOutDays,
  monthWeeks,
  moveRemindAt,
  periodTitle,
  unscheduledCount,
  weekOf,
} from './calendar';

describe('monthWeeks', () => {
  it.each([
    // year, month, weeks, first shown day, last shown day
    [2026, 3, 6, '2026-02-23', '2026-04-05'], // starts on a Sunday: six rows
    [2021, 2, 4, '2021-02-01', '2021-02-28'], // Monday the 1st, 28 days: exactly four rows
    [2024, 2, 5, '2024-01-29', '2024-03-03'], // leap year, the 29th a Thursday
    [2025, 12, 5, '2025-12-01', '2026-01-04'], // runs into the next year
    [2027, 1, 5, '2026-12-28', '2027-01-31'], // starts in the year before
  ])('%i-%i spans %i weeks from %s to %s', (year, month, count, first, last) => {
    const weeks = monthWeeks(year, month);
    expect([weeks.length, weeks[0][0], weeks.at(-1)![6]]).toEqual([count, first, last]);
    // Whole Monday-to-Sunday weeks, one day after another.
    const days = weeks.flat();
    expect(weeks.every((week) => week.length === 7)).toBe(true);
    expect(days.every((day, i) => i === 0 || daysBetween(days[i - 1], day) === 1)).toBe(true);
  });
});

describe('weeks, months and distances', () => {
  it.each([
    ['2026-01-01', '2025-12-29', '2026-01-04'], // a Thursday, week across the new year
    ['2026-03-01', '2026-02-23', '2026-03-01'], // a Sunday ends its week
    ['2024-02-26', '2024-02-26', '2024-03-03'], // a Monday starts its week
  ])('the week of %s runs %s to %s', (day, monday, sunday) => {
    const week = weekOf(day);
    expect([week[0], week[6]]).toEqual([monday, sunday]);
  });

  it.each([
    ['2026-01-31', 1, '2026-02-28'],
    ['2024-01-31', 1, '2024-02-29'],
    ['2025-12-15', 1, '2026-01-15'],
    ['2026-01-15', -1, '2025-12-15'],
    ['2024-02-29', 12, '2025-02-28'],
  ])('%s plus %i months is %s', (day, months, want) => {
    expect(addMonths(day, months)).toBe(want);
  });

  it.each([
    ['2024-02-28', '2024-03-01', 2],
    ['2023-02-28', '2023-03-01', 1],
    ['2025-12-29', '2026-01-04', 6],
    ['2026-01-04', '2025-12-29', -6],
    ['2026-03-28', '2026-03-30', 2], // over the spring clock change in many zones
  ])('from %s to %s is %i days', (from, to, want) => {
    expect(daysBetween(from, to)).toBe(want);
  });
});

describe('moveRemindAt', () => {
  it.each([
    ['2026-01-31 09:30', 1, '2026-02-01 09:30'],
    ['2025-12-31 23:59', 1, '2026-01-01 23:59'],
    ['2026-01-01 00:00', -1, '2025-12-31 00:00'],
    ['2024-02-28 10:00', 1, '2024-02-29 10:00'], // leap year
    ['2023-02-28 10:00', 1, '2023-03-01 10:00'],
    ['2100-02-28 12:00', 1, '2100-03-01 12:00'], // a century is no leap year…
    ['2000-02-28', 1, '2000-02-29 00:00'], // …unless it is a fourth one; a bare date is midnight
    ['2024-02-29 08:15', 7, '2024-03-07 08:15'],
    ['2024-03-01 08:15', -7, '2024-02-23 08:15'],
    ['2026-12-28 18:00', 7, '2027-01-04 18:00'],
    ['2026-03-05T07:05', 0, '2026-03-05 07:05'],
  ])('%s moved %i days is %s', (stored, days, want) => {
    expect(moveRemindAt(stored, days)).toBe(want);
  });

  it.each(['', '明天 9点', '2026-02-30 10:00'])('leaves "%s", which it cannot read, alone', (stored) => {
    expect(moveRemindAt(stored, 1)).toBeNull();
  });
});

const todo = (title: string, remind_at: string, done = false) => ({ _id: title, id: title, title, text: title, remind_at, done }) as Todo;
const record = (stamp: { created_at?: string; time?: string }) => ({ content: 'x', ...stamp }) as WorkRecord;
const session = (started_at: string, minutes: number) => ({ started_at, ended_at: started_at, minutes, task: '' }) as FocusSession;

describe('layOutDays', () => {
  const notebook = {
    todos: [
      todo('下午会', '2024-02-29 15:00'),
      todo('早会', '2024-02-29T09:00', true),
      todo('月初', '2024-03-01'),
      todo('没日期', ''),
      todo('看不懂', '下周某天'),
      todo('范围外', '2024-03-02 09:00'),
    ],
    work_records: [record({ created_at: '2024-02-29 10:00:00' }), record({ time: '2024-02-29 11:00:00' }), record({ created_at: '2024-02-28 23:00:00' })],
    focus_sessions: [session('2024-02-29 23:50:00', 25), session('2024-03-01 00:10:00', 15), session('2024-02-29 08:00:00', 20), session('2024-02-27 09:00:00', 40)],
  };

  it('puts tasks by their reminder in time order, focus by the start of a session and records by the day written', () => {
    const days = layOutDays(['2024-02-28', '2024-02-29', '2024-03-01'], notebook);
    expect(days.map((d) => [d.day, d.tasks.map((t) => t.title), d.focusMinutes, d.records])).toEqual([
      ['2024-02-28', [], 0, 1],
      ['2024-02-29', ['早会', '下午会'], 45, 2],
      ['2024-03-01', ['月初'], 15, 0],
    ]);
    expect(unscheduledCount(notebook.todos)).toBe(2);
  });

  it.each([
    [1, '2月29日 星期四，今天，2 个任务，专注 45 分钟，2 条工作记录', '2024-02-29'],
    [0, '2月28日 星期三，没有任务，1 条工作记录', '2024-02-29'],
    [2, '2024年3月1日 星期五，1 个任务，专注 15 分钟', '2025-01-01'],
  ])('labels day %i as "%s"', (index, want, today) => {
    const days = layOutDays(['2024-02-28', '2024-02-29', '2024-03-01'], notebook);
    expect(describeDay(days[index], today)).toBe(want);
  });
});

describe('periodTitle', () => {
  it.each([
    ['week', '2026-03-04', '2026年3月2日 – 8日'],
    ['week', '2026-03-31', '2026年3月30日 – 4月5日'],
    ['week', '2026-12-31', '2026年12月28日 – 2027年1月3日'],
    ['month', '2026-03-15', '2026年3月'],
  ] as const)('names the %s of %s "%s"', (view, anchor, want) => {
    const [year, month] = anchor.split('-').map(Number);
    const days = view === 'week' ? weekOf(anchor) : monthWeeks(year, month).flat();
    expect(periodTitle(days, view, anchor)).toBe(want);
  });
});
