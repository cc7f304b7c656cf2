import { describe, expect, it } from 'vitest';
import { elapsedMs, formatClock, idleTimer, isFinished, minutesToRecord, pause, remainingMs, start, todaysFocus } from './focus';

const MIN = 60_000;

describe('focus timer', () => {
  it('counts only running time across pauses', () => {
    let timer = start(idleTimer(25), 0);
    timer = pause(timer, 10 * MIN);
    expect(elapsedMs(timer, 30 * MIN)).toBe(10 * MIN); // paused: the clock stands still
    timer = start(timer, 30 * MIN);
    expect(elapsedMs(timer, 35 * MIN)).toBe(15 * MIN);
    expect(remainingMs(timer, 35 * MIN)).toBe(10 * MIN);
    expect(isFinished(timer, 45 * MIN)).toBe(true);
    expect(remainingMs(timer, 50 * MIN)).toBe(0);
  });

  it('starting twice keeps the first start', () => {
    const timer = start(start(idleTimer(25), 0), 5 * MIN);
    expect(elapsedMs(timer, 6 * MIN)).toBe(6 * MIN);
  });

  it.each([
    [0.2, 1], // a short session still counts one minute
    [7.9, 7],
    [25, 25],
    [40, 25], // never more than planned
  ])('records %s minutes of running as %s', (ran, recorded) => {
    const timer = start(idleTimer(25), 0);
    expect(minutesToRecord(timer, ran * MIN)).toBe(recorded);
  });

  it.each([
    [25 * MIN, '25:00'],
    [59_001, '01:00'],
    [9_000, '00:09'],
    [0, '00:00'],
  ])('shows %s ms as %s', (ms, text) => {
    expect(formatClock(ms)).toBe(text);
  });

  it("sums today's sessions by their start stamp, newest first", () => {
    const today = new Date(2026, 6, 31, 15, 0, 0);
    const summary = todaysFocus(
      [
        { started_at: '2026-07-30 23:00:00', ended_at: '', minutes: 50, task: '昨天' },
        { started_at: '2026-07-31 09:00:00', ended_at: '', minutes: 25, task: '早上' },
        { started_at: '2026-07-31 14:00:00', ended_at: '', minutes: 15.7, task: '下午' },
        { started_at: '2026-07-31 14:30:00', ended_at: '', minutes: -3, task: '坏数据' },
      ],
      today,
    );
    expect(summary.minutes).toBe(40);
    expect(summary.list.map((s) => s.task)).toEqual(['坏数据', '下午', '早上']);
  });
});
