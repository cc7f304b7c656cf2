import { describe, expect, it } from 'vitest';
import { formatRemindAt } from './reminders';
import { choiceOf, firstOccurrence, monthEnd, nextOccurrence, parseRule, repeatLabel, repeatOfTodo, repeatPatch, simpleRepeat, weeklyOn, type Repeat } from './repeatRules';

const at = (text: string) => {
  const [d, t] = text.split(' ');
  const [y, m, day] = d.split('-').map(Number);
  const [h, min] = t.split(':').map(Number);
  return new Date(y, m - 1, day, h, min);
};
const workdays = weeklyOn([1, 2, 3, 4, 5]);

describe('stored rules', () => {
  it.each([
    ['FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR', '工作日'],
    ['FREQ=WEEKLY;BYDAY=FR,MO,WE', '每周一三五'],
    ['freq=weekly;interval=2', '每两周'],
    ['FREQ=WEEKLY;INTERVAL=2;BYDAY=TU', '每两周二'],
    ['FREQ=MONTHLY;BYMONTHDAY=-1', '每月最后一天'],
    ['FREQ=MONTHLY;INTERVAL=3', '每3个月'],
    ['FREQ=YEARLY', '每年'],
    ['FREQ=DAILY;INTERVAL=2', '每两天'],
  ])('reads %j as %s', (text, label) => {
    expect(repeatLabel(parseRule(text))).toBe(label);
  });

  // A rule this page cannot follow exactly is left to `repeat`, never half-followed.
  it.each(['', 'FREQ=HOURLY', 'FREQ=WEEKLY;BYDAY=XX', 'FREQ=MONTHLY;BYMONTHDAY=15', 'FREQ=DAILY;BYDAY=MO', 'FREQ=WEEKLY;COUNT=3', 'FREQ=DAILY;INTERVAL=0', 'FREQ=DAILY;FREQ=WEEKLY', 42])(
    'refuses %j',
    (text) => {
      expect(parseRule(text)).toBeNull();
    },
  );

  it('follows the rule only while `repeat` agrees with it', () => {
    const rule = 'FREQ=WEEKLY;BYDAY=MO,WE,FR';
    expect(repeatLabel(repeatOfTodo({ repeat: 'weekly', repeat_rule: rule }))).toBe('每周一三五');
    // Another program set `repeat` to daily and knew nothing of the rule: daily it is.
    expect(repeatLabel(repeatOfTodo({ repeat: 'daily', repeat_rule: rule }))).toBe('每天');
    expect(repeatLabel(repeatOfTodo({ repeat: 'none', repeat_rule: 'FREQ=YEARLY' }))).toBe('每年');
    expect(repeatOfTodo({ repeat: 'none', repeat_rule: 'nonsense' })).toBeNull();
  });

  it('writes repeat_rule only for a task that has or gets one', () => {
    expect(repeatPatch(null, simpleRepeat('weekly'))).toEqual({ repeat: 'weekly' });
    expect(repeatPatch(null, workdays)).toEqual({ repeat: 'weekly', repeat_rule: 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR' });
    expect(repeatPatch({ repeat_rule: 'FREQ=YEARLY' }, simpleRepeat('daily'))).toEqual({ repeat: 'daily', repeat_rule: '' });
    expect(repeatPatch({ repeat_rule: 'FREQ=YEARLY' }, null)).toEqual({ repeat: 'none', repeat_rule: '' });
  });

  it('names the menu choice, or custom', () => {
    expect(choiceOf(null)).toBe('none');
    expect(choiceOf(workdays)).toBe('workdays');
    expect(choiceOf(monthEnd())).toBe('month_end');
    expect(choiceOf(weeklyOn([1, 3, 5]))).toBe('custom');
  });
});

describe('nextOccurrence', () => {
  // Thursday 2026-12-17 10:00.
  const now = at('2026-12-17 10:00');
  it.each<[string, Repeat, string, Date?]>([
    ['2026-12-17 09:00', workdays, '2026-12-18 09:00'],
    ['2026-12-18 09:00', workdays, '2026-12-21 09:00'], // Friday → Monday, skipping the weekend
    ['2026-12-17 11:00', workdays, '2026-12-18 11:00'], // at least once on, even when still ahead
    ['2020-01-06 09:00', workdays, '2026-12-18 09:00'], // years late
    ['2026-12-16 18:00', weeklyOn([1, 3, 5]), '2026-12-18 18:00'],
    ['2026-12-18 18:00', weeklyOn([1, 3, 5]), '2026-12-21 18:00', at('2026-12-18 19:00')],
    ['2026-12-14 08:00', weeklyOn([1, 3], 2), '2026-12-28 08:00'], // every other week from the week of the 14th
    ['2026-12-16 08:00', weeklyOn([1, 3], 2), '2026-12-28 08:00'],
    ['2026-12-17 09:00', simpleRepeat('weekly', 2), '2026-12-31 09:00'],
    ['2026-11-30 09:00', monthEnd(), '2026-12-31 09:00'],
    ['2026-12-31 09:00', monthEnd(), '2027-01-31 09:00', at('2026-12-31 10:00')],
    ['2027-01-31 09:00', monthEnd(), '2027-02-28 09:00', at('2027-01-31 10:00')],
    ['2027-02-28 09:00', monthEnd(), '2027-03-31 09:00', at('2027-02-28 10:00')], // not the 28th again
    ['2026-12-17 09:00', simpleRepeat('yearly'), '2027-12-17 09:00'],
    ['2024-02-29 09:00', simpleRepeat('yearly'), '2027-02-28 09:00'],
    ['2016-02-29 09:00', simpleRepeat('yearly'), '2028-02-29 09:00', at('2027-03-01 10:00')],
    ['2026-12-15 09:00', simpleRepeat('daily', 2), '2026-12-19 09:00'],
  ])('%s %j', (base, rule, want, when = now) => {
    expect(formatRemindAt(nextOccurrence(at(base), rule, when))).toBe(want);
  });

  it.each<[string, Repeat, string]>([
    ['2026-12-19 09:00', workdays, '2026-12-21 09:00'], // Saturday → Monday
    ['2026-12-17 09:00', workdays, '2026-12-17 09:00'],
    ['2026-12-17 09:00', weeklyOn([0]), '2026-12-20 09:00'],
    ['2026-12-05 09:00', monthEnd(), '2026-12-31 09:00'],
    ['2026-12-17 09:00', simpleRepeat('weekly'), '2026-12-17 09:00'],
  ])('first time from %s %j', (from, rule, want) => {
    expect(formatRemindAt(firstOccurrence(at(from), rule))).toBe(want);
  });
});
