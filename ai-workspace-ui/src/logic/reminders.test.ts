import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Todo } from '../types';
import { parseRemindAt } from './dates';
import { createReminderScheduler, nextRemindAt, type ReminderActions, snoozedUntil } from './reminders';

const todo = (id: string, extra: Partial<Todo> = {}): Todo => ({
  id, _id: id, title: id, text: id, status: 'pending', done: false, priority: '中', created_at: '2026-07-01 08:00:00',
  completed_at: '', done_at: '', order: 0, note: '', remind_at: '', reminded: false, repeat: 'none', tags: [],
  pinned: false, project_id: '', ...extra,
});

describe('stored reminder times as the scheduler reads them', () => {
  it.each<[string, string | null]>([
    ['2026-07-31 09:05', '2026-07-31 09:05:00'],
    ['2026-07-31T09:05', '2026-07-31 09:05:00'],
    ['2026-07-31 09:05:30', '2026-07-31 09:05:00'], // to the minute
    ['2026-07-31', '2026-07-31 00:00:00'],
    ['  2026-07-31 09:05 ', '2026-07-31 09:05:00'],
    ['2026-02-30 09:00', null],
    ['2026-07-31 24:00', null],
    ['2026-07-31 9:05', null],
    ['明天 09:00', null],
    ['2026-07-31 09:00+08', null],
    ['', null],
  ])('%j', (text, want) => {
    const date = parseRemindAt(text);
    const shown = date && `${date.toLocaleDateString('sv')} ${date.toLocaleTimeString('sv')}`;
    expect(shown).toBe(want);
  });
});

describe('nextRemindAt', () => {
  const now = new Date(2026, 6, 31, 10, 0); // 2026-07-31 10:00
  it.each<[string, Todo['repeat'], string | null]>([
    ['2026-07-31 09:00', 'daily', '2026-08-01 09:00'],
    ['2026-07-31 11:00', 'daily', '2026-08-01 11:00'], // at least one period on, even when still ahead
    ['2026-07-20 09:00', 'daily', '2026-08-01 09:00'], // passed days are skipped
    ['2026-07-31 09:00', 'weekly', '2026-08-07 09:00'],
    ['2024-07-31 09:00', 'weekly', '2026-08-05 09:00'], // years late: the next Wednesday after now
    ['2026-07-31 09:00', 'monthly', '2026-08-31 09:00'],
    ['2026-01-31 09:00', 'monthly', '2026-08-31 09:00'],
    ['2026-05-31 09:00', 'monthly', '2026-08-31 09:00'],
    ['2016-03-31 09:00', 'monthly', '2026-08-31 09:00'],
    ['2026-07-30 09:00', 'monthly', '2026-08-30 09:00'],
    ['2026-07-31 09:00', 'none', null],
    ['随便写的', 'daily', null],
  ])('%s %s', (at, repeat, want) => {
    expect(nextRemindAt(at, repeat, now)).toBe(want);
  });

  it('keeps the day of month through short months', () => {
    const early = new Date(2026, 0, 31, 10, 0);
    expect(nextRemindAt('2026-01-31 09:00', 'monthly', early)).toBe('2026-02-28 09:00');
    expect(nextRemindAt('2026-01-31 09:00', 'monthly', new Date(2026, 1, 28, 10, 0))).toBe('2026-03-31 09:00');
  });
});

