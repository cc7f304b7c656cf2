import { describe, expect, it } from 'vitest';
import { resolveTheme } from '../app/theme';
import { clockOf, dayLabel, dayOf, nowText, offworkCountdown } from './time';

describe('time texts', () => {
  it('writes stamps in the notebook form', () => {
    expect(nowText(new Date(2026, 0, 5, 7, 8, 9))).toBe('2026-01-05 07:08:09');
  });

  it('reads the day and the clock of a stamp', () => {
    expect(dayOf('2026-07-31 18:30:00')).toBe('2026-07-31');
    expect(dayOf('昨天')).toBe('');
    expect(clockOf('2026-07-31 18:30:00')).toBe('18:30');
    expect(clockOf('')).toBe('');
  });

  it.each([
    ['2026-07-31', '今天'],
    ['2026-07-30', '昨天'],
    ['2026-07-28', '周二'],
    ['', '日期未知'],
  ])('labels %j as %s', (day, label) => {
    expect(dayLabel(day, new Date(2026, 6, 31, 9))).toBe(label);
  });

  it.each([
    ['18:30', new Date(2026, 6, 31, 17, 0), '距下班 1 小时 30 分'],
    ['18:30', new Date(2026, 6, 31, 18, 20, 30), '距下班 10 分钟'],
    ['18:30', new Date(2026, 6, 31, 18, 30), '已到下班时间'],
    ['半夜', new Date(2026, 6, 31, 18, 30), null],
  ])('counts down to %s', (offwork, now, text) => {
    expect(offworkCountdown(offwork, now)).toBe(text);
  });
});

describe('themes', () => {
  it.each([
    ['classic', false, 'light'],
    ['dark', false, 'dark'],
    ['system', true, 'dark'],
    ['system', false, 'light'],
    ['某个旧主题', true, 'light'],
  ])('%s (system dark: %s) shows %s', (theme, prefersDark, shown) => {
    expect(resolveTheme(theme, prefersDark)).toBe(shown);
  });
});