describe('reminder scheduler', () => {
  let actions: { [K in keyof ReminderActions]: ReturnType<typeof vi.fn> };
  const start = () =>
    createReminderScheduler({ now: () => Date.now(), setTimer: setTimeout, clearTimer: (h) => clearTimeout(h as never) }, actions);

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2026, 6, 31, 9, 0, 30)); // 2026-07-31 09:00:30
    actions = { fire: vi.fn(), missed: vi.fn(), markReminded: vi.fn(), repeat: vi.fn() };
  });
  afterEach(() => vi.useRealTimers());

  it('fires once at its time, not before, and not again after the flag is stored', () => {
    const scheduler = start();
    const task = todo('a', { remind_at: '2026-07-31 09:05' });
    scheduler.update([task, todo('b', { remind_at: '2026-07-31 09:05', done: true })]);
    vi.advanceTimersByTime(4 * 60_000 + 29_000); // 09:04:59
    expect(actions.fire).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1000);
    expect(actions.fire.mock.calls.map(([t]) => t._id)).toEqual(['a']);
    expect(actions.markReminded.mock.calls).toEqual([['a', true]]);

    // The state comes back before and after the flag is stored: neither fires again.
    scheduler.update([task]);
    scheduler.update([{ ...task, reminded: true }]);
    vi.advanceTimersByTime(3_600_000);
    expect(actions.fire).toHaveBeenCalledTimes(1);
    expect(actions.missed).not.toHaveBeenCalled();
  });

  it('lists the reminders that passed while closed once, and does not fire them', () => {
    const scheduler = start();
    const list = [
      todo('gone', { remind_at: '2026-07-30 18:00' }),
      todo('given', { remind_at: '2026-07-30 18:00', reminded: true }),
      todo('done', { remind_at: '2026-07-30 18:00', done: true }),
      todo('later', { remind_at: '2026-07-31 10:00' }),
      todo('unreadable', { remind_at: '明天' }),
    ];
    scheduler.update(list);
    scheduler.update(list);
    vi.advanceTimersByTime(30 * 60_000);
    expect(actions.missed.mock.calls.map(([todos]) => todos.map((t: Todo) => t._id))).toEqual([['gone']]);
    expect(actions.markReminded.mock.calls).toEqual([['gone', true]]);
    expect(actions.fire).not.toHaveBeenCalled();
    vi.advanceTimersByTime(30 * 60_000);
    expect(actions.fire.mock.calls.map(([t]) => t._id)).toEqual(['later']);
  });

  it('notices a clock that jumped past a reminder far ahead', () => {
    const scheduler = start();
    scheduler.update([todo('a', { remind_at: '2026-08-02 09:00' })]);
    vi.setSystemTime(new Date(2026, 7, 2, 9, 0, 10)); // the machine slept two days
    vi.advanceTimersByTime(60_000);
    expect(actions.fire).toHaveBeenCalledTimes(1);
  });

  it('moves the reminder of a completed repeating task on, and only on completion', () => {
    const scheduler = start();
    const daily = todo('d', { remind_at: '2026-07-31 08:00', reminded: true, repeat: 'daily' });
    const plain = todo('p', { remind_at: '2026-07-31 08:00', reminded: true });
    // Friday's reminder of a workday task comes again on Monday; a yearly one in a year.
    const workdays = todo('w', { remind_at: '2026-07-31 08:00', reminded: true, repeat: 'weekly', repeat_rule: 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR' });
    const yearly = todo('y', { remind_at: '2026-07-31 08:00', reminded: true, repeat: 'none', repeat_rule: 'FREQ=YEARLY' });
    scheduler.update([daily, plain, workdays, yearly, todo('x', { repeat: 'weekly', done: true, remind_at: '2026-07-01 08:00' })]);
    scheduler.update([{ ...daily, done: true }, { ...plain, done: true }, { ...workdays, done: true }, { ...yearly, done: true }]);
    expect(actions.repeat.mock.calls).toEqual([
      ['d', '2026-08-01 08:00'],
      ['w', '2026-08-03 08:00'],
      ['y', '2027-07-31 08:00'],
    ]);
  });

  it('gives a reminder again when its time is moved after it was given', () => {
    const scheduler = start();
    const given = todo('a', { remind_at: '2026-07-31 08:00', reminded: true });
    scheduler.update([given]);
    scheduler.update([{ ...given, remind_at: '2026-07-31 07:00' }]); // moved into the past: stays given
    scheduler.update([{ ...given, remind_at: '2026-07-31 12:00' }]);
    expect(actions.markReminded.mock.calls).toEqual([['a', false]]);
  });
});

describe('snoozedUntil', () => {
  it.each([
    ['10m', new Date(2026, 11, 31, 23, 55, 40), '2027-01-01 00:05'],
    ['1h', new Date(2026, 6, 29, 14, 20, 30), '2026-07-29 15:20'],
    ['tomorrow', new Date(2026, 1, 28, 22, 0), '2026-03-01 09:00'],
  ] as const)('puts %s off from %s to %s', (snooze, now, want) => {
    expect(snoozedUntil(snooze, now)).toBe(want);
  });
});
